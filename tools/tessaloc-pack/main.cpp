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

#include "convert.h"
#include "files.h"
#include "host/common/arguments.h"
#include "host/common/printable_name.h"
#include "host/common/version.h"
#include "images.h"
#include "make_command.h"
#include "pack_file.h"
#include "progress.h"

namespace {

namespace fs = std::filesystem;
using packtool::Bytes;
using packtool::Counted;
using packtool::Thousands;

// Takes one command line from argv to an exit status: Parse looks the command up in the Commands
// table, fills an Args and checks it, then main calls that row's run function with it. Parse and
// its checks share a convention in which -1 means go on and 0 or more is the exit status to stop
// with. list, verify, extract and build walk a pack's records with a PackReader, picture, anim and
// fli go through Settings and ConvertAndWrite, and make hands its request on. Outputs are opened
// as an OutputFile and appear under their name by Commit, which comes after the writing and any
// verifying.
constexpr int ExitOk = 0;
constexpr int ExitProblem = 1;
// For a command line that cannot be carried out as written, including an output that is also an
// input. ExitProblem is for what goes wrong, or is found wrong, once the command is at work.
constexpr int ExitUsage = 2;

// PNG frames a converter takes: a blob of 510,000 bytes holds no more than
// this of any but nearly still frames.
constexpr size_t MaxFrames = 2000;
constexpr uint64_t MaxRecordLength = 0xFFFFFFFFu;  // the record's 4 length bytes

// Declared ahead because the two types refer to each other: Command holds a function taking Args,
// and Args points to the Command chosen.
struct Args;

// The options of the commands, each taken by some of them.
enum PackArgument : uint8_t {
  // The value serves twice, as the row in PackArgumentTable and as the bit number in Takes. A new
  // option therefore needs its row at the same place in the table, and there is room for 32 of
  // them in the uint32_t mask.
  PackArgumentForce,
  PackArgumentAll,
  PackArgumentOverwrite,
  PackArgumentHires,
  PackArgumentDither,
  PackArgumentStretch,
  PackArgumentFps,
  PackArgumentSpeed,
  PackArgumentEntry,
  PackArgumentFit,
  PackArgumentStart,
  PackArgumentLength,
  PackArgumentBase,
  PackArgumentPlan,
};

// In the order of PackArgument.
constexpr host::ArgumentOption PackArgumentTable[] = {
    {"--force", nullptr, false},  {"--all", nullptr, false},     {"--overwrite", nullptr, false},
    {"--hires", nullptr, false},  {"--dither", nullptr, false},  {"--stretch", nullptr, false},
    {"--fps", nullptr, true},     {"--speed", nullptr, true},
    {"--entry", nullptr, true},   {"--fit", nullptr, false},     {"--start", nullptr, true},
    {"--length", nullptr, true},
    {"--base", nullptr, true},    {"--plan", nullptr, false},
};
// This compares counts alone, 14 rows against 13 + 1, so PackArgumentPlan has to stay the last
// enumerator. Two rows swapped by mistake would still compile and give each option the other's
// meaning.
static_assert(std::size(PackArgumentTable) == PackArgumentPlan + 1);

// Turns an option into its bit of Command::options: PackArgumentOverwrite is 2, so its bit is 1 <<
// 2 = 4.
constexpr uint32_t Takes(PackArgument argument) { return 1u << argument; }
// What picture, anim and fli have in common. The options that belong to one of them, --hires,
// --fps and --speed, are added in that command's row.
constexpr uint32_t ConverterOptions = Takes(PackArgumentDither) | Takes(PackArgumentStretch) |
                                     Takes(PackArgumentOverwrite) | Takes(PackArgumentEntry) |
                                     Takes(PackArgumentFit) | Takes(PackArgumentStart) | Takes(PackArgumentLength);

// One row of the Commands table. Usage and CommandUsage print the program's name before synopsis,
// so it starts with the command's own name, and CommandUsage adds no line end after help, so that
// text brings its own.
struct Command {
  const char* name;
  const char* synopsis;
  const char* help;
  int (*run)(const Args&);
  uint32_t options;  // Takes() of each option it takes
};

// The parsed command line, filled by Parse and read by the run functions. command stays null until
// the name is found in the table, which main's exception handlers have to allow for; files keeps
// the plain arguments in the order given.
struct Args {
  const Command* command = nullptr;
  std::vector<std::string> files;
  bool force = false, hires = false, dither = false, stretch = false, overwrite = false, all = false;
  // -1 means not given. TakeOption accepts nothing below 1 for these two, and CheckCommandLine
  // tests for a negative value to see whether a rate is still needed.
  long fps = -1, speed = -1;
  // Here 0 is a real script entry, so -1 and not 0 has to stand for no entry.
  long entry = -1;
  bool fit = false;
  // 0 is both the default and a value the user may give, so the two cannot be told apart later on.
  double start = 0, length = 0;
  std::string base;
  bool plan = false;
};

const char* const Program = "tessaloc-pack";

// The whole text goes through PrintableName, so callers may put file names into it just as the
// user or the file system spells them. The progress display is cleared first to keep the message
// from running into it.
void Error(const std::string& text) {
  packtool::ProgressClear();
  std::fprintf(stderr, "%s: %s\n", Program, host::PrintableName(text).c_str());
}

// The name is lowered for the comparison but the ending is not, so endings must be passed in lower
// case: "A.PNG" matches ".png", while an ending of ".PNG" would match nothing. The size test comes
// first because a longer ending would put the start of the comparison before the name's beginning.
bool EndsWith(const std::string& name, const std::string& ending) {
  if (name.size() < ending.size()) return false;
  // std::tolower is undefined for negative values other than EOF, which a plain char from a UTF-8
  // name can be, hence the cast.
  return std::equal(ending.begin(), ending.end(), name.end() - static_cast<long>(ending.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Prints the reason itself, so a caller that gets false has only to return ExitProblem.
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
  // With nothing found at that name there is nothing to replace, and the tests below do not apply.
  if (!packtool::FindFile(out, id, regular, folder)) return -1;
  // The inputs are compared first and without regard to replace, so --overwrite does not let a
  // command write over its own source.
  for (const std::string& in : inputs) {
    packtool::FileId inId;
    bool inRegular, inFolder;
    // Files are compared by identity and not by spelling, so "a.iff" and "./a.iff" count as one.
    // When the spellings differ, the message names the input too, since the user may not see the
    // clash.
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
  // Asked last, so that a folder or a device at that name is refused even with --overwrite.
  if (!replace) {
    Error(out + " exists: not replaced (--overwrite replaces it)");
    return ExitProblem;
  }
  return -1;
}

// The chain stops at the first step that fails and error holds that step's message, so Commit is
// reached only after every byte was written. replace goes to Commit as well as to CheckOutput,
// because a file may have appeared at the name while the blob was being made.
bool WriteWhole(const std::string& path, const Bytes& bytes, bool replace) {
  packtool::OutputFile out;
  std::string error;
  if (out.Create(path, error) && out.Write(bytes.data(), bytes.size(), error) && out.Commit(replace, error))
    return true;
  Error(error);
  return false;
}

// Returns an empty string unless the first record runs past the file's end or the show's limit, as
// happens when some other file is read as a pack. An IFF file begins with "FORM", and those four
// bytes taken as a length, low byte first, give 1,297,239,878.
std::string NotAPackLine(packtool::PackReader& reader, const std::string& path, const packtool::PackRecord& first) {
  if (!first.Cut() && !first.TooLong()) return "";
  std::string looks = packtool::RecogniseFile(reader.Head(1084));
  if (looks.empty()) return "";
  return path + ": not a pack: the first record would be " + Counted(first.blobLength, "byte", "bytes") +
         "; this looks like " + looks;
}

// Walks the records once and prints a row for each while keeping the first for NotAPackLine, then
// adds rows for script entries left without a record. The exit status reflects cut or overlong
// records, an early stop and read errors; missing records are shown but do not change it.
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
    // The file ended inside the four length bytes, so there is no length to show and no blob to
    // look at. This has to be asked before loaded.
    if (r.lengthCut) {
      kind = "cut short inside its length";
      length.assign(1, '-');
    } else if (!r.loaded) {
      kind = "too long for the show: not read, nor anything behind it";
    } else {
      // A cut blob gets here as well, and its kind is read from the bytes that are there.
      kind = packtool::DescribeKind(packtool::ReadBlobInfo(blob.data(), static_cast<uint32_t>(blob.size())));
      if (r.Cut()) kind += ", cut short: " + Counted(r.present, "byte", "bytes") + " in the file";
    }
    problem |= r.Cut() || r.TooLong();
    std::printf("%6u %10llu %8s  %-47s %s\n", r.index, static_cast<unsigned long long>(r.offset), length.c_str(),
                kind.c_str(), entry.c_str());
    // One more Next, without fetching a blob, tells whether anything lies behind the limit. A file
    // of exactly MaxRecordsWalked records ends here without being reported as stopped; otherwise
    // more.offset gives the start of what is left out.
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
  // Next returns false at the end of the pack and on a failed read alike, so the loop's end alone
  // does not mean that the whole file was seen.
  if (!reader.ReadError().empty()) {
    Error(path + ": " + reader.ReadError());
    return ExitProblem;
  }
  // listed is also the index of the first entry without a record: with 19 entries and 17 records,
  // rows for entries 17 and 18 follow.
  for (size_t i = listed; i < consumers.size(); ++i)
    std::printf("%6s %10s %8s  %-47s %s\n", "-", "-", "-", "missing", packtool::DescribeEntry(consumers[i]).c_str());
  if (listed > 0) {
    std::string line = NotAPackLine(reader, path, first);
    if (!line.empty()) std::printf("%s\n", line.c_str());
  }
  return problem || stopped ? ExitProblem : ExitOk;
}

// The problems are this command's result and go to standard output, whereas BuildCommand sends the
// same lines to standard error.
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

// The index is padded with zeros to at least digits places, so record 7 with two digits starts
// "07-". ExtractCommand calls this in its name check and again when writing, and must pass the
// same digits both times or the check would cover other names.
std::string ExtractName(const packtool::PackRecord& r, const Bytes& blob, int digits) {
  packtool::BlobInfo info = packtool::ReadBlobInfo(blob.data(), static_cast<uint32_t>(blob.size()));
  char name[64];
  std::snprintf(name, sizeof name, "%0*u-%s%s", digits, r.index, packtool::KindFileStem(info),
                packtool::KindFileExtension(info));
  return name;
}

// Goes through the pack three times, each with a fresh PackReader on the same open file: to count
// the records, to check the names they would get, and to write them. Splitting check and write is
// what lets a name already taken stop the command before the first file exists.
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
      // Seeing one record beyond the show's is enough to know that more follow. That is remembered
      // and reported at the end, after the wanted records are written.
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
    // Stops quietly at a record that is cut or was not loaded, since no file will be written for
    // it. The last walk meets the same record and says why.
    for (uint64_t i = 0; i < count && walk.Next(r, &blob) && r.loaded && !r.Cut(); ++i) {
      fs::path out = dir / ExtractName(r, blob, digits);
      packtool::FileId id;
      bool regular = false, folder = false;
      // Asked before overwrite is looked at, since replacing the pack with one of its own blobs is
      // refused whatever the options.
      if (packtool::FindFile(out.string(), id, regular, folder) && id == file.Id()) {
        Error("extract: the output " + out.string() + " is also the input" +
              (out.string() == path ? "" : " (" + path + ")") + ": not written over it");
        return ExitUsage;
      }
      // symlink_status looks at the link itself, so a link whose target is gone still counts as a
      // name that is taken.
      if (args.overwrite || !fs::exists(fs::symlink_status(out, ec))) continue;
      // Ten names are printed at most but all are counted: with 25 files in the way the user sees
      // ten lines and then the total of 25.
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
    // Tested before Cut, so a record that is both is reported as too long. Such a record has no
    // blob loaded, and ExtractName must not be reached with it.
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
    // Each file is committed on its own, so those written before a failure stay in the folder.
    if (!WriteWhole(out.string(), blob, args.overwrite)) return ExitProblem;
    std::printf("%s\n", out.string().c_str());
  }
  if (!walk.ReadError().empty()) {
    Error(path + ": " + walk.ReadError());
    return ExitProblem;
  }
  // Not set with --all. The files the show reads have been written by now; the exit status still
  // tells a script that the pack was not taken out whole.
  if (more) {
    Error(path + ": more records follow record " + std::to_string(shown - 1) +
          ", which the show never reads: not extracted (--all extracts every record)");
    status = ExitProblem;
  }
  return status;
}

// Opens and checks the inputs, copies them behind their lengths into an uncommitted output, and
// has VerifyPack read that output back. Commit follows only when there are no problems or --force
// was given, so a refused build leaves the old pack at OUT in place.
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
  // The files stay open from the size check to the copy, and a missing or oversized blob is found
  // before any output is created.
  std::vector<packtool::InputFile> files(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!OpenOrSay(inputs[i], files[i])) return ExitProblem;
    // The size is narrowed to 32 bits further down. A file of 4,294,967,296 bytes would get the
    // length 0 there and go in as an empty record.
    if (files[i].Size() > MaxRecordLength) {
      Error(inputs[i] + ": " + Counted(files[i].Size(), "byte", "bytes") + ", too large for a record");
      return ExitProblem;
    }
  }
  // replace is true because build has no --overwrite and replaces OUT by design. The tests for
  // inputs, folders and other non-regular files still count.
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
    // The length goes out low byte first whatever the machine's own order: 258 is written as 2, 1,
    // 0, 0.
    uint8_t head[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    if (!pack.Write(head, 4, error)) {
      Error(error);
      return ExitProblem;
    }
    // An empty blob skips this loop and leaves a record of its four length bytes alone. One of
    // 100,000 bytes is copied as 65,536 and then 34,464.
    for (uint64_t left = length; left > 0;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
      if (!f.Read(buffer.data(), n, error) || !pack.Write(buffer.data(), n, error)) {
        Error(error);
        return ExitProblem;
      }
      left -= n;
    }
    // Summed in 64 bits, as several blobs together may pass what 32 bits hold. Three blobs of
    // 1,000 bytes make 3,012.
    total += 4 + uint64_t{length};
  }
  // Reads through the output's own descriptor, before Commit, so the check sees the bytes that
  // were written and not the inputs. total must match them exactly, as it is the size the reader
  // goes by.
  packtool::PackReader reader(pack.Fd(), total);
  std::vector<std::string> problems = packtool::VerifyPack(reader, out);
  for (const std::string& line : problems) std::fprintf(stderr, "%s\n", host::PrintableName(line).c_str());
  // With --force the problems have still been printed above; the option changes only whether they
  // stop the build.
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

// The converters' settings from the command line.
packtool::ConvertSettings Settings(const Args& args, packtool::ConvertKind kind,
                                   const std::vector<std::string>& inputs, const std::string& out) {
  packtool::ConvertSettings settings;
  settings.kind = kind;
  settings.inputs = inputs;
  settings.entry = static_cast<int>(args.entry);
  settings.dither = args.dither;
  settings.stretch = args.stretch;
  settings.fit = args.fit;
  settings.startSeconds = args.start;
  settings.lengthSeconds = args.length;
  // The converter is given 0 where no rate was set, while entry above is passed on with its -1.
  // ParseNumber lets no 0 through for either rate, so 0 cannot be mistaken for a user's value.
  settings.fps = std::max(0L, args.fps);
  settings.speed = std::max(0L, args.speed);
  settings.name = out;
  return settings;
}

// Converts and writes the blob; false, having said why, when it fails.
bool ConvertAndWrite(const packtool::ConvertSettings& settings, const std::string& out, bool replace,
                     packtool::ConvertOutcome& outcome) {
  std::string error;
  // The result is kept and tested further down, so that the notes gathered by a failed conversion
  // are still shown ahead of its error.
  const bool made = packtool::Convert(settings, outcome, error);
  packtool::ProgressClear();
  for (const std::string& note : outcome.notes)
    std::fprintf(stderr, "%s: %s\n", Program, host::PrintableName(note).c_str());
  if (!made) {
    Error(error);
    return false;
  }
  if (!WriteWhole(out, outcome.blob, replace)) return false;
  if (!outcome.summary.empty()) std::printf("%s\n", host::PrintableName(outcome.summary).c_str());
  return true;
}

int PictureCommand(const Args& args) {
  const std::string& in = args.files[0];
  const std::string& out = args.files[1];
  // Comes before the conversion, so a name already taken is reported at once and not after the
  // work is done.
  if (int status = CheckOutput("picture", out, {in}, args.overwrite); status >= 0) return status;
  packtool::ConvertOutcome outcome;
  const auto kind = args.hires ? packtool::ConvertKind::HiresPicture : packtool::ConvertKind::Picture;
  if (!ConvertAndWrite(Settings(args, kind, {in}, out), out, args.overwrite, outcome)) return ExitProblem;
  std::printf("%s: %ux%u picture, %u colours, %s\n", out.c_str(), args.hires ? 640 : 320, args.hires ? 480 : 200,
              outcome.colours, Counted(outcome.blob.size(), "byte", "bytes").c_str());
  return ExitOk;
}

int AnimCommand(const Args& args) {
  // CheckCommandLine has made sure of at least two files, so there is a last one to split off as
  // the output and at least one input before it.
  std::vector<std::string> inputs(args.files.begin(), args.files.end() - 1);
  const std::string& out = args.files.back();
  if (int status = CheckOutput("anim", out, inputs, args.overwrite); status >= 0) return status;
  packtool::ConvertOutcome outcome;
  if (!ConvertAndWrite(Settings(args, packtool::ConvertKind::Anim, inputs, out), out, args.overwrite, outcome))
    return ExitProblem;
  std::printf("%s: %s of 320x200, %u colours, %s; the show plays it at the rate of its entry "
              "(17 fps for entries 6 to 10, 35 for 12 and 14)\n",
              out.c_str(), Counted(outcome.frames, "frame", "frames").c_str(), outcome.colours,
              Counted(outcome.blob.size(), "byte", "bytes").c_str());
  return ExitOk;
}

int FliCommand(const Args& args) {
  std::vector<std::string> inputs(args.files.begin(), args.files.end() - 1);
  const std::string& out = args.files.back();
  if (int status = CheckOutput("fli", out, inputs, args.overwrite); status >= 0) return status;
  packtool::ConvertOutcome outcome;
  if (!ConvertAndWrite(Settings(args, packtool::ConvertKind::Fli, inputs, out), out, args.overwrite, outcome))
    return ExitProblem;
  // The speed printed is the one the conversion settled on and not args.speed, which is still -1
  // when the user left it out.
  std::printf("%s: %s of 320x200, %u colours, speed %u, %s\n", out.c_str(),
              Counted(outcome.frames, "frame", "frames").c_str(), outcome.colours, unsigned{outcome.speed},
              Counted(outcome.blob.size(), "byte", "bytes").c_str());
  return ExitOk;
}

// There is no CheckOutput here, as OUT is a folder; overwrite is passed on with the request
// instead. An empty base means that no --base was given.
int MakeCommand(const Args& args) {
  packtool::MakeRequest request;
  request.folder = args.files[0];
  request.out = args.files[1];
  request.base = args.base;
  request.overwrite = args.overwrite;
  request.plan = args.plan;
  return packtool::Make(request);
}

// Usage lists the rows in this order. A new command also needs its file count in CheckCommandLine,
// which lets any number through for a name it does not list, while the run functions index files
// without asking.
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
    {"picture", "picture [--hires] [--entry E] [OPTION]... IN OUT.iff",
     "Converts a picture to a 320x200 PBM picture with 256 colours, or with --hires\n"
     "to a 640x480 ILBM picture with 4 colours. IN is a PNG, or anything ffmpeg\n"
     "reads (JPEG, BMP, GIF, WebP; of a clip, its frame at --start S seconds).\n"
     "Other sizes (up to 8192x8192) are scaled to fit, keeping their proportions on\n"
     "the 4:3 screen (--stretch fills it). --entry E: the script entry it is for.\n"
     "Options: --start S, --dither, --stretch, --overwrite (OUT must not exist\n"
     "without it).\n",
     PictureCommand, ConverterOptions | Takes(PackArgumentHires)},
    {"anim", "anim --entry E | --fps N [OPTION]... IN... OUT.anim",
     "Converts PNG frames (at most 2,000), or one clip or picture ffmpeg reads (GIF,\n"
     "MP4, WebM, FLI...), to a 320x200 IFF ANIM with 16 colours. --entry E: the\n"
     "script entry it is for; a clip's frames are taken at the times the entry\n"
     "shows them, for its length. --fps N (1 to 60) without an entry: the rate\n"
     "other players use. --start S and --length L (seconds) pick a part of a clip.\n"
     "--fit: an animation over 510,000 bytes goes without dithering, then is cut\n"
     "to a shorter part, at the same speed, rather than refused. Options: --start S,\n"
     "--length L, --fit, --dither, --stretch, --overwrite (OUT must not exist\n"
     "without it).\n",
     AnimCommand, ConverterOptions | Takes(PackArgumentFps)},
    {"fli", "fli --entry E | --speed N [OPTION]... IN... OUT.fli",
     "Converts PNG frames (at most 2,000), or one clip or picture ffmpeg reads, to a\n"
     "320x200 FLI with 256 colours, one frame every N (1 to 65535) show-timer ticks\n"
     "(70 a second); without --speed, a clip's own rate. --entry E: the script entry\n"
     "it is for, shown for its length. Options as for anim; --fit tries fewer\n"
     "colours too.\n",
     FliCommand, ConverterOptions | Takes(PackArgumentSpeed)},
    {"make", "make [--base PACK] [--overwrite] [--plan] FOLDER OUT",
     "Makes a whole show in the folder OUT (VELTRA.DAT, MURANE.MOD and a contact\n"
     "sheet, sheet.png) from FOLDER's files named by record: 00-title.jpg,\n"
     "06-walk.gif, 11-clip.mp4, 16-map.png, and a module (.mod). Each is converted\n"
     "for its script entry and fitted to 510,000 bytes; a blob its entry plays is\n"
     "taken as it is. Missing records (and the module) come from the default show,\n"
     "or from PACK. The show is verified and played once before anything is\n"
     "written; a make that fails writes nothing. A show in OUT is replaced only\n"
     "with --overwrite. --plan says what would be done, converting nothing.\n",
     MakeCommand, Takes(PackArgumentBase) | Takes(PackArgumentOverwrite) | Takes(PackArgumentPlan)},
};

