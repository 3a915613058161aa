// SPDX-License-Identifier: GPL-3.0-or-later
#include "make_command.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "convert.h"
#include "files.h"
#include "host/common/capture_session.h"
#include "host/common/contact_sheet.h"
#include "host/common/png_file.h"
#include "host/common/printable_name.h"
#include "host/common/window_options.h"
#include "pack_file.h"
#include "platform/machine.h"
#include "progress.h"

namespace packtool {

namespace {

namespace fs = std::filesystem;

constexpr int ExitOk = 0;
constexpr int ExitProblem = 1;

constexpr char PackName[] = "VELTRA.DAT";
constexpr char ModuleName[] = "MURANE.MOD";
constexpr char SheetName[] = "sheet.png";
// The most of a module the show's player reads.
constexpr uint64_t MaxModuleBytes = 8u << 20;

// What a converter makes: picture, hires picture, anim or fli.
using MadeKind = decltype(ConvertSettings::kind);

void Say(const std::string& text) {
  ProgressClear();
  std::fprintf(stderr, "tessaloc-pack: make: %s\n", host::PrintableName(text).c_str());
}

bool Fail(const std::string& text) {
  Say(text);
  return false;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const char* KindName(MadeKind kind) {
  switch (kind) {
    case MadeKind::Picture: return "picture";
    case MadeKind::HiresPicture: return "hires picture";
    case MadeKind::Anim: return "anim";
    case MadeKind::Fli: return "fli";
  }
  return "blob";
}

// Whether a blob of this kind, as it is, is what the entry plays.
bool PlaysAsIs(Expect expect, const BlobInfo& info) {
  switch (expect) {
    case ExpectPicture320: return info.kind == BlobKindPbm;
    case ExpectPicture640: return info.kind == BlobKindIlbm;
    case ExpectAnim: return info.kind == BlobKindAnim;
    case ExpectFli: return info.kind == BlobKindFli;
    case ExpectPictureOrAnim: return info.kind == BlobKindPbm || info.kind == BlobKindAnim;
  }
  return false;
}

// Frames and colours of a blob as its own bytes give them.
void BlobCounts(const BlobInfo& info, size_t& frames, uint32_t& colours) {
  frames = info.kind == BlobKindAnim || info.kind == BlobKindFli ? info.frames : 1;
  colours = info.kind == BlobKindFli ? 256 : info.planes > 0 && info.planes <= 8 ? 1u << info.planes : 0;
}

// What the user's folder holds, sorted into records and a module.
struct Folder {
  std::vector<std::vector<std::string>> records;  // names in the folder, by record
  std::vector<std::string> modules;
};

// The record a name begins with: two digits and no third ("06-walk.gif").
bool RecordOfName(const std::string& name, uint32_t& record) {
  if (name.size() < 3 || !std::isdigit(static_cast<unsigned char>(name[0])) ||
      !std::isdigit(static_cast<unsigned char>(name[1])) || std::isdigit(static_cast<unsigned char>(name[2])))
    return false;
  record = static_cast<uint32_t>((name[0] - '0') * 10 + (name[1] - '0'));
  return true;
}

bool ReadFolder(const std::string& path, size_t recordCount, Folder& folder) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    return Fail(path + (fs::exists(fs::symlink_status(path, ec)) ? " is not a folder" : " does not exist") +
                ": make takes a folder of files named by record (00-title.jpg, 06-walk.gif, music.mod)");
  }
  std::vector<std::string> names;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) return Fail(path + ": cannot be read: " + ec.message());
  std::sort(names.begin(), names.end());

