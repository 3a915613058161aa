// tessaloc-pack: inspect, check, take apart and put together the show's data
// pack, and turn PNG pictures into blobs the show plays.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/anim_writer.h"
#include "authoring/fli_writer.h"
#include "authoring/iff_writer.h"
#include "authoring/pack_writer.h"
#include "images.h"
#include "pack_file.h"

namespace {

namespace fs = std::filesystem;
using packtool::Bytes;

constexpr int ExitOk = 0;
constexpr int ExitProblem = 1;
constexpr int ExitUsage = 2;

struct Args;

struct Command {
  const char* name;
  const char* synopsis;
  const char* help;
  int (*run)(const Args&);
};

struct Args {
  const Command* command = nullptr;
  std::vector<std::string> files;
  bool force = false, hires = false, dither = false, stretch = false;
  long fps = -1, speed = -1;
};

const char* const Program = "tessaloc-pack";

void Error(const std::string& text) { std::fprintf(stderr, "%s: %s\n", Program, text.c_str()); }

bool ReadWholeFile(const std::string& path, Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    Error(path + ": " + std::strerror(errno));
    return false;
  }
  bytes.clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) Error(path + ": read error");
  if (ok && fs::is_directory(path)) {
    Error(path + ": is a directory");
    ok = false;
  }
  return ok;
}

// A temporary file beside path, then a rename: a reader never sees half a file.
bool WriteAtomically(const std::string& path, const Bytes& bytes) {
  fs::path target(path);
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string name = target.filename().string();
  name.insert(0, 1, '.');
  name.append(".XXXXXX");
  std::string temp = (dir / name).string();
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    Error(path + ": cannot create a file in " + dir.string() + ": " + std::strerror(errno));
    return false;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  int savedErrno = errno;
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    savedErrno = errno;
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    Error(path + ": cannot write: " + std::strerror(savedErrno));
  }
  return ok;
}

int ListCommand(const Args& args) {
  const std::string& path = args.files[0];
  Bytes pack;
  if (!ReadWholeFile(path, pack)) return ExitProblem;
  packtool::PackLayout layout = packtool::ReadLayout(pack);
  std::vector<packtool::Consumer> consumers = packtool::ScriptConsumers();
  std::printf("%-6s %10s %8s  %-46s %s\n", "record", "offset", "length", "kind", "consumed by");
  bool problem = false;
  for (const packtool::PackRecord& r : layout.records) {
    std::string entry = r.index < consumers.size() ? packtool::DescribeEntry(consumers[r.index]) : "not read by the show";
    std::string kind;
    if (r.lengthCut) {
      std::printf("%6u %10llu %8s  %-46s %s\n", r.index, static_cast<unsigned long long>(r.offset), "-",
                  "cut short inside its length", entry.c_str());
      problem = true;
      continue;
    }
    packtool::BlobInfo info = packtool::ReadBlobInfo(pack.data() + r.offset + 4, static_cast<uint32_t>(r.present));
    kind = packtool::DescribeKind(info);
    if (r.present < r.blobLength) {
      kind += ", cut short: " + std::to_string(r.present) + " bytes in the file";
      problem = true;
    } else if (r.blobLength > packtool::MaxBlobLength) {
      kind += ", too long for the show: nothing behind it is read";
      problem = true;
    }
    std::printf("%6u %10llu %8u  %-46s %s\n", r.index, static_cast<unsigned long long>(r.offset), r.blobLength,
                kind.c_str(), entry.c_str());
  }
  if (layout.records.size() < consumers.size()) {
    for (size_t i = layout.records.size(); i < consumers.size(); ++i)
      std::printf("%6s %10s %8s  %-46s %s\n", "-", "-", "-", "missing", packtool::DescribeEntry(consumers[i]).c_str());
  }
  return problem ? ExitProblem : ExitOk;
}

int VerifyCommand(const Args& args) {
  const std::string& path = args.files[0];
  Bytes pack;
  if (!ReadWholeFile(path, pack)) return ExitProblem;
  std::vector<std::string> problems = packtool::VerifyPack(pack, path);
  for (const std::string& line : problems) std::printf("%s\n", line.c_str());
  if (problems.empty()) {
    std::printf("%s: %zu records, as the built-in script plays them\n", path.c_str(),
                packtool::ScriptConsumers().size());
    return ExitOk;
  }
  std::printf("%s: %zu problem%s\n", path.c_str(), problems.size(), problems.size() == 1 ? "" : "s");
  return ExitProblem;
}

