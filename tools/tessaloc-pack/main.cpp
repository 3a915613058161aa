// SPDX-License-Identifier: GPL-3.0-or-later
// tessaloc-pack: inspect, check, take apart and put together the show's data
// pack, and turn PNG pictures into blobs the show plays.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "authoring/anim_writer.h"
#include "authoring/fli_writer.h"
#include "authoring/iff_writer.h"
#include "files.h"
#include "host/common/arguments.h"
#include "host/common/printable_name.h"
#include "host/common/version.h"
#include "images.h"
#include "pack_file.h"
#include "progress.h"

namespace {

namespace fs = std::filesystem;
using packtool::Bytes;
using packtool::Counted;
using packtool::Thousands;

constexpr int ExitOk = 0;
constexpr int ExitProblem = 1;
constexpr int ExitUsage = 2;

// Frames a converter takes: each is held as colour indices until the writer
// has them all, and a blob of 510,000 bytes holds no more than this of any
// but nearly still frames.
constexpr size_t MaxFrames = 2000;
constexpr uint64_t MaxRecordLength = 0xFFFFFFFFu;  // the record's 4 length bytes

struct Args;

// The options of the commands, each taken by some of them.
enum PackArgument : uint8_t {
  PackArgumentForce,
  PackArgumentAll,
  PackArgumentOverwrite,
  PackArgumentHires,
  PackArgumentDither,
  PackArgumentStretch,
  PackArgumentFps,
  PackArgumentSpeed,
};

// In the order of PackArgument.
constexpr host::ArgumentOption PackArgumentTable[] = {
    {"--force", nullptr, false},  {"--all", nullptr, false},     {"--overwrite", nullptr, false},
    {"--hires", nullptr, false},  {"--dither", nullptr, false},  {"--stretch", nullptr, false},
    {"--fps", nullptr, true},     {"--speed", nullptr, true},
};
static_assert(std::size(PackArgumentTable) == PackArgumentSpeed + 1);

constexpr uint32_t Takes(PackArgument argument) { return 1u << argument; }
constexpr uint32_t ConverterOptions =
    Takes(PackArgumentDither) | Takes(PackArgumentStretch) | Takes(PackArgumentOverwrite);

struct Command {
  const char* name;
  const char* synopsis;
  const char* help;
  int (*run)(const Args&);
  uint32_t options;  // Takes() of each option it takes
};

struct Args {
  const Command* command = nullptr;
  std::vector<std::string> files;
  bool force = false, hires = false, dither = false, stretch = false, overwrite = false, all = false;
  long fps = -1, speed = -1;
};

const char* const Program = "tessaloc-pack";

void Error(const std::string& text) {
  packtool::ProgressClear();
  std::fprintf(stderr, "%s: %s\n", Program, host::PrintableName(text).c_str());
}

bool EndsWith(const std::string& name, const std::string& ending) {
  if (name.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), name.end() - static_cast<long>(ending.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool OpenOrSay(const std::string& path, packtool::InputFile& file) {
  std::string error;
  if (file.Open(path, error)) return true;
  Error(error);
  return false;
}

// -1 to go on, else the exit status. An output that is one of the inputs, or
// a file that is there already (unless replace), is refused before anything
// is read.
int CheckOutput(const std::string& command, const std::string& out, const std::vector<std::string>& inputs,
                bool replace) {
  packtool::FileId id;
  bool regular = false, folder = false;
  if (!packtool::FindFile(out, id, regular, folder)) return -1;
  for (const std::string& in : inputs) {
    packtool::FileId inId;
    bool inRegular, inFolder;
    if (packtool::FindFile(in, inId, inRegular, inFolder) && inId == id) {
      Error(command + ": the output " + out + " is also an input" + (in == out ? "" : " (" + in + ")") +
            ": not written over it");
      return ExitUsage;
    }
  }
  if (folder) {
    Error(out + " is a folder, not a file");
    return ExitProblem;
  }
  if (!regular) {
    Error(out + " is not a regular file: not replaced");
    return ExitProblem;
  }
  if (!replace) {
    Error(out + " exists: not replaced (--overwrite replaces it)");
    return ExitProblem;
  }
  return -1;
}

bool WriteWhole(const std::string& path, const Bytes& bytes, bool replace) {
  packtool::OutputFile out;
  std::string error;
  if (out.Create(path, error) && out.Write(bytes.data(), bytes.size(), error) && out.Commit(replace, error))
    return true;
  Error(error);
  return false;
}

std::string NotAPackLine(packtool::PackReader& reader, const std::string& path, const packtool::PackRecord& first) {
  if (!first.Cut() && !first.TooLong()) return "";
  std::string looks = packtool::RecogniseFile(reader.Head(1084));
  if (looks.empty()) return "";
  return path + ": not a pack: the first record would be " + Counted(first.blobLength, "byte", "bytes") +
         "; this looks like " + looks;
}

int ListCommand(const Args& args) {
  const std::string& path = args.files[0];
  packtool::InputFile file;
  if (!OpenOrSay(path, file)) return ExitProblem;
  packtool::PackReader reader(file.Fd(), file.Size());
  std::vector<packtool::Consumer> consumers = packtool::ScriptConsumers();
  std::printf("%-6s %10s %8s  %-47s %s\n", "record", "offset", "length", "kind", "consumed by");
  bool problem = false, stopped = false;
  uint32_t listed = 0;
  packtool::PackRecord r, first;
  Bytes blob;
  while (reader.Next(r, &blob)) {
    if (listed++ == 0) first = r;
    std::string entry = r.index < consumers.size() ? packtool::DescribeEntry(consumers[r.index]) : "not read by the show";
    std::string kind, length = std::to_string(r.blobLength);
    if (r.lengthCut) {
      kind = "cut short inside its length";
      length.assign(1, '-');
    } else if (!r.loaded) {
      kind = "too long for the show: not read, nor anything behind it";
    } else {
      kind = packtool::DescribeKind(packtool::ReadBlobInfo(blob.data(), static_cast<uint32_t>(blob.size())));
      if (r.Cut()) kind += ", cut short: " + Counted(r.present, "byte", "bytes") + " in the file";
    }
    problem |= r.Cut() || r.TooLong();
    std::printf("%6u %10llu %8s  %-47s %s\n", r.index, static_cast<unsigned long long>(r.offset), length.c_str(),
                kind.c_str(), entry.c_str());
    if (listed == packtool::MaxRecordsWalked) {
      packtool::PackRecord more;
      stopped = reader.Next(more, nullptr);
      if (stopped)
        std::printf("%s: not listed past record %u, far past the %zu records a show reads: %s behind it\n",
                    path.c_str(), r.index, consumers.size(),
                    Counted(file.Size() - more.offset, "byte", "bytes").c_str());
      break;
    }
  }
  if (!reader.ReadError().empty()) {
    Error(path + ": " + reader.ReadError());
    return ExitProblem;
  }
  for (size_t i = listed; i < consumers.size(); ++i)
    std::printf("%6s %10s %8s  %-47s %s\n", "-", "-", "-", "missing", packtool::DescribeEntry(consumers[i]).c_str());
  if (listed > 0) {
    std::string line = NotAPackLine(reader, path, first);
    if (!line.empty()) std::printf("%s\n", line.c_str());
  }
  return problem || stopped ? ExitProblem : ExitOk;
}

int VerifyCommand(const Args& args) {
  const std::string& path = args.files[0];
  packtool::InputFile file;
  if (!OpenOrSay(path, file)) return ExitProblem;
  packtool::PackReader reader(file.Fd(), file.Size());
  std::vector<std::string> problems = packtool::VerifyPack(reader, path);
  for (const std::string& line : problems) std::printf("%s\n", line.c_str());
  if (problems.empty()) {
    std::printf("%s: %zu records, as the built-in script plays them\n", path.c_str(),
                packtool::ScriptConsumers().size());
    return ExitOk;
  }
  std::printf("%s: %s\n", path.c_str(), Counted(problems.size(), "problem", "problems").c_str());
  return ExitProblem;
}

std::string ExtractName(const packtool::PackRecord& r, const Bytes& blob, int digits) {
  packtool::BlobInfo info = packtool::ReadBlobInfo(blob.data(), static_cast<uint32_t>(blob.size()));
  char name[64];
  std::snprintf(name, sizeof name, "%0*u-%s%s", digits, r.index, packtool::KindFileStem(info),
                packtool::KindFileExtension(info));
  return name;
}

int ExtractCommand(const Args& args) {
  const std::string& path = args.files[0];
  fs::path dir = args.files[1];
  packtool::InputFile file;
  if (!OpenOrSay(path, file)) return ExitProblem;
  const uint64_t shown = packtool::ScriptConsumers().size();

  // The records taken out: those a show reads, or with --all every one up to
  // where the show's walk stops (a cut record, one too long for it).
  uint64_t count = 0;
  bool more = false;
  {
    packtool::PackReader walk(file.Fd(), file.Size());
    packtool::PackRecord r;
    while (walk.Next(r, nullptr)) {
      if (!args.all && count == shown) {
        more = true;
        break;
      }
      ++count;
    }
    if (!walk.ReadError().empty()) {
      Error(path + ": " + walk.ReadError());
      return ExitProblem;
    }
  }
  int digits = 2;
  for (uint64_t n = count; n > 100; n /= 10) ++digits;

  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) {
    Error(dir.string() + (fs::exists(dir, ec) ? " is not a folder" : ": cannot create the folder: " + ec.message()));
    return ExitProblem;
  }

  // Every name is looked at before the first file is written: none may be
  // the pack itself (under any name), and without --overwrite none may be taken.
  {
    packtool::PackReader walk(file.Fd(), file.Size());
    packtool::PackRecord r;
    Bytes blob;
    uint64_t existing = 0;
    for (uint64_t i = 0; i < count && walk.Next(r, &blob) && r.loaded && !r.Cut(); ++i) {
      fs::path out = dir / ExtractName(r, blob, digits);
      packtool::FileId id;
      bool regular = false, folder = false;
      if (packtool::FindFile(out.string(), id, regular, folder) && id == file.Id()) {
        Error("extract: the output " + out.string() + " is also the input" +
              (out.string() == path ? "" : " (" + path + ")") + ": not written over it");
        return ExitUsage;
      }
      if (args.overwrite || !fs::exists(fs::symlink_status(out, ec))) continue;
      if (existing++ < 10) Error(out.string() + " exists");
    }
    if (existing > 0) {
      Error("nothing extracted: " + Counted(existing, "file", "files") + " in " + dir.string() +
            " would be replaced (--overwrite replaces them)");
      return ExitProblem;
    }
  }

  packtool::PackReader walk(file.Fd(), file.Size());
  packtool::PackRecord r;
  Bytes blob;
  int status = ExitOk;
  for (uint64_t i = 0; i < count && walk.Next(r, &blob); ++i) {
    if (r.TooLong()) {
      Error(path + ": record " + std::to_string(r.index) + " is " + Counted(r.blobLength, "byte", "bytes") +
            ", more than the " + Thousands(packtool::MaxBlobLength) +
            " the show reads: not extracted, nor anything behind it");
      status = ExitProblem;
      break;
    }
    if (r.Cut()) {
      Error(path + ": record " + std::to_string(r.index) + " is cut short (" + Thousands(r.present) + " of " +
            Counted(r.blobLength, "byte", "bytes") + "): not extracted");
      status = ExitProblem;
      break;
    }
    fs::path out = dir / ExtractName(r, blob, digits);
    if (!WriteWhole(out.string(), blob, args.overwrite)) return ExitProblem;
    std::printf("%s\n", out.string().c_str());
  }
  if (!walk.ReadError().empty()) {
    Error(path + ": " + walk.ReadError());
    return ExitProblem;
  }
  if (more) {
    Error(path + ": more records follow record " + std::to_string(shown - 1) +
          ", which the show never reads: not extracted (--all extracts every record)");
    status = ExitProblem;
  }
  return status;
}

int BuildCommand(const Args& args) {
  const std::string& out = args.files[0];
  std::vector<std::string> inputs(args.files.begin() + 1, args.files.end());
  // With the pack's name forgotten, the first blob would become the pack.
  for (const char* ending : {".png", ".iff", ".anim", ".fli", ".flc", ".bin"})
    if (EndsWith(out, ending)) {
      Error("build: the pack to write, " + out + ", is named like a blob (" + ending +
            "): the pack's name goes first, before the blobs");
      return ExitUsage;
    }
  std::vector<packtool::InputFile> files(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!OpenOrSay(inputs[i], files[i])) return ExitProblem;
    if (files[i].Size() > MaxRecordLength) {
      Error(inputs[i] + ": " + Counted(files[i].Size(), "byte", "bytes") + ", too large for a record");
      return ExitProblem;
    }
  }
  if (int status = CheckOutput("build", out, inputs, true); status >= 0) return status;
  // The pack replaces what is at its name: a link there would go, and the
  // user may have meant its target.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(out, ec))) {
    Error(out + " is a link: not replaced (the pack goes where the link is, not into its target)");
    return ExitProblem;
  }