// The stream is the caller's choice: standard output when help was asked for, standard error after
// a mistake.
void Usage(FILE* out) {
  std::fprintf(out, "usage: %s COMMAND ARGS...   (%s COMMAND --help for more)\n", Program, Program);
  for (const Command& c : Commands) std::fprintf(out, "  %s %s\n", Program, c.synopsis);
  std::fprintf(out, "  %s -h | --help | -V | --version\n", Program);
}

void CommandUsage(FILE* out, const Command& c) { std::fprintf(out, "usage: %s %s\n%s", Program, c.synopsis, c.help); }

// A whole number from low to high, in digits alone.
bool ParseNumber(const char* text, long low, long high, long& value) {
  // strtol alone would accept leading spaces, a sign and trailing text; this refuses " 5", "+5"
  // and "5x" as well as an empty string.
  if (*text == '\0' || std::strspn(text, "0123456789") != std::strlen(text)) return false;
  // strtol sets errno when the number does not fit but does not clear it on success, so an old
  // error would otherwise be taken for its own. value is written only on success, which leaves the
  // caller's default alone.
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  if (errno != 0 || v < low || v > high) return false;
  value = v;
  return true;
}

// Seconds, from 0 to a day, in digits and at most one point.
bool ParseSeconds(const char* text, double& value) {
  // The first and the last point must be the same one, or both absent. So "2.5", ".5" and "5."
  // pass, while "1.2.3", "-1", "1e3" and a lone "." do not.
  if (*text == '\0' || std::strspn(text, "0123456789.") != std::strlen(text) || std::strchr(text, '.') != std::strrchr(text, '.') ||
      std::strcmp(text, ".") == 0)
    return false;
  double v = std::strtod(text, nullptr);
  // Digits too many for a double come back as infinity and fail the upper bound.
  if (!(v >= 0 && v <= 86400)) return false;
  value = v;
  return true;
}