int ExtractCommand(const Args& args) {
  const std::string& path = args.files[0];
  fs::path dir = args.files[1];
  Bytes pack;
  if (!ReadWholeFile(path, pack)) return ExitProblem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    Error(dir.string() + ": cannot create the directory" + (ec ? ": " + ec.message() : ""));
    return ExitProblem;
  }
  packtool::PackLayout layout = packtool::ReadLayout(pack);
  int digits = 2;
  for (size_t n = layout.records.size(); n > 100; n /= 10) ++digits;
  int status = ExitOk;
  for (const packtool::PackRecord& r : layout.records) {
    if (r.lengthCut || r.present < r.blobLength) {
      Error(path + ": record " + std::to_string(r.index) + " is cut short (" + std::to_string(r.present) + " of " +
            std::to_string(r.blobLength) + " bytes): not extracted");
      status = ExitProblem;
      break;
    }
    const uint8_t* blob = pack.data() + r.offset + 4;
    packtool::BlobInfo info = packtool::ReadBlobInfo(blob, r.blobLength);
    char name[64];
    std::snprintf(name, sizeof name, "%0*u-%s%s", digits, r.index, packtool::KindFileStem(info),
                  packtool::KindFileExtension(info));
    fs::path out = dir / name;
    if (!WriteAtomically(out.string(), Bytes(blob, blob + r.blobLength))) return ExitProblem;
    std::printf("%s\n", out.string().c_str());
    if (r.blobLength > packtool::MaxBlobLength) {
      Error(path + ": record " + std::to_string(r.index) + " is longer than the show reads (" +
            std::to_string(r.blobLength) + " bytes): the file is not taken apart behind it");
      status = ExitProblem;
    }
  }
  return status;
}

int BuildCommand(const Args& args) {
  const std::string& out = args.files[0];
  Bytes pack;
  for (size_t i = 1; i < args.files.size(); ++i) {
    Bytes blob;
    if (!ReadWholeFile(args.files[i], blob)) return ExitProblem;
    if (blob.size() > 0xFFFFFFFFu) {
      Error(args.files[i] + ": too large for a record");
      return ExitProblem;
    }
    AppendPackRecord(pack, blob);
  }
  std::vector<std::string> problems = packtool::VerifyPack(pack, out);
  for (const std::string& line : problems) std::fprintf(stderr, "%s\n", line.c_str());
  if (!problems.empty() && !args.force) {
    Error(out + ": not written, the show would not play it as its script expects (--force writes it anyway)");
    return ExitProblem;
  }
  if (!WriteAtomically(out, pack)) return ExitProblem;
  std::printf("%s: %zu records, %zu bytes\n", out.c_str(), args.files.size() - 1, pack.size());
  return ExitOk;
}

bool ReadFitted(const std::string& path, uint32_t width, uint32_t height, bool stretch, packtool::RgbaImage& image) {
  packtool::RgbaImage source;
  std::string error;
  if (!packtool::ReadPng(path, source, error)) {
    Error(error);
    return false;
  }
  if (source.width != width || source.height != height) {
    packtool::Fit fit = packtool::FitSize(source.width, source.height, width, height, stretch);
    if (fit.width == width && fit.height == height)
      std::fprintf(stderr, "%s: %s: %ux%u, scaled to %ux%u\n", Program, path.c_str(), source.width, source.height,
                   width, height);
    else
      std::fprintf(stderr, "%s: %s: %ux%u, scaled to %ux%u and centred on the %ux%u screen, borders black\n",
                   Program, path.c_str(), source.width, source.height, fit.width, fit.height, width, height);
  }
  image = packtool::FitToScreen(source, width, height, stretch);
  return true;
}

bool ReadFrames(const std::vector<std::string>& paths, uint32_t width, uint32_t height, bool stretch,
                std::vector<packtool::RgbaImage>& frames) {
  for (const std::string& p : paths) {
    packtool::RgbaImage image;
    if (!ReadFitted(p, width, height, stretch, image)) return false;
    frames.push_back(std::move(image));
  }
  return true;
}