  packtool::OutputFile pack;
  std::string error;
  if (!pack.Create(out, error)) {
    Error(error);
    return ExitProblem;
  }
  // Copied through a small buffer: a blob is never held whole.
  std::vector<uint8_t> buffer(1 << 16);
  uint64_t total = 0;
  for (packtool::InputFile& f : files) {
    uint32_t length = static_cast<uint32_t>(f.Size());
    uint8_t head[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    if (!pack.Write(head, 4, error)) {
      Error(error);
      return ExitProblem;
    }
    for (uint64_t left = length; left > 0;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
      if (!f.Read(buffer.data(), n, error) || !pack.Write(buffer.data(), n, error)) {
        Error(error);
        return ExitProblem;
      }
      left -= n;
    }
    total += 4 + uint64_t{length};
  }
  packtool::PackReader reader(pack.Fd(), total);
  std::vector<std::string> problems = packtool::VerifyPack(reader, out);
  for (const std::string& line : problems) std::fprintf(stderr, "%s\n", host::PrintableName(line).c_str());
  if (!problems.empty() && !args.force) {
    Error(out + ": not written, the show would not play it as its script expects (--force writes it anyway)");
    return ExitProblem;
  }
  if (!pack.Commit(true, error)) {
    Error(error);
    return ExitProblem;
  }
  std::printf("%s: %s, %s\n", out.c_str(), Counted(files.size(), "record", "records").c_str(),
              Counted(total, "byte", "bytes").c_str());
  return ExitOk;
}

// The PNG at path on the width x height screen; tell: say how it was scaled.
bool ReadPicture(const std::string& path, uint32_t width, uint32_t height, bool stretch, bool tell,
                 packtool::RgbaImage& image) {
  packtool::InputFile file;
  if (!OpenOrSay(path, file)) return false;
  uint32_t sourceWidth = 0, sourceHeight = 0;
  std::string error;
  if (!packtool::ReadFittedPng(file, width, height, stretch, image, sourceWidth, sourceHeight, error)) {
    Error(error);
    return false;
  }
  if (tell && (sourceWidth != width || sourceHeight != height)) {
    packtool::ProgressClear();
    packtool::Fit fit = packtool::FitSize(sourceWidth, sourceHeight, width, height, stretch);
    if (fit.width == width && fit.height == height)
      std::fprintf(stderr, "%s: %s: %ux%u, scaled to %ux%u\n", Program, path.c_str(), sourceWidth, sourceHeight,
                   width, height);
    else
      std::fprintf(stderr, "%s: %s: %ux%u, scaled to %ux%u and centred on the %ux%u screen, borders black\n",
                   Program, path.c_str(), sourceWidth, sourceHeight, fit.width, fit.height, width, height);
  }
  return true;
}

// The palette of the frames at paths, each PNG read once, one at a time;
// command names the work on the terminal.
bool PaletteOfFrames(const std::string& command, const std::vector<std::string>& paths, bool stretch,
                     packtool::SharedPalette& palette) {
  packtool::ProgressBegin(command);
  packtool::RgbaImage image;
  std::string error;
  for (size_t i = 0; i < paths.size(); ++i) {
    packtool::ProgressStep("palette", i, paths.size());
    if (!ReadPicture(paths[i], 320, 200, stretch, true, image)) return false;
    if (!palette.Add(image, error)) {
      Error(paths[i] + ": " + error);
      return false;
    }
  }
  packtool::ProgressStep("palette", paths.size(), paths.size());
  if (!palette.Quantize(error)) {
    Error(error);
    return false;
  }
  return true;
}

// The frames at paths in colour indices of palette, each PNG read again.
// After each frame, fits(frame) says whether the blob may still fit; at the
// first that says no, frames keeps those mapped so far and the rest are
// never read.
bool MapFrames(const std::vector<std::string>& paths, bool stretch, packtool::SharedPalette& palette,
               std::vector<Bytes>& frames, const std::function<bool(const Bytes&)>& fits) {
  packtool::RgbaImage image;
  std::string error;
  for (size_t i = 0; i < paths.size(); ++i) {
    packtool::ProgressStep("encoding", i, paths.size());
    if (!ReadPicture(paths[i], 320, 200, stretch, false, image) || !palette.Remap(image, frames[i], error)) {
      if (!error.empty()) Error(paths[i] + ": " + error);
      return false;
    }
    if (!fits(frames[i])) {
      frames.resize(i + 1);
      break;
    }
  }
  packtool::ProgressClear();
  return true;
}

// How many of the first frames make a blob that fits, sizeOfFirst(k) giving
// the size of the first k; the blob of all `frames` does not fit.
size_t FramesThatFit(size_t frames, const std::function<size_t(size_t)>& sizeOfFirst) {
  size_t fits = 0, fails = frames;
  while (fails - fits > 1) {
    size_t k = fits + (fails - fits) / 2;
    (sizeOfFirst(k) <= packtool::MaxBlobLength ? fits : fails) = k;
  }
  return fits;
}

std::string FitText(size_t fits, size_t frames) {
  return fits == 0 ? "; not even its first frame fits"
                   : "; its first " + Thousands(fits) + " of " + Thousands(frames) + " frames would fit";
}

// Refuses what the show's blob buffer cannot hold. sizeOfFirst(k): the size
// of the blob made of the first k of frames, to say how many would fit.
bool WriteBlob(const std::string& path, const Bytes& blob, const std::string& what, bool replace, size_t frames,
               const std::function<size_t(size_t)>& sizeOfFirst) {
  if (blob.empty()) {
    Error(path + ": the " + what + " could not be encoded");
    return false;
  }
  if (blob.size() > packtool::MaxBlobLength) {
    std::string text = path + ": not written: the " + what + " takes " + Counted(blob.size(), "byte", "bytes") +
                       ", more than the " + Thousands(packtool::MaxBlobLength) + " the show's blob buffer holds";
    if (frames > 1 && sizeOfFirst) text += FitText(FramesThatFit(frames, sizeOfFirst), frames);
    Error(text);
    return false;
  }
  return WriteWhole(path, blob, replace);
}

// The refusal of a blob of frames found too large at its first `mapped`
// frames, before the rest were read.
void RefuseEarly(const std::string& path, const std::string& what, size_t frames, size_t mapped,
                 const std::function<size_t(size_t)>& sizeOfFirst) {
  Error(path + ": not written: the " + what + " takes more than the " + Thousands(packtool::MaxBlobLength) +
        " bytes the show's blob buffer holds" + FitText(FramesThatFit(mapped, sizeOfFirst), frames));
}

int PictureCommand(const Args& args) {
  const std::string& in = args.files[0];
  const std::string& out = args.files[1];
  if (int status = CheckOutput("picture", out, {in}, args.overwrite); status >= 0) return status;
  uint32_t width = args.hires ? 640 : 320, height = args.hires ? 480 : 200;
  uint32_t colours = args.hires ? 4 : 256;
  packtool::RgbaImage image;
  if (!ReadPicture(in, width, height, args.stretch, true, image)) return ExitProblem;
  packtool::SharedPalette palette(colours, args.dither);
  Bytes pixels;
  std::string error;
  if (!palette.Add(image, error) || !palette.Quantize(error) || !palette.Remap(image, pixels, error)) {
    Error(in + ": " + error);
    return ExitProblem;
  }
  Bytes blob = args.hires ? WritePicture640(pixels.data(), palette.Rgb().data())
                          : WritePicture320(pixels.data(), palette.Rgb().data());
  if (!WriteBlob(out, blob, "picture", args.overwrite, 1, nullptr)) return ExitProblem;
  std::printf("%s: %ux%u picture, %u colours, %s\n", out.c_str(), width, height, palette.Colours(),
              Counted(blob.size(), "byte", "bytes").c_str());
  return ExitOk;
}

// The frame delay other ANIM players read, in jiffies (1/60 s): every ANHD's reltime.
void SetAnimDelay(Bytes& anim, uint32_t jiffies) {
  auto be32 = [&](size_t at) {
    return uint32_t{anim[at]} << 24 | uint32_t{anim[at + 1]} << 16 | uint32_t{anim[at + 2]} << 8 | anim[at + 3];
  };
  size_t at = 12;
  while (at + 12 <= anim.size() && std::memcmp(&anim[at], "FORM", 4) == 0) {
    size_t end = std::min(anim.size(), at + 8 + size_t{be32(at + 4)});
    for (size_t c = at + 12; c + 8 <= end;) {
      size_t length = be32(c + 4);
      if (std::memcmp(&anim[c], "ANHD", 4) == 0 && length >= 18 && c + 8 + 18 <= end)
        for (int k = 0; k < 4; ++k) anim[c + 8 + 14 + k] = static_cast<uint8_t>(jiffies >> (8 * (3 - k)));
      c += 8 + length + (length & 1);
    }
    at = end + ((end - at) & 1);
  }
}

// The size of what write makes of the first k frames of source, the frames
// moved aside and back rather than copied.
template <typename Source, typename Writer>
size_t SizeOfFirst(Source& source, size_t k, Writer write) {
  std::vector<Bytes> rest(std::make_move_iterator(source.frames.begin() + static_cast<long>(k)),
                          std::make_move_iterator(source.frames.end()));
  source.frames.resize(k);
  size_t size = write(source).size();
  for (Bytes& f : rest) source.frames.push_back(std::move(f));
  return size;
}

int AnimCommand(const Args& args) {
  std::vector<std::string> inputs(args.files.begin(), args.files.end() - 1);
  const std::string& out = args.files.back();
  if (int status = CheckOutput("anim", out, inputs, args.overwrite); status >= 0) return status;
  AnimSource source;
  // All frames' room first: short of memory, this fails at once, and never
  // inside the quantizer, which does not survive a failed allocation.
  source.frames.assign(inputs.size(), Bytes(320 * 200));
  packtool::SharedPalette palette(16, args.dither);
  if (!PaletteOfFrames("anim", inputs, args.stretch, palette)) return ExitProblem;
  source.rgb = palette.Rgb();
  source.rgb.resize(16 * 3);
  const uint32_t used = palette.Colours();
  AnimSizer sizer(source);
  auto fits = [&](const Bytes& frame) { return sizer.Add(frame) && sizer.AtLeast() <= packtool::MaxBlobLength; };
  if (!MapFrames(inputs, args.stretch, palette, source.frames, fits)) return ExitProblem;
  auto sizeOfFirst = [&](size_t k) { return SizeOfFirst(source, k, WriteAnim); };
  if (source.frames.size() < inputs.size()) {
    RefuseEarly(out, "animation", inputs.size(), source.frames.size(), sizeOfFirst);
    return ExitProblem;
  }
  Bytes blob = WriteAnim(source);
  if (!blob.empty()) SetAnimDelay(blob, static_cast<uint32_t>(std::max(1L, (60 + args.fps / 2) / args.fps)));
  if (!WriteBlob(out, blob, "animation", args.overwrite, inputs.size(), sizeOfFirst)) return ExitProblem;
  std::printf("%s: %s of 320x200, %u colours, %s; the show plays it at the rate of its entry "
              "(17 fps for entries 6 to 10, 35 for 12 and 14)\n",
              out.c_str(), Counted(inputs.size(), "frame", "frames").c_str(), used,
              Counted(blob.size(), "byte", "bytes").c_str());
  return ExitOk;
}

int FliCommand(const Args& args) {
  std::vector<std::string> inputs(args.files.begin(), args.files.end() - 1);
  const std::string& out = args.files.back();
  if (int status = CheckOutput("fli", out, inputs, args.overwrite); status >= 0) return status;
  FliSource source;
  // All frames' room first, as for an animation.
  source.frames.assign(inputs.size(), Bytes(320 * 200));
  packtool::SharedPalette palette(256, args.dither);
  if (!PaletteOfFrames("fli", inputs, args.stretch, palette)) return ExitProblem;
  const std::vector<uint8_t>& rgb = palette.Rgb();
  const uint32_t used = palette.Colours();
  source.speed = static_cast<uint16_t>(args.speed);
  std::array<uint8_t, 768> dac{};
  for (size_t i = 0; i < dac.size() && i < rgb.size(); ++i) dac[i] = static_cast<uint8_t>(rgb[i] >> 2);
  source.palettes.push_back(dac);
  FliSizer sizer(source.ringFrame);
  auto fits = [&](const Bytes& frame) {
    return sizer.Add(frame, dac) && sizer.AtLeast() <= packtool::MaxBlobLength;
  };
  if (!MapFrames(inputs, args.stretch, palette, source.frames, fits)) return ExitProblem;
  auto sizeOfFirst = [&](size_t k) { return SizeOfFirst(source, k, WriteFli); };
  if (source.frames.size() < inputs.size()) {
    RefuseEarly(out, "FLI", inputs.size(), source.frames.size(), sizeOfFirst);
    return ExitProblem;
  }
  Bytes blob = WriteFli(source);
  if (!WriteBlob(out, blob, "FLI", args.overwrite, inputs.size(), sizeOfFirst)) return ExitProblem;
  std::printf("%s: %s of 320x200, %u colours, speed %ld, %s\n", out.c_str(),
              Counted(inputs.size(), "frame", "frames").c_str(), used, args.speed,
              Counted(blob.size(), "byte", "bytes").c_str());
  return ExitOk;
}

const Command Commands[] = {
    {"list", "list PACK",
     "One line per record: index, file offset, length, the kind read from the blob\n"
     "and the built-in script entry that consumes it. Exit 1 when a record is cut short.\n"
     "A file far larger than a show is not listed past its 100th record.\n",
     ListCommand, 0},
    {"verify", "verify PACK",
     "Checks PACK against the built-in script as the show plays it: the record count,\n"
     "each blob's kind against its entry, the limits the show holds and trailing bytes.\n"
     "One line per problem; exit 1 when there is any.\n",
     VerifyCommand, 0},
    {"extract", "extract [--overwrite] [--all] PACK DIR",
     "Writes each blob to DIR (created if needed), named by index and kind:\n"
     "00-picture.iff, 06-anim.anim, 11-fli.fli, 20-blob.bin for an unknown kind.\n"
     "Only the 19 records a show reads, unless --all. Refuses (exit 1, nothing\n"
     "written) when a file of those names exists, unless --overwrite.\n",
     ExtractCommand, Takes(PackArgumentOverwrite) | Takes(PackArgumentAll)},
    {"build", "build [--force] OUT FILE...",
     "Writes the pack OUT from the blob files in their order, replacing OUT in one\n"
     "step. Refuses (exit 1, nothing written) a pack that verify would refuse,\n"
     "unless --force.\n",
     BuildCommand, Takes(PackArgumentForce)},
    {"picture", "picture [--hires] [--dither] [--stretch] [--overwrite] IN.png OUT.iff",
     "Converts a PNG to a 320x200 PBM picture with 256 colours, or with --hires to a\n"
     "640x480 ILBM picture with 4 colours. Other sizes (up to 8192x8192) are scaled\n"
     "to fit, keeping their proportions on the 4:3 screen (--stretch fills it).\n"
     "OUT must not exist, unless --overwrite.\n",
     PictureCommand, ConverterOptions | Takes(PackArgumentHires)},
    {"anim", "anim --fps N [--dither] [--stretch] [--overwrite] FRAME.png... OUT.anim",
     "Converts PNG frames (at most 2,000) to a 320x200 IFF ANIM with 16 colours.\n"
     "N (1 to 60) is the frame rate other players use; the show plays at the rate\n"
     "of the entry. OUT must not exist, unless --overwrite.\n",
     AnimCommand, ConverterOptions | Takes(PackArgumentFps)},
    {"fli", "fli --speed N [--dither] [--stretch] [--overwrite] FRAME.png... OUT.fli",
     "Converts PNG frames (at most 2,000) to a 320x200 FLI with 256 colours, one\n"
     "frame every N (1 to 65535) show-timer ticks (70 a second). OUT must not\n"
     "exist, unless --overwrite.\n",
     FliCommand, ConverterOptions | Takes(PackArgumentSpeed)},
};

void Usage(FILE* out) {
  std::fprintf(out, "usage: %s COMMAND ARGS...   (%s COMMAND --help for more)\n", Program, Program);
  for (const Command& c : Commands) std::fprintf(out, "  %s %s\n", Program, c.synopsis);
  std::fprintf(out, "  %s -h | --help | -V | --version\n", Program);
}

void CommandUsage(FILE* out, const Command& c) { std::fprintf(out, "usage: %s %s\n%s", Program, c.synopsis, c.help); }

// A whole number from low to high, in digits alone.
bool ParseNumber(const char* text, long low, long high, long& value) {
  if (*text == '\0' || std::strspn(text, "0123456789") != std::strlen(text)) return false;
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  if (errno != 0 || v < low || v > high) return false;
  value = v;
  return true;
}

// The command's options, and for each its PackArgument.
void CommandOptions(const Command& command, std::vector<host::ArgumentOption>& table,
                    std::vector<PackArgument>& meaning) {
  for (size_t i = 0; i < std::size(PackArgumentTable); ++i) {
    if ((command.options & Takes(static_cast<PackArgument>(i))) == 0) continue;
    table.push_back(PackArgumentTable[i]);
    meaning.push_back(static_cast<PackArgument>(i));
  }
}

// One of the command's options into args; false with the error text.
bool TakeOption(PackArgument option, const std::string& value, Args& args, std::string& error) {
  switch (option) {
    case PackArgumentForce: args.force = true; return true;
    case PackArgumentAll: args.all = true; return true;
    case PackArgumentOverwrite: args.overwrite = true; return true;
    case PackArgumentHires: args.hires = true; return true;
    case PackArgumentDither: args.dither = true; return true;
    case PackArgumentStretch: args.stretch = true; return true;
    case PackArgumentFps:
      if (ParseNumber(value.c_str(), 1, 60, args.fps)) return true;
      error = "--fps needs a whole number from 1 to 60, frames a second";
      return false;
    case PackArgumentSpeed:
      if (ParseNumber(value.c_str(), 1, 65535, args.speed)) return true;
      error = "--speed needs a whole number from 1 to 65535, show-timer ticks per frame";
      return false;
  }
  return true;
}

// The first argument when it is no command: help, the version, or a usage
// error. The exit status.
int ProgramOption(const std::string& first) {
  const std::vector<std::string> alone = {first};
  host::ArgumentReader reader(alone, {});
  host::Argument argument;
  std::string error;
  if (!reader.Next(argument, error)) {
    Error(error);
    Usage(stderr);
    return ExitUsage;
  }
  if (argument.kind == host::ArgumentKindVersion) {
    host::PrintVersion(Program);
    return ExitOk;
  }
  Usage(stdout);
  return ExitOk;
}

// The files a command takes, and what its options must be. -1 to go on,
// else the exit status.
int CheckCommandLine(const std::string& name, const Args& args) {
  auto bad = [&](const std::string& text) {
    Error(name + ": " + text);
    CommandUsage(stderr, *args.command);
    return ExitUsage;
  };
  const bool converter = name == "picture" || name == "anim" || name == "fli";
  size_t n = args.files.size();
  bool fits = true;
  if (name == "list" || name == "verify") fits = n == 1;
  if (name == "extract" || name == "picture") fits = n == 2;
  if (name == "build" || name == "anim" || name == "fli") fits = n >= 2;
  if (!fits) {
    CommandUsage(stderr, *args.command);
    return ExitUsage;
  }
  if (name == "anim" && args.fps < 0) return bad("--fps N is needed, 1 to 60");
  if (name == "fli" && args.speed < 0) return bad("--speed N is needed, 1 to 65535 show-timer ticks per frame");
  if ((name == "anim" || name == "fli") && n - 1 > MaxFrames)
    return bad(Counted(n - 1, "frame", "frames") + ", at most " + Thousands(MaxFrames));
  if (converter && EndsWith(args.files.back(), ".png"))
    return bad("the output " + args.files.back() +
               " ends in .png: it would be written over a picture; the output's name goes last");
  return -1;
}

// Returns -1 to go on, else the exit status.
int Parse(int argc, char** argv, Args& args) {
  if (argc < 2) {
    Usage(stderr);
    return ExitUsage;
  }
  std::string name = argv[1];
  if (name == "help") {
    Usage(stdout);
    return ExitOk;
  }
  if (name.size() > 1 && name[0] == '-' && name != "--") return ProgramOption(name);
  for (const Command& c : Commands)
    if (name == c.name) args.command = &c;
  if (args.command == nullptr) {
    Error("unknown command \"" + name + "\"");
    Usage(stderr);
    return ExitUsage;
  }
  std::vector<host::ArgumentOption> table;
  std::vector<PackArgument> meaning;
  CommandOptions(*args.command, table, meaning);
  const std::vector<std::string> rest(argv + 2, argv + argc);
  host::ArgumentReader reader(rest, table);
  auto bad = [&](const std::string& text) {
    Error(name + ": " + text);
    CommandUsage(stderr, *args.command);
    return ExitUsage;
  };
  while (!reader.AtEnd()) {
    host::Argument argument;
    std::string error;
    if (!reader.Next(argument, error)) return bad(error);
    switch (argument.kind) {
      case host::ArgumentKindHelp: CommandUsage(stdout, *args.command); return ExitOk;
      case host::ArgumentKindVersion: host::PrintVersion(Program); return ExitOk;
      case host::ArgumentKindPlain: args.files.push_back(argument.value); break;
      case host::ArgumentKindOption:
        if (!TakeOption(meaning[argument.option], argument.value, args, error)) return bad(error);
        break;
    }
  }
  return CheckCommandLine(name, args);
}

}  // namespace

int main(int argc, char** argv) {
  host::RemoveTemporaryOutputsOnSignals();
  Args args;
  int status;
  try {
    status = Parse(argc, argv, args);
    if (status < 0) status = args.command->run(args);
  } catch (const std::bad_alloc&) {
    Error(std::string(args.command != nullptr ? args.command->name : "") + ": out of memory");
    return ExitProblem;
  } catch (const std::exception& e) {
    Error(std::string(args.command != nullptr ? args.command->name : "") + ": " + e.what());
    return ExitProblem;
  }
  if (std::fflush(stdout) != 0) {
    Error(std::string("standard output: ") + std::strerror(errno));
    return ExitProblem;
  }
  return status;
}