  folder.records.assign(recordCount, {});
  const std::string last = recordCount > 0 ? std::to_string(recordCount - 1) : "0";
  for (const std::string& name : names) {
    if (name[0] == '.') continue;  // hidden: the file manager's, not the user's
    const fs::path full = fs::path(path) / name;
    if (!fs::is_regular_file(full, ec)) {
      Say((full).string() + " left out: not a file");
      continue;
    }
    uint32_t record = 0;
    if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".mod") {
      folder.modules.push_back(name);
    } else if (!RecordOfName(name, record)) {
      Say(full.string() + " left out: its name begins with no record number (00 to " + last +
          ", as in 06-walk.gif) and it is no module (.mod)");
    } else if (record >= recordCount) {
      Say(full.string() + " left out: the show reads records 00 to " + last);
    } else {
      folder.records[record].push_back(name);
    }
  }

  bool good = true;
  for (size_t r = 0; r < folder.records.size(); ++r) {
    const std::vector<std::string>& given = folder.records[r];
    if (given.size() < 2) continue;
    std::string list;
    for (size_t i = 0; i < given.size(); ++i)
      list += (i == 0 ? "" : i + 1 == given.size() ? " and " : ", ") + (fs::path(path) / given[i]).string();
    good = Fail("record " + std::to_string(r) + " has " + std::to_string(given.size()) + " files: " + list +
                " (one a record)");
  }
  if (folder.modules.size() > 1) {
    std::string list;
    for (size_t i = 0; i < folder.modules.size(); ++i)
      list += (i == 0 ? "" : i + 1 == folder.modules.size() ? " and " : ", ") +
              (fs::path(path) / folder.modules[i]).string();
    good = Fail("more than one module: " + list + " (a show plays one)");
  }
  return good;
}

// The installed default show (../share/tessaloc/show from the program), or
// the build tree's (show/ beside the program); "" when neither is there.
std::string DefaultShowFolder() {
  const std::string program = host::ProgramFolder();
  if (program.empty()) return "";
  for (const fs::path& candidate : {fs::path(program) / ".." / "share" / "tessaloc" / "show", fs::path(program) / "show"})
    if (host::HoldsShow(candidate.string())) return candidate.lexically_normal().string();
  return "";
}

// The file folder holds under DOS name name, in any case; "" when none.
std::string ShowFile(const std::string& folder, const char* name) {
  std::string hostName;
  int error = 0;
  if (!machine::FindDosName(folder, name, hostName, error)) return "";
  return (fs::path(folder) / hostName).string();
}

bool ReadWhole(const std::string& path, uint64_t limit, const std::string& tooLarge, Bytes& bytes) {
  InputFile file;
  std::string error;
  if (!file.Open(path, error)) return Fail(error);
  if (file.Size() > limit)
    return Fail(path + ": " + Counted(file.Size(), "byte", "bytes") + ", " + tooLarge);
  bytes.resize(static_cast<size_t>(file.Size()));
  if (!file.Read(bytes.data(), bytes.size(), error)) return Fail(error);
  return true;
}

// One record of the show to make.
struct Record {
  Consumer consumer;
  MadeKind kind = MadeKind::Picture;
  uint32_t milliseconds = 0;
  std::string source;  // the user's file; "" when the base gives the record
  bool asIs = false;   // the user's file is a blob the entry plays
  Bytes blob;
  size_t frames = 0;
  uint32_t colours = 0;
  std::string summary;
  std::vector<std::string> notes;
};

// The records the base pack holds, within the blob buffer and whole.
bool ReadBase(const std::string& path, size_t count, std::vector<Bytes>& blobs, std::vector<bool>& held) {
  InputFile file;
  std::string error;
  if (!file.Open(path, error)) return Fail(error);
  PackReader reader(file.Fd(), file.Size());
  blobs.assign(count, {});
  held.assign(count, false);
  PackRecord r;
  Bytes blob;
  while (reader.Next(r, &blob) && r.index < count) {
    if (r.loaded && !r.Cut()) {
      blobs[r.index] = blob;
      held[r.index] = true;
    }
  }
  if (!reader.ReadError().empty()) return Fail(path + ": " + reader.ReadError());
  return true;
}

// The capture's contact sheet, kept in memory until the show is known to play.
class SheetInMemory : public host::RgbPictureOutput {
 public:
  bool Open() override { return true; }
  void Frame(const machine::VgaFrame& frame) override { sheet.Frame(frame); }

  host::ContactSheet sheet;
};

// The show played once on the virtual clock, its text and the machine's
// lines kept rather than shown.
class TrialRun : public host::CaptureSession {
 public:
  using host::CaptureSession::CaptureSession;

  void Teletype(char ch) override { text += ch; }
  void Report(const machine::Diagnostic& message) override {
    const std::lock_guard<std::mutex> hold(lock);
    if (message.severity != machine::Severity::Note) troubles.emplace_back(message.text);
  }

  std::string text;
  std::mutex lock;
  std::vector<std::string> troubles;
};