bool QuantizeOrSay(const std::vector<packtool::RgbaImage>& images, uint32_t colours, bool dither,
                   packtool::Quantized& q) {
  std::string error;
  if (packtool::Quantize(images, colours, dither, q, error)) return true;
  Error(error);
  return false;
}

// Refuses what the show's blob buffer cannot hold.
bool WriteBlob(const std::string& path, const Bytes& blob, const std::string& what) {
  if (blob.empty()) {
    Error(path + ": the " + what + " could not be encoded");
    return false;
  }
  if (blob.size() > packtool::MaxBlobLength) {
    Error(path + ": not written: the " + what + " takes " + std::to_string(blob.size()) + " bytes, more than the " +
          std::to_string(packtool::MaxBlobLength) + " the show's blob buffer holds");
    return false;
  }
  return WriteAtomically(path, blob);
}

int PictureCommand(const Args& args) {
  const std::string& in = args.files[0];
  const std::string& out = args.files[1];
  uint32_t width = args.hires ? 640 : 320, height = args.hires ? 480 : 200;
  uint32_t colours = args.hires ? 4 : 256;
  packtool::RgbaImage image;
  if (!ReadFitted(in, width, height, args.stretch, image)) return ExitProblem;
  packtool::Quantized q;
  if (!QuantizeOrSay({image}, colours, args.dither, q)) return ExitProblem;
  Bytes blob = args.hires ? WritePicture640(q.pixels[0].data(), q.rgb.data())
                          : WritePicture320(q.pixels[0].data(), q.rgb.data());
  if (!WriteBlob(out, blob, "picture")) return ExitProblem;
  std::printf("%s: %ux%u picture, %u colours, %zu bytes\n", out.c_str(), width, height, q.colours, blob.size());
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

int AnimCommand(const Args& args) {
  std::vector<std::string> inputs(args.files.begin(), args.files.end() - 1);
  const std::string& out = args.files.back();
  std::vector<packtool::RgbaImage> frames;
  if (!ReadFrames(inputs, 320, 200, args.stretch, frames)) return ExitProblem;
  packtool::Quantized q;
  if (!QuantizeOrSay(frames, 16, args.dither, q)) return ExitProblem;
  AnimSource source;
  source.rgb = q.rgb;
  source.frames = q.pixels;
  Bytes blob = WriteAnim(source);
  if (!blob.empty()) SetAnimDelay(blob, static_cast<uint32_t>(std::max(1L, (60 + args.fps / 2) / args.fps)));
  if (!WriteBlob(out, blob, "animation")) return ExitProblem;
  std::printf("%s: %zu frames of 320x200, %u colours, %zu bytes; the show plays it at the rate of its entry "
              "(17 fps for entries 6 to 10, 35 for 12 and 14)\n",
              out.c_str(), frames.size(), q.colours, blob.size());
  return ExitOk;
}

int FliCommand(const Args& args) {
  std::vector<std::string> inputs(args.files.begin(), args.files.end() - 1);
  const std::string& out = args.files.back();
  std::vector<packtool::RgbaImage> frames;
  if (!ReadFrames(inputs, 320, 200, args.stretch, frames)) return ExitProblem;
  packtool::Quantized q;
  if (!QuantizeOrSay(frames, 256, args.dither, q)) return ExitProblem;
  FliSource source;
  source.speed = static_cast<uint16_t>(args.speed);
  source.frames = q.pixels;
  std::array<uint8_t, 768> palette{};
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(q.rgb[i] >> 2);
  source.palettes.push_back(palette);
  Bytes blob = WriteFli(source);
  if (!WriteBlob(out, blob, "FLI")) return ExitProblem;
  std::printf("%s: %zu frames of 320x200, %u colours, speed %ld, %zu bytes\n", out.c_str(), frames.size(), q.colours,
              args.speed, blob.size());
  return ExitOk;
}

const Command Commands[] = {
    {"list", "list PACK",
     "One line per record: index, file offset, length, the kind read from the blob\n"
     "and the built-in script entry that consumes it. Exit 1 when a record is cut short.\n",
     ListCommand},
    {"verify", "verify PACK",
     "Checks PACK against the built-in script as the show plays it: the record count,\n"
     "each blob's kind against its entry, the limits the show holds and trailing bytes.\n"
     "One line per problem; exit 1 when there is any.\n",
     VerifyCommand},
    {"extract", "extract PACK DIR",
     "Writes each blob to DIR (created if needed), named by index and kind:\n"
     "00-picture.iff, 06-anim.anim, 11-fli.fli, 20-blob.bin for an unknown kind.\n",
     ExtractCommand},
    {"build", "build [--force] OUT FILE...",
     "Writes the pack OUT from the blob files in their order. Refuses (exit 1, nothing\n"
     "written) a pack that verify would refuse, unless --force.\n",
     BuildCommand},
    {"picture", "picture [--hires] [--dither] [--stretch] IN.png OUT.iff",
     "Converts a PNG to a 320x200 PBM picture with 256 colours, or with --hires to a\n"
     "640x480 ILBM picture with 4 colours. Other sizes are scaled to fit, keeping\n"
     "their proportions on the 4:3 screen (--stretch fills it).\n",
     PictureCommand},
    {"anim", "anim --fps N [--dither] [--stretch] FRAME.png... OUT.anim",
     "Converts PNG frames to a 320x200 IFF ANIM with 16 colours. N (1 to 60) is the\n"
     "frame rate other players use; the show plays at the rate of the entry.\n",
     AnimCommand},
    {"fli", "fli --speed N [--dither] [--stretch] FRAME.png... OUT.fli",
     "Converts PNG frames to a 320x200 FLI with 256 colours, one frame every N\n"
     "show-timer ticks (70 a second).\n",
     FliCommand},
};

void Usage(FILE* out) {
  std::fprintf(out, "usage: %s COMMAND ARGS...   (%s COMMAND --help for more)\n", Program, Program);
  for (const Command& c : Commands) std::fprintf(out, "  %s %s\n", Program, c.synopsis);
}

void CommandUsage(FILE* out, const Command& c) { std::fprintf(out, "usage: %s %s\n%s", Program, c.synopsis, c.help); }

bool ParseCount(const char* text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

// Returns -1 to go on, else the exit status.
int Parse(int argc, char** argv, Args& args) {
  if (argc < 2) {
    Usage(stderr);
    return ExitUsage;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    Usage(stdout);
    return ExitOk;
  }
  for (const Command& c : Commands)
    if (name == c.name) args.command = &c;
  if (args.command == nullptr) {
    Error("unknown command \"" + name + "\"");
    Usage(stderr);
    return ExitUsage;
  }
  bool optionsEnd = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      args.files.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
    } else if (a == "--help" || a == "-h") {
      CommandUsage(stdout, *args.command);
      return ExitOk;
    } else if (a == "--force" && name == "build") {
      args.force = true;
    } else if (a == "--hires" && name == "picture") {
      args.hires = true;
    } else if ((a == "--dither" || a == "--stretch") && (name == "picture" || name == "anim" || name == "fli")) {
      (a == "--dither" ? args.dither : args.stretch) = true;
    } else if ((a == "--fps" && name == "anim") || (a == "--speed" && name == "fli")) {
      long& value = a == "--fps" ? args.fps : args.speed;
      if (i + 1 >= argc || !ParseCount(argv[i + 1], value)) {
        Error(name + ": " + a + " needs a whole number");
        CommandUsage(stderr, *args.command);
        return ExitUsage;
      }
      ++i;
    } else {
      Error(name + ": unknown option " + a);
      CommandUsage(stderr, *args.command);
      return ExitUsage;
    }
  }
  size_t n = args.files.size();
  bool fits = true;
  if (name == "list" || name == "verify") fits = n == 1;
  if (name == "extract" || name == "picture") fits = n == 2;
  if (name == "build" || name == "anim" || name == "fli") fits = n >= 2;
  std::string wrong;
  if (name == "anim" && (args.fps < 1 || args.fps > 60)) wrong = "anim: --fps N is needed, 1 to 60";
  if (name == "fli" && (args.speed < 1 || args.speed > 65535))
    wrong = "fli: --speed N is needed, 1 to 65535 show-timer ticks per frame";
  if (name == "fli" && n > 65536) wrong = "fli: at most 65535 frames";
  if (!wrong.empty()) Error(wrong);
  if (!fits || !wrong.empty()) {
    CommandUsage(stderr, *args.command);
    return ExitUsage;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  int status = Parse(argc, argv, args);
  if (status >= 0) return status;
  return args.command->run(args);
}