// The command's options, and for each its PackArgument.
void CommandOptions(const Command& command, std::vector<host::ArgumentOption>& table,
                    std::vector<PackArgument>& meaning) {
  // The two lists grow together, so a position in table is the same position in meaning. For
  // extract that gives 0 for --all and 1 for --overwrite, though their enum values are 1 and 2.
  // Options the command does not take are left out, so the reader is not told of them.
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
    case PackArgumentEntry:
      if (ParseNumber(value.c_str(), 0, 255, args.entry)) return true;
      error = "--entry needs the number of a script entry, as tessaloc-pack list shows them";
      return false;
    case PackArgumentFit: args.fit = true; return true;
    case PackArgumentStart:
    case PackArgumentLength:
      // Both options take the same form; option picks the field that is filled and the name used
      // in the message.
      if (ParseSeconds(value.c_str(), option == PackArgumentStart ? args.start : args.length)) return true;
      error = std::string(option == PackArgumentStart ? "--start" : "--length") +
              " needs seconds, a number from 0 to 86400 such as 2.5";
      return false;
    case PackArgumentBase:
      // An empty name would look to MakeCommand as if --base had not been given, and the default
      // show would be used without a word.
      if (value.empty()) {
        error = "--base needs a pack, the records missing from FOLDER come from it";
        return false;
      }
      args.base = value;
      return true;
    case PackArgumentPlan: args.plan = true; return true;
  }
  return true;
}