// A folder of this run's, removed with what is in it.
struct Scratch {
  std::string path;
  ~Scratch() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// SIGINT, SIGTERM and SIGHUP held back while the show is staged and
// written, so that none ends the run half way; one that came meanwhile is
// taken when the hold ends.
class SignalHold {
 public:
  SignalHold() {
    sigemptyset(&held_);
    sigaddset(&held_, SIGINT);
    sigaddset(&held_, SIGTERM);
    sigaddset(&held_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &held_, &before_);
  }
  ~SignalHold() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  bool Pending() const {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
           sigismember(&pending, SIGHUP) == 1;
  }

 private:
  sigset_t held_, before_;
};

bool StageFile(const std::string& path, const Bytes& bytes) {
  OutputFile out;
  std::string error;
  if (out.Create(path, error) && out.Write(bytes.data(), bytes.size(), error) && out.Commit(false, error, false))
    return true;
  return Fail(error);
}

// A line of the show's about its files, in the names the user gave them:
// "MURANE.MOD: ..." of the module, "VELTRA.DAT record 7 (...)" of a record.
std::string InUserNames(const std::string& line, const std::string& module, const std::vector<std::string>& sources) {
  const std::string moduleStart = std::string(ModuleName) + ":";
  if (line.compare(0, moduleStart.size(), moduleStart) == 0) return module + line.substr(sizeof ModuleName - 1);
  const std::string recordStart = std::string(PackName) + " record ";
  if (line.compare(0, recordStart.size(), recordStart) != 0) return line;
  const size_t record = std::strtoul(line.c_str() + recordStart.size(), nullptr, 10);
  if (record >= sources.size()) return line;
  return line + (sources[record].empty() ? " (a record of the base)" : " (made from " + sources[record] + ")");
}

// Plays the show in folder once: false, with every line the machine said,
// when it does not play to its end; sheet then holds a picture of every entry.
bool PlayOnce(const std::string& folder, const std::vector<std::string>& files, const std::string& module,
              const std::vector<std::string>& sources, host::RgbImage& sheet, uint32_t& pictures) {
  machine::Config config;
  config.clock = machine::ClockMode::Virtual;
  config.soundCard = machine::SoundCard::Installed;
  config.directory = folder;
  host::CaptureSettings settings;
  settings.inputs = files;
  std::vector<std::unique_ptr<host::CaptureOutput>> outputs;
  auto keeper = std::make_unique<SheetInMemory>();
  SheetInMemory& kept = *keeper;
  outputs.push_back(std::move(keeper));
  TrialRun run(settings, std::move(outputs));
  const host::CaptureOutcome outcome = run.Run(config);
  for (const std::string& line : run.troubles) Say("the show said: " + InUserNames(line, module, sources));
  if (outcome.ending != host::CaptureEnding::Complete || outcome.failed || outcome.showStatus != 0)
    return Fail("the show did not play to its end (exit status " + std::to_string(outcome.showStatus) + ")");
  if (!run.troubles.empty()) return Fail("the show does not play as made: the lines above say why");
  sheet = kept.sheet.Compose();
  pictures = kept.sheet.Count();
  return true;
}

std::string Join(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

// The name a show file takes in out: the one already there in any case, so
// that DOS finds the new one, else the show's own.
std::string OutName(const std::string& out, const char* name) {
  std::string there = ShowFile(out, name);
  return there.empty() ? Join(out, name) : there;
}

// Folders from out upwards that are not there yet, innermost first.
std::vector<std::string> MissingFolders(const std::string& out) {
  std::vector<std::string> missing;
  std::error_code ec;
  for (fs::path p = fs::absolute(out, ec).lexically_normal(); !p.empty() && !fs::exists(fs::symlink_status(p, ec));
       p = p.parent_path()) {
    missing.push_back(p.string());
    if (p == p.parent_path()) break;
  }
  return missing;
}

void RemoveEmptyFolders(const std::vector<std::string>& made) {
  std::error_code ec;
  for (const std::string& folder : made) fs::remove(folder, ec);  // only an empty one goes
}

// One make, step by step; each step says what went wrong and returns false.
class Maker {
 public:
  explicit Maker(const MakeRequest& request) : request_(request), consumers_(ScriptConsumers()) {}

  int Run() {
    // Everything that would refuse the show is found before any conversion.
    if (!CheckOut() || !ReadFolder(request_.folder, consumers_.size(), folder_) || !ChooseRecords() ||
        !ChooseModule() || !FillFromBase() || !TakeBlobsAsIs())
      return ExitProblem;
    if (request_.plan) {
      PrintPlan();
      return ExitOk;
    }
    Bytes module;
    if (!ReadWhole(module_, MaxModuleBytes, "more than the show's player reads of a module", module) ||
        !ConvertRecords())
      return Refused();
    const Bytes pack = PackOfRecords();
    // Staged and played away from the user's folders, then written whole;
    // a stop signal waits until either is done.
    SignalHold hold;
    Scratch scratch;
    host::RgbImage sheet;
    uint32_t pictures = 0;
    if (!TryShow(scratch, pack, module, sheet, pictures)) return Refused();
    if (hold.Pending()) return ExitProblem;  // the signal ends the run when the hold does
    if (!WriteShow(pack, module, sheet)) return Refused();
    std::printf("%s: %s, %s, as the built-in script plays them\n", packPath_.c_str(),
                Counted(consumers_.size(), "record", "records").c_str(), Counted(pack.size(), "byte", "bytes").c_str());
    std::printf("%s: from %s%s\n", modulePath_.c_str(), module_.c_str(),
                moduleFrom_.empty() ? "" : (" (" + moduleFrom_ + ": " + request_.folder + " holds no .mod)").c_str());
    std::printf("%s: %s of the show's entries\n", sheetPath_.c_str(), Counted(pictures, "picture", "pictures").c_str());
    return ExitOk;
  }

 private:
  static int Refused() {
    Say("nothing written");
    return ExitProblem;
  }

  // OUT is a folder or not there yet, and holds no show unless it may be replaced.
  bool CheckOut() {
    const std::string& out = request_.out;
    if (machine::SameDosName(fs::path(out).filename().string(), PackName))
      return Fail(out + " names the pack, not the show's folder: make writes " + PackName + ", " + ModuleName +
                  " and " + SheetName + " into the folder it is given");
    std::error_code ec;
    const fs::file_status status = fs::status(out, ec);
    if (fs::exists(status) && !fs::is_directory(status))
      return Fail(out + " is not a folder: make writes a show's folder (" + PackName + ", " + ModuleName + ", " +
                  SheetName + ")");
    for (const char* name : {PackName, ModuleName}) {
      std::string there = ShowFile(out, name);
      if (!there.empty()) taken_.push_back(there);
    }
    if (fs::exists(fs::symlink_status(Join(out, SheetName), ec))) taken_.push_back(Join(out, SheetName));
    if (taken_.empty() || request_.overwrite) return true;
    std::string list;
    for (size_t i = 0; i < taken_.size(); ++i) list += (i == 0 ? "" : ", ") + taken_[i];
    return Fail(out + " holds a show already (" + list + "): not replaced (--overwrite replaces it)");
  }

  bool ChooseRecords() {
    records_.resize(consumers_.size());
    for (size_t r = 0; r < records_.size(); ++r) {
      Record& record = records_[r];
      record.consumer = consumers_[r];
      if (!EntryBlob(static_cast<int>(record.consumer.entry), record.kind, record.milliseconds))
        return Fail("entry " + std::to_string(record.consumer.entry) + " of the script takes no blob this tool makes");
      if (!folder_.records[r].empty()) record.source = Join(request_.folder, folder_.records[r][0]);
    }
    return true;
  }

  // The folder's module, else the one beside the base pack, else the default show's.
  bool ChooseModule() {
    if (!folder_.modules.empty()) {
      module_ = Join(request_.folder, folder_.modules[0]);
      return true;
    }
    if (!request_.base.empty()) {
      std::string baseFolder = fs::path(request_.base).parent_path().string();
      module_ = ShowFile(baseFolder.empty() ? "." : baseFolder, ModuleName);
      moduleFrom_ = "the base's module";
    }
    if (module_.empty() && !DefaultShow().empty()) {
      module_ = ShowFile(DefaultShow(), ModuleName);
      moduleFrom_ = "the default show's module";
    }
    if (module_.empty())
      return Fail(request_.folder + " holds no module (.mod), and there is no default show to take one from");
    return true;
  }

  // The records the folder lacks, from the base pack.
  bool FillFromBase() {
    bool gaps = false;
    for (const Record& record : records_) gaps |= record.source.empty();
    if (!gaps) return true;
    std::string base = request_.base;
    if (base.empty() && !DefaultShow().empty()) base = ShowFile(DefaultShow(), PackName);
    if (base.empty())
      return Fail("records are missing from " + request_.folder +
                  ", and there is no default show to take them from (--base PACK gives them)");
    std::vector<Bytes> blobs;
    std::vector<bool> held;
    if (!ReadBase(base, records_.size(), blobs, held)) return false;
    bool good = true;
    for (size_t r = 0; r < records_.size(); ++r) {
      Record& record = records_[r];
      if (!record.source.empty()) continue;
      if (!held[r]) {
        good = Fail("record " + std::to_string(r) + " is not in " + request_.folder + ", nor whole in " + base);
        continue;
      }
      record.blob = std::move(blobs[r]);
      const BlobInfo info = ReadBlobInfo(record.blob.data(), static_cast<uint32_t>(record.blob.size()));
      BlobCounts(info, record.frames, record.colours);
      record.summary = DescribeKind(info);
    }
    return good;
  }

  // The user's files that already are blobs their entry plays go in as they are.
  bool TakeBlobsAsIs() {
    for (Record& record : records_) {
      if (record.source.empty()) continue;
      InputFile file;
      std::string error;
      if (!file.Open(record.source, error)) return Fail(error);
      uint8_t head[16] = {};
      if (file.Size() > MaxBlobLength || file.Size() < sizeof head || !file.Read(head, sizeof head, error)) continue;
      if (!PlaysAsIs(record.consumer.expect, ReadBlobInfo(head, sizeof head))) continue;
      if (!ReadWhole(record.source, MaxBlobLength, "more than a blob holds", record.blob)) return false;
      const BlobInfo info = ReadBlobInfo(record.blob.data(), static_cast<uint32_t>(record.blob.size()));
      record.asIs = true;
      BlobCounts(info, record.frames, record.colours);
      record.summary = "taken as it is: " + DescribeKind(info);
    }
    return true;
  }

  // Where the records the folder lacks come from, as the report names it.
  std::string BaseName() const { return request_.base.empty() ? "(default show)" : "(base)"; }

  void PrintPlan() const {
    std::printf("%s from %s (a plan: nothing is converted or written)\n", request_.out.c_str(),
                request_.folder.c_str());
    std::printf("%-6s  %-28s  %-46s  %s\n", "record", "source", "as", "consumed by");
    for (size_t r = 0; r < records_.size(); ++r) {
      const Record& record = records_[r];
      const std::string source =
          record.source.empty() ? (request_.base.empty() ? "from the default show" : "from the base")
                                : fs::path(record.source).filename().string();
      const std::string as = record.source.empty() ? record.summary
                             : record.asIs         ? "as it is"
                                                   : std::string("converted: ") + KindName(record.kind);
      std::printf("%6zu  %-28s  %-46s  %s\n", r, source.c_str(), as.c_str(), DescribeEntry(record.consumer).c_str());
    }
    std::printf("%s: %s%s\n", Join(request_.out, ModuleName).c_str(), module_.c_str(),
                moduleFrom_.empty() ? "" : (" (" + moduleFrom_ + ")").c_str());
    std::printf("%s: the contact sheet, one picture per entry\n", Join(request_.out, SheetName).c_str());
    if (!taken_.empty()) std::printf("%s: the show there is replaced\n", request_.out.c_str());
  }

  // Each of the user's files converted for its entry and fitted to the blob
  // buffer; one line a record. Every file is tried, so that all that fail are said.
  bool ConvertRecords() {
    std::printf("%-6s  %-28s  %-13s  %6s  %7s  %9s\n", "record", "source", "kind", "frames", "colours", "bytes");
    bool good = true;
    for (size_t r = 0; r < records_.size(); ++r) {
      Record& record = records_[r];
      if (!record.source.empty() && !record.asIs && !ConvertRecord(record)) {
        good = false;
        continue;
      }
      ProgressClear();
      const std::string source = record.source.empty() ? BaseName() : fs::path(record.source).filename().string();
      std::printf("%6zu  %-28s  %-13s  %6s  %7s  %9s  %s\n", r, source.c_str(), KindName(record.kind),
                  Thousands(record.frames).c_str(), record.colours ? Thousands(record.colours).c_str() : "-",
                  Thousands(record.blob.size()).c_str(), record.summary.c_str());
      for (const std::string& note : record.notes) std::printf("%8s%s\n", "", note.c_str());
      std::fflush(stdout);
    }
    return good;
  }

  static bool ConvertRecord(Record& record) {
    ConvertSettings settings;
    settings.kind = record.kind;
    settings.inputs = {record.source};
    settings.entry = static_cast<int>(record.consumer.entry);
    settings.fit = true;
    ConvertOutcome outcome;
    std::string error;
    if (!Convert(settings, outcome, error))
      return Fail(error.find(record.source) == std::string::npos ? record.source + ": " + error : error);
    if (outcome.blob.size() > MaxBlobLength)
      return Fail(record.source + ": " + Counted(outcome.blob.size(), "byte", "bytes") + ", more than the " +
                  Thousands(MaxBlobLength) + " the show's blob buffer holds");
    record.blob = std::move(outcome.blob);
    record.frames = outcome.frames;
    record.colours = outcome.colours;
    record.summary = std::move(outcome.summary);
    record.notes = std::move(outcome.notes);
    return true;
  }

  Bytes PackOfRecords() const {
    Bytes pack;
    for (const Record& record : records_) {
      const uint32_t length = static_cast<uint32_t>(record.blob.size());
      for (int k = 0; k < 4; ++k) pack.push_back(static_cast<uint8_t>(length >> (8 * k)));
      pack.insert(pack.end(), record.blob.begin(), record.blob.end());
    }
    return pack;
  }

  // The pack checked as verify does, then the show played once in a
  // scratch folder, which gives the contact sheet.
  bool TryShow(Scratch& scratch, const Bytes& pack, const Bytes& module, host::RgbImage& sheet, uint32_t& pictures) {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "tessaloc-make-XXXXXX").string();
    if (ec) pattern = "/tmp/tessaloc-make-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return Fail("cannot make a folder to try the show in: " + pattern);
    scratch.path = pattern;
    const std::string stagedPack = Join(scratch.path, PackName), stagedModule = Join(scratch.path, ModuleName);
    OutputFile staged;
    std::string error;
    if (!staged.Create(stagedPack, error) || !staged.Write(pack.data(), pack.size(), error)) return Fail(error);
    PackReader reader(staged.Fd(), pack.size());
    const std::vector<std::string> problems = VerifyPack(reader, Join(request_.out, PackName));
    for (const std::string& line : problems) Say(line);
    if (!problems.empty()) return Fail("the show would not play the pack as its script expects");
    if (!staged.Commit(false, error, false)) return Fail(error);
    if (!StageFile(stagedModule, module)) return false;
    std::vector<std::string> sources;
    for (const Record& record : records_) sources.push_back(record.source);
    return PlayOnce(scratch.path, {stagedPack, stagedModule}, module_, sources, sheet, pictures);
  }

  // The pack and the module written out before either is named, and the
  // sheet (which names itself) before them; what this run named goes again
  // when a later one fails, and so do the folders it made.
  bool WriteShow(const Bytes& pack, const Bytes& module, const host::RgbImage& sheet) {
    const std::string& out = request_.out;
    const std::vector<std::string> made = MissingFolders(out);
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) {
      RemoveEmptyFolders(made);
      return Fail(out + ": cannot create the folder: " + ec.message());
    }
    packPath_ = OutName(out, PackName);
    modulePath_ = OutName(out, ModuleName);
    sheetPath_ = Join(out, SheetName);
    OutputFile packOut, moduleOut;
    std::string error;
    std::vector<std::string> named;
    bool good = packOut.Create(packPath_, error) && packOut.Write(pack.data(), pack.size(), error) &&
                moduleOut.Create(modulePath_, error) && moduleOut.Write(module.data(), module.size(), error);
    if (good && (good = host::WritePng(sheetPath_, sheet.width, sheet.height, sheet.rgb.data(), error,
                                       request_.overwrite)))
      named.push_back(sheetPath_);
    if (good && (good = packOut.Commit(request_.overwrite, error))) named.push_back(packPath_);
    if (good && (good = moduleOut.Commit(request_.overwrite, error))) named.push_back(modulePath_);
    if (good) return true;
    for (const std::string& path : named) fs::remove(path, ec);
    RemoveEmptyFolders(made);
    return Fail(error);
  }

  const std::string& DefaultShow() {
    if (!defaultShowLooked_) defaultShow_ = DefaultShowFolder();
    defaultShowLooked_ = true;
    return defaultShow_;
  }

  const MakeRequest& request_;
  const std::vector<Consumer> consumers_;
  Folder folder_;
  std::vector<Record> records_;
  std::vector<std::string> taken_;  // the show files OUT holds now
  std::string module_, moduleFrom_;
  std::string defaultShow_;
  bool defaultShowLooked_ = false;
  std::string packPath_, modulePath_, sheetPath_;
};

}  // namespace

int Make(const MakeRequest& request) { return Maker(request).Run(); }

}  // namespace packtool