// The first argument when it is no command: help, the version, or a usage
// error. The exit status.
int ProgramOption(const std::string& first) {
  // The reader gets this one argument and an empty option table, so it can know no option of any
  // command.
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
  if (name == "extract" || name == "picture" || name == "make") fits = n == 2;
  if (name == "build" || name == "anim" || name == "fli") fits = n >= 2;
  if (!fits) {
    CommandUsage(stderr, *args.command);
    return ExitUsage;
  }
  // PNG frames have no rate of their own; a clip has, and an entry decides.
  bool frames = n > 2;
  // Looks at the inputs and not at the output behind them. Written as i + 1 < n because n - 1
  // would wrap round for n = 0. With "anim walk.gif out.anim" frames stays false, and no --fps is
  // asked for.
  for (size_t i = 0; i + 1 < n; ++i) frames |= EndsWith(args.files[i], ".png");
  if (name == "anim" && args.fps < 0 && args.entry < 0 && frames) return bad("--fps N is needed, 1 to 60");
  if (name == "fli" && args.speed < 0 && args.entry < 0 && frames)
    return bad("--speed N is needed, 1 to 65535 show-timer ticks per frame");
  // n - 1 leaves out the output's name, so 2,000 frames and an output, 2,001 files, still pass.
  // The file count checked above keeps n at 2 or more here.
  if ((name == "anim" || name == "fli") && n - 1 > MaxFrames)
    return bad(Counted(n - 1, "frame", "frames") + ", at most " + Thousands(MaxFrames));
  // Catches a forgotten output name: in "anim a.png b.png" the second picture would be taken for
  // the output.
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
  // A lone "-" and "--" are not treated as options of the program; they go on to the lookup and
  // end as unknown commands.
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
      // Help and version end the parsing at once. The number of files is checked after the loop,
      // so "build --help" works without any.
      case host::ArgumentKindHelp: CommandUsage(stdout, *args.command); return ExitOk;
      case host::ArgumentKindVersion: host::PrintVersion(Program); return ExitOk;
      case host::ArgumentKindPlain: args.files.push_back(argument.value); break;
      case host::ArgumentKindOption:
        // argument.option is a position in the table built for this command, not a PackArgument,
        // so it must go through meaning.
        if (!TakeOption(meaning[argument.option], argument.value, args, error)) return bad(error);
        break;
    }
  }
  return CheckCommandLine(name, args);
}

}  // namespace

int main(int argc, char** argv) {
  // Set up before anything else, so that it is in force by the time a command creates its first
  // output.
  host::RemoveTemporaryOutputsOnSignals();
  // Declared outside the try so that the handlers can name the command. It may still be null
  // there, when Parse threw before finding one.
  Args args;
  int status;
  try {
    status = Parse(argc, argv, args);
    // Parse returns -1 only after it has set command, so the pointer is valid here.
    if (status < 0) status = args.command->run(args);
  } catch (const std::bad_alloc&) {
    Error(std::string(args.command != nullptr ? args.command->name : "") + ": out of memory");
    return ExitProblem;
  } catch (const std::exception& e) {
    Error(std::string(args.command != nullptr ? args.command->name : "") + ": " + e.what());
    return ExitProblem;
  }
  // Standard output is buffered, so a full disk or a closed pipe may show only now. Without this a
  // listing that was lost in part could still end with ExitOk.
  if (std::fflush(stdout) != 0) {
    Error(std::string("standard output: ") + std::strerror(errno));
    return ExitProblem;
  }
  return status;
}
