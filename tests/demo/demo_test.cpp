// SPDX-License-Identifier: GPL-3.0-or-later
// The generated default show: deterministic, 19 records that suit the
// built-in script's entries and the show's limits, decodable by an outside
// decoder, a playable 4-channel module, and a whole show that runs to its
// final fade with something new on the screen in every entry.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <libopenmpt/libopenmpt.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/common/video_writer.h"
#include "pack/data_pack.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "show/show.h"
#include "show/show_clock.h"
#include "show/show_state.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

fs::path Generator() { return fs::path(TESSALOC_BINARY_DIR) / "tessaloc-makedemo"; }

// Returns the command's exit status, or -1 when it did not exit normally, such as when a signal
// ended it. The command goes through the shell, so redirections, "&&" and "cd" work in it, and a
// program the shell cannot find gives 127.
int RunCommand(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes make the shell take spaces and special characters in the path literally. The path
// must not hold a single quote itself, which would end the quoting early.
std::string Quote(const fs::path& p) {
  std::string quoted(1, '\'');
  quoted.append(p.string());
  quoted.push_back('\'');
  return quoted;
}

using test_files::ReadFile;

// The three readers return 0 when the value would run past the end, so a short blob fails a
// comparison instead of being read out of bounds.
uint32_t Be32(const Bytes& b, size_t at) {
  return at + 4 <= b.size() ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]
                            : 0;
}
uint16_t Be16(const Bytes& b, size_t at) { return at + 2 <= b.size() ? uint16_t(b[at] << 8 | b[at + 1]) : 0; }
uint16_t Le16(const Bytes& b, size_t at) { return at + 2 <= b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0; }
// The tag must have at least four characters, hence the trailing space in "PBM ". A position with
// fewer than four bytes left is no match.
bool TagAt(const Bytes& b, size_t at, const char* tag) {
  return at + 4 <= b.size() && std::equal(tag, tag + 4, b.begin() + long(at));
}
// Tries each byte offset instead of walking the chunks, so nesting and padding do not matter.
// Chunk data that happens to spell the tag counts too.
size_t CountTag(const Bytes& b, const char* tag) {
  size_t n = 0;
  for (size_t i = 0; i + 4 <= b.size(); ++i) n += TagAt(b, i, tag);
  return n;
}
// Searches like CountTag, starting at `from`, and returns npos when there is no match. Starting at
// 1 skips a tag at the very beginning, which is how the tests step over an outer FORM.
size_t FindTag(const Bytes& b, size_t from, const char* tag) {
  for (size_t i = from; i + 4 <= b.size(); ++i)
    if (TagAt(b, i, tag)) return i;
  return std::string::npos;
}

// One generation shared by the tests that only read it.
class DemoTest : public ::testing::Test {
 protected:
  // Nothing here creates the "show" directory, so the generator has to. Its status is stored
  // rather than checked, and SetUp then fails each test with a clear message if the run went
  // wrong.
  static void SetUpTestSuite() {
    dir_ = new machine_fixture::TempDir;
    status_ = RunCommand(Quote(Generator()) + " " + Quote(dir_->Path() / "show"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so no test goes on to read a show
  // that was not written. The missing program is checked first because it would also give a
  // non-zero status.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(Generator())) << Generator() << " is not built";
    ASSERT_EQ(status_, 0) << "the generator failed";
  }
  static fs::path ShowDir() { return dir_->Path() / "show"; }
  // Splits the pack into its records: a 32-bit little-endian length, then that many bytes. For
  // example, 03 00 00 00 AA BB CC is one record of three bytes and leaves `at` at 7, the end of
  // the pack.
  static std::vector<Bytes> Records() {
    Bytes pack = ReadFile(ShowDir() / "VELTRA.DAT");
    std::vector<Bytes> blobs;
    size_t at = 0;
    while (at + 4 <= pack.size()) {
      uint32_t n = uint32_t(pack[at]) | uint32_t(pack[at + 1]) << 8 | uint32_t(pack[at + 2]) << 16 |
                   uint32_t(pack[at + 3]) << 24;
      at += 4;
      // Compares with what is left behind the length word. The loop condition guarantees four
      // bytes before `at` moves past them, so the subtraction cannot go below zero.
      if (n > pack.size() - at) {
        // ADD_FAILURE instead of an ASSERT, because a fatal assertion needs a function returning
        // void. The records read so far are still returned.
        ADD_FAILURE() << "record " << blobs.size() << " runs past the end of VELTRA.DAT";
        break;
      }
      blobs.emplace_back(pack.begin() + long(at), pack.begin() + long(at + n));
      at += n;
    }
    // One to three leftover bytes are too few for a length word and end the loop quietly, so they
    // are caught here.
    EXPECT_EQ(at, pack.size()) << "VELTRA.DAT has bytes behind its last record";
    return blobs;
  }

  static machine_fixture::TempDir* dir_;
  static int status_;
};
machine_fixture::TempDir* DemoTest::dir_ = nullptr;
// A non-zero start value, so SetUp cannot take a generator that was not run for one that
// succeeded.
int DemoTest::status_ = -1;

TEST_F(DemoTest, TwoRunsWriteTheSameBytes) {
  machine_fixture::TempDir other;
  // This run writes into a directory that already exists, while the shared run had to make its
  // own. The bytes must not depend on that.
  ASSERT_EQ(RunCommand(Quote(Generator()) + " " + Quote(other.Path())), 0);
  for (const char* name : {"VELTRA.DAT", "MURANE.MOD"}) {
    Bytes a = ReadFile(ShowDir() / name), b = ReadFile(other.Path() / name);
    // Two empty results would compare equal and prove nothing, so the file must have contents
    // first.
    ASSERT_FALSE(a.empty()) << name;
    EXPECT_TRUE(test_files::SameBytes(b, a, name));
  }
}

// Exit status 2 stands for a wrong command line, 1 for a failure while writing, and 0 for success,
// including the help and version options.
TEST_F(DemoTest, CommandLineErrorsAreReported) {
  EXPECT_EQ(RunCommand(Quote(Generator()) + " >/dev/null 2>&1"), 2);
  EXPECT_EQ(RunCommand(Quote(Generator()) + " a b >/dev/null 2>&1"), 2);
  EXPECT_EQ(RunCommand(Quote(Generator()) + " --help >/dev/null"), 0);
  EXPECT_EQ(RunCommand(Quote(Generator()) + " -h >/dev/null"), 0);
  EXPECT_EQ(RunCommand(Quote(Generator()) + " -V >/dev/null"), 0);
  machine_fixture::TempDir dir;
  // A plain file where the path needs a directory makes creating "plain/show" fail, whatever
  // rights the test runs with.
  dir.Write("plain", Bytes{1});
  fs::path log = dir.Path() / "log";
  EXPECT_EQ(RunCommand(Quote(Generator()) + " " + Quote(dir.Path() / "plain" / "show") + " 2>" + Quote(log)), 1);
  Bytes message = ReadFile(log);
  EXPECT_NE(std::string(message.begin(), message.end()).find("plain"), std::string::npos)
      << "the message names no path: " << std::string(message.begin(), message.end());

  // The words every program uses for a bad option; --icon=SIZE as --icon SIZE.
  const std::pair<const char*, const char*> errors[] = {
      {" --loud", "tessaloc-makedemo: unknown option \"--loud\" (see --help)\n"},
      {" --icon=8 x.png", "tessaloc-makedemo: --icon needs SIZE (16 to 1024) and FILE.png\n"},
      {" x.png --icon", "tessaloc-makedemo: --icon needs a value\n"},
  };
  // Each argument string starts with its own space because it is appended straight to the quoted
  // program name. The redirection truncates the log each time, so the text read back belongs to
  // this run alone.
  for (const auto& [args, error] : errors) {
    EXPECT_EQ(RunCommand(Quote(Generator()) + args + " >/dev/null 2>" + Quote(log)), 2) << args;
    Bytes text = ReadFile(log);
    // A search from the end with position 0 can match only at the start, so this tests for a
    // prefix and allows further text behind the message.
    EXPECT_EQ(std::string(text.begin(), text.end()).rfind(error, 0), 0u) << std::string(text.begin(), text.end());
  }
  const fs::path icon = dir.Path() / "icon.png";
  // 16 is the smallest size the error text above allows, so this takes the lower limit as well as
  // the "=" form.
  EXPECT_EQ(RunCommand(Quote(Generator()) + " --icon=16 " + Quote(icon)), 0);
  EXPECT_TRUE(fs::is_regular_file(icon));
}


// What the generator finds in DIR decides whether it writes: a show file
// there in any case, or a link or a FIFO under its name, is kept unless
// --overwrite; then each is replaced in one step, never written through.
TEST_F(DemoTest, ExistingShowFilesAreKeptUnlessOverwriteReplacesThem) {
  // Kept as strings to be compared with the folder listing, which maps each name to the file's
  // contents or, for a link or a FIFO, to a description.
  const std::string pack = [] { Bytes b = ReadFile(ShowDir() / "VELTRA.DAT"); return std::string(b.begin(), b.end()); }();
  const std::string module = [] { Bytes b = ReadFile(ShowDir() / "MURANE.MOD"); return std::string(b.begin(), b.end()); }();
  struct Case {
    const char* name;
    // DIR is a subdirectory of the work directory, so "../target" and "../hardlink" land beside
    // it, where the folder comparison does not see them but the checks at the end of the loop do.
    const char* setUp;  // shell commands run in DIR
    bool overwrite;
    int status;
    const char* named;  // the file the message names
    std::map<std::string, std::string> after;  // empty: DIR unchanged
  };
  // In the refused cases the message must use the spelling found on disk, such as "murane.mod".
  // With --overwrite that spelling stays too: the new module replaces "murane.mod" and no second
  // "MURANE.MOD" appears. The case with occupied ".part" names must succeed and leave the FIFO and
  // the link as they were.
  const Case cases[] = {
      {"an existing pack", "echo old > VELTRA.DAT", false, 1, "VELTRA.DAT", {}},
      {"a module in another case", "echo old > murane.mod", false, 1, "murane.mod", {}},
      {"a link to a file outside", "echo mine > ../target && ln -s ../target VELTRA.DAT", false, 1, "VELTRA.DAT", {}},
      {"a dangling link", "ln -s ../nowhere Veltra.Dat", false, 1, "Veltra.Dat", {}},
      {"a FIFO", "mkfifo MURANE.MOD", false, 1, "MURANE.MOD", {}},
      {"a FIFO and a link at the names written before the rename",
       "mkfifo .VELTRA.DAT.part && ln -s ../target .MURANE.MOD.part && echo mine > ../target", false, 0, nullptr,
       {{".VELTRA.DAT.part", "fifo"}, {".MURANE.MOD.part", "link to ../target"}, {"VELTRA.DAT", pack},
        {"MURANE.MOD", module}}},
      {"--overwrite: an existing show, the module in another case",
       "echo old > VELTRA.DAT && ln VELTRA.DAT ../hardlink && echo old > murane.mod", true, 0, nullptr,
       {{"VELTRA.DAT", pack}, {"murane.mod", module}}},
      {"--overwrite: a link to a file outside", "echo mine > ../target && ln -s ../target VELTRA.DAT", true, 0, nullptr,
       {{"VELTRA.DAT", pack}, {"MURANE.MOD", module}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_fixture::TempDir work;
    const fs::path dir = work.Path() / "show";
    fs::create_directory(dir);
    ASSERT_EQ(RunCommand("cd " + Quote(dir) + " && " + c.setUp), 0);
    // Taken after the setup commands and before the generator runs, so it is the state a refused
    // run has to leave behind.
    const auto before = test_files::FolderContents(dir);
    // The log lies outside DIR; inside it, it would show up as an extra file in the comparison.
    const fs::path log = work.Path() / "log";
    // A FIFO opened for writing would block: the timeout turns that into a failure.
    const int status = RunCommand("timeout 20 " + Quote(Generator()) + (c.overwrite ? " --overwrite " : " ") +
                                  Quote(dir) + " 2>" + Quote(log));
    const Bytes said = ReadFile(log);
    const std::string message(said.begin(), said.end());
    EXPECT_EQ(status, c.status) << message;
    if (c.named != nullptr) {
      EXPECT_EQ(message, "tessaloc-makedemo: " + (dir / c.named).string() +
                             " exists: not replaced (--overwrite replaces it)\n");
    } else {
      EXPECT_EQ(message, "");
    }
    // Compares the whole folder, so a leftover temporary file fails the case just as a wrong show
    // file does.
    EXPECT_EQ(test_files::FolderContents(dir), c.after.empty() ? before : c.after);
    // Replaced, not written into: the old file lives on under its other names.
    if (fs::exists(work.Path() / "target")) {
      EXPECT_EQ(ReadFile(work.Path() / "target"), (Bytes{'m', 'i', 'n', 'e', '\n'}));
    }
    if (fs::exists(work.Path() / "hardlink")) {
      // The hard link shares its data with the old VELTRA.DAT. Writing into that file would change
      // both names, whereas a rename over it leaves "old" here.
      EXPECT_EQ(ReadFile(work.Path() / "hardlink"), (Bytes{'o', 'l', 'd', '\n'}));
    }
  }
}

// A disk too small for the pack: the reason is said, and no file is left,
// not even an empty one that would shadow a pack in another case later.
TEST_F(DemoTest, AFullDiskSaysWhyAndLeavesNothing) {
  machine_fixture::TempDir work;
  const fs::path disk = work.Path() / "disk";
  fs::create_directory(disk);
  // Mounting needs privileges that a test run often lacks, so the test is skipped when it fails.
  // The 64 KB limit is what makes the write run out of space.
  if (mount("tessaloc-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  // Declared after `work`, so it is destroyed first and the mount is gone before the temporary
  // directory is cleaned up. The lazy detach works even while something still uses the mount. It
  // is reached only once the mount has succeeded.
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  // The log is kept off the small disk, where a full disk could cut the message short.
  const fs::path log = work.Path() / "log";
  EXPECT_EQ(RunCommand(Quote(Generator()) + " " + Quote(disk / "show") + " 2>" + Quote(log)), 1);
  const Bytes said = ReadFile(log);
  EXPECT_EQ(std::string(said.begin(), said.end()),
            "tessaloc-makedemo: " + (disk / "show" / "VELTRA.DAT").string() + ": cannot write: " +
                std::strerror(ENOSPC) + "\n");
  EXPECT_TRUE(fs::is_empty(disk / "show"));
}

enum class Kind { Picture320, Anim, Fli, Picture640 };

// `rate` is in frames per second and is read just for ANIM entries; the others hold 0. `stop`
// marks an animation that plays once and then holds its last frame, while the others loop.
struct EntryPlan {
  Kind kind;
  uint16_t durationMs;
  uint16_t rate;
  bool stop;
};

// The built-in script's entries 0-18 as far as their blobs are concerned.
const EntryPlan Plans[19] = {
    {Kind::Picture320, 7663, 0, false}, {Kind::Picture320, 7448, 0, false}, {Kind::Picture320, 7881, 0, false},
    {Kind::Picture320, 7676, 0, false}, {Kind::Picture320, 7437, 0, false}, {Kind::Picture320, 7631, 0, false},
    {Kind::Anim, 3938, 17, true},       {Kind::Anim, 3719, 17, false},      {Kind::Anim, 3829, 17, true},
    {Kind::Anim, 3787, 17, false},      {Kind::Anim, 7619, 17, false},      {Kind::Fli, 7618, 0, false},
    {Kind::Anim, 7600, 35, false},      {Kind::Fli, 7466, 0, false},        {Kind::Anim, 14800, 35, false},
    {Kind::Picture320, 3000, 0, false}, {Kind::Picture640, 3001, 0, false}, {Kind::Picture640, 4000, 0, false},
    {Kind::Picture640, 8000, 0, false},
};

// Show-timer ticks in an entry, as the show clock counts them.
double EntryTicks(uint16_t ms) { return ms * (PitUnitsPerSecond / 1000.0) / ShowTickUnits; }
// Ticks from one ANIM frame to the next at a rate.
uint32_t TicksPerFrame(uint16_t rate) {
  // Rounds up to whole show ticks, since a frame can change only on a tick: a period of 2.1 ticks
  // becomes 3. The rate must not be 0, which holds for the ANIM entries, the only ones passed in.
  uint32_t period = PitUnitsPerSecond / rate;
  return (period + ShowTickUnits - 1) / ShowTickUnits;
}

TEST_F(DemoTest, RecordsSuitTheirEntriesAndTheShowsLimits) {
  std::vector<Bytes> blobs = Records();
  // The index into Plans comes from the record number, so a wrong count has to stop the test
  // before the loop.
  ASSERT_EQ(blobs.size(), 19u);
  for (size_t i = 0; i < blobs.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const Bytes& b = blobs[i];
    const EntryPlan& plan = Plans[i];
    EXPECT_LE(b.size(), BlobBufferSize);
    switch (plan.kind) {
      case Kind::Picture320:
      case Kind::Picture640: {
        bool big = plan.kind == Kind::Picture640;
        ASSERT_TRUE(TagAt(b, 0, "FORM") && TagAt(b, 8, big ? "ILBM" : "PBM "));
        ASSERT_TRUE(TagAt(b, 12, "BMHD"));
        // The BMHD chunk starts at 12 and its data at 20: width at 20, height at 22, and the
        // number of planes at 28.
        EXPECT_EQ(Be16(b, 20), big ? 640 : 320);
        EXPECT_EQ(Be16(b, 22), big ? 480 : 200);
        EXPECT_EQ(b[28], big ? 2 : 8);
        size_t cmap = FindTag(b, 1, "CMAP");
        // Must be fatal: npos + 4 wraps round to 3, and the size below would be read from the
        // start of the blob.
        ASSERT_NE(cmap, std::string::npos);
        // Three bytes for each colour: 2 planes give 4 colours and 12 bytes, 8 planes give 256
        // colours and 768 bytes.
        EXPECT_EQ(Be32(b, cmap + 4), big ? 12u : 768u);
        EXPECT_NE(FindTag(b, cmap + 8, "BODY"), std::string::npos);
        break;
      }
      case Kind::Anim: {
        ASSERT_TRUE(TagAt(b, 0, "FORM") && TagAt(b, 8, "ANIM"));
        // A FORM's size leaves out its own tag and size field, eight bytes together. The outer
        // FORM must therefore cover the record exactly.
        EXPECT_EQ(Be32(b, 4) + 8, b.size());
        size_t frame = FindTag(b, 1, "FORM");
        ASSERT_NE(frame, std::string::npos);
        ASSERT_TRUE(TagAt(b, frame + 8, "ILBM") && TagAt(b, frame + 12, "BMHD"));
        EXPECT_EQ(Be16(b, frame + 20), 320);
        EXPECT_EQ(Be16(b, frame + 22), 200);
        EXPECT_EQ(b[frame + 28], 4);
        // Follows the usual ANIM layout for looping: a full first frame, one delta for each later
        // frame, and two closing deltas that lead back to the start. Three deltas thus mean two
        // frames, and the lower limit also keeps `frames - 2` from wrapping.
        size_t deltas = CountTag(b, "DLTA");
        ASSERT_GE(deltas, 3u) << "an animation needs at least two frames";
        uint32_t frames = uint32_t(deltas - 1);
        uint32_t step = TicksPerFrame(plan.rate);
        // With 20 frames at 5 ticks, for example, the last is drawn at tick 18 * 5 = 90, so the
        // entry has to last at least 160 ticks.
        if (plan.stop) {
          // Frames 1 to frames-1 are drawn; the last must stay up for a second.
          double lastDrawn = double(frames - 2) * step;
          EXPECT_LE(lastDrawn + 70, EntryTicks(plan.durationMs)) << frames << " frames do not reach their end";
        } else {
          EXPECT_GE(frames * step, 20u) << "a loop shorter than a third of a second";
        }
        break;
      }
      case Kind::Fli: {
        // The FLI header is 128 bytes long, and its fields are little-endian, unlike those of the
        // IFF files.
        ASSERT_GE(b.size(), 128u);
        EXPECT_EQ(Le16(b, 4), 0xAF11);
        EXPECT_EQ(Le16(b, 8), 320);
        EXPECT_EQ(Le16(b, 10), 200);
        uint16_t frames = Le16(b, 6), speed = Le16(b, 16);
        ASSERT_GT(frames, 1);
        ASSERT_GT(speed, 0);
        // The speed is in ticks per frame, so the product is the length of one round. It must be
        // shorter than the entry, or the jump from the last frame back to the first would not be
        // seen.
        EXPECT_LT(double(frames) * speed, EntryTicks(plan.durationMs)) << "the FLI does not loop in its entry";
        break;
      }
    }
  }
}

TEST_F(DemoTest, EveryBlobDecodesWithFfmpeg) {
  if (!host::FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not on PATH";
  std::vector<Bytes> blobs = Records();
  ASSERT_EQ(blobs.size(), 19u);
  machine_fixture::TempDir dir;
  for (size_t i = 0; i < blobs.size(); ++i) {
    bool fli = Plans[i].kind == Kind::Fli;
    std::string name = "blob" + std::to_string(i) + (fli ? ".fli" : ".iff");
    dir.Write(name, blobs[i]);
    fs::path log = dir.Path() / (name + ".log");
    // With "-v error" ffmpeg prints nothing unless decoding goes wrong, so damage it recovers from
    // with status 0 still shows in the log. The framecrc output has one line per decoded frame.
    int status = RunCommand("ffmpeg -nostdin -v error -i " + Quote(dir.Path() / name) + " -f framecrc - >" +
                            Quote(dir.Path() / (name + ".crc")) + " 2>" + Quote(log));
    Bytes errors = ReadFile(log);
    EXPECT_EQ(status, 0) << "entry " << i;
    EXPECT_TRUE(errors.empty()) << "entry " << i << ": " << std::string(errors.begin(), errors.end());
    // Animations give as many frames as they hold (FLI: plus a ring frame at most).
    Bytes crc = ReadFile(dir.Path() / (name + ".crc"));
    // Counts the lines that follow a newline and do not start with '#'. The output opens with '#'
    // header lines, so each frame's line has a newline before it; the final newline has nothing
    // behind it and is not counted.
    size_t lines = 0;
    for (size_t k = 0; k < crc.size(); ++k)
      if (crc[k] == '\n' && k + 1 < crc.size() && crc[k + 1] != '#') ++lines;
    if (Plans[i].kind == Kind::Anim) {
      // DLTA chunks minus one is the number of frames, as in the record test. The `lines + 1` lets
      // the decoder give one frame fewer.
      EXPECT_GE(lines + 1, CountTag(blobs[i], "DLTA") - 1) << "entry " << i;
    }
    if (fli) {
      EXPECT_GE(lines + 1, Le16(blobs[i], 6)) << "entry " << i;
    }
  }
}

TEST_F(DemoTest, ModuleIsAFourChannelSongThatPlays) {
  Bytes mod = ReadFile(ShowDir() / "MURANE.MOD");
  // The size of a 31-sample module's header: 20 bytes of title, 31 * 30 of sample records, 2 for
  // song length and restart, 128 orders and the 4-byte tag at 1080.
  ASSERT_GE(mod.size(), 1084u);
  EXPECT_TRUE(TagAt(mod, 1080, "M.K."));
  // Sample lengths in words, big-endian, in each 30-byte sample record.
  int withData = 0;
  // The first sample record starts at 20 and its length field 22 bytes in, at 42. Either byte
  // being non-zero means the sample has data.
  for (int i = 0; i < 31; ++i) withData += (mod[42 + 30 * i] | mod[43 + 30 * i]) != 0;
  EXPECT_GE(withData, 6) << "drums, bass, chords and lead";
  openmpt_module* module =
      openmpt_module_create_from_memory2(mod.data(), mod.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(openmpt_module_get_num_channels(module), 4);
  EXPECT_EQ(openmpt_module_get_num_samples(module), 31);
  EXPECT_GE(openmpt_module_get_num_orders(module), 32);
  EXPECT_GT(openmpt_module_get_duration_seconds(module), 120.0) << "the song is shorter than two minutes";
  // The first 20 seconds are neither silent nor clipped throughout.
  std::vector<int16_t> buffer(44100 * 2);
  double energy = 0;
  long samples = 0, clipped = 0;
  for (int second = 0; second < 20; ++second) {
    // Reads one second, 44100 stereo pairs, which is what the buffer holds. A smaller return would
    // mean the song ended early.
    ASSERT_EQ(openmpt_module_read_interleaved_stereo(module, 44100, 44100, buffer.data()), 44100u);
    for (int16_t s : buffer) {
      // Summed as double, since the squares of 1,764,000 samples go far beyond a 32-bit integer.
      energy += double(s) * s;
      clipped += s == 32767 || s == -32768;
    }
    samples += long(buffer.size());
  }
  openmpt_module_destroy(module);
  double rms = std::sqrt(energy / double(samples));
  EXPECT_GT(rms, 1000.0);
  // At most one sample in a thousand may sit at either limit of the 16-bit range; for 20 seconds
  // that is fewer than 1764.
  EXPECT_LT(clipped, samples / 1000);
}

// What the screen showed during each entry.
struct EntrySeen {
  std::set<uint64_t> pictures;  // hashes of the distinct frames
  bool detailed = false;        // some frame had more than one colour
  uint64_t last = 0;
  long frames = 0;
};

class EntryHost : public machine::Host {
 public:
  void Frame(const machine::VgaFrame& frame) override {
    // The script has five values per entry, and its position has already moved past the current
    // one: positions 5 to 9 belong to entry 0 and 100 to entry 19. Positions below 5 give -1 and
    // are dropped, as nothing has started yet.
    int entry = int(showState.scriptPos / 5) - 1;
    if (entry < 0 || entry >= 20) return;
    EntrySeen& e = seen[entry];
    size_t bytes = size_t(frame.width) * frame.height * 3;
    uint64_t h = 1469598103934665603ull;
    bool varied = false;
    for (size_t i = 0; i < bytes; ++i) {
      // The multiplication after each byte makes its position count, so the same bytes in another
      // order give another hash.
      h = (h ^ frame.rgb[i]) * 1099511628211ull;
      // Compares each byte with the same colour component of the first pixel, so `varied` stays
      // false exactly when the whole frame has one colour.
      varied = varied || (i >= 3 && frame.rgb[i] != frame.rgb[i % 3]);
    }
    e.pictures.insert(h);
    e.detailed = e.detailed || varied;
    e.last = h;
    ++e.frames;
    // Overwritten on each counted frame, so once the show has ended these describe its last
    // picture.
    lastMode = frame.mode;
    lastVaried = varied;
    lastRgb[0] = frame.rgb[0];
    lastRgb[1] = frame.rgb[1];
    lastRgb[2] = frame.rgb[2];
  }
  void Teletype(char ch) override { text += ch; }
  EntrySeen seen[20];
  std::string text;
  // The start values would fail the checks for a black final screen, so a show that delivers no
  // frame cannot pass them by accident.
  uint8_t lastMode = 0;
  bool lastVaried = true;
  uint8_t lastRgb[3] = {1, 1, 1};
};

TEST_F(DemoTest, WholeShowRunsToItsFinalFadeWithEveryEntryShowingSomething) {
  std::vector<Bytes> blobs = Records();
  ASSERT_EQ(blobs.size(), 19u);
  EntryHost host;
  pack_fixture::PowerOn(pack_fixture::ConfigIn(ShowDir()), &host);
  int status = machine::Run(RunShow);
  // The machine holds a pointer to the local `host`, which has to be withdrawn before the object
  // goes out of scope.
  machine::SetHost(nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(host.text, "Tessaloc\n");
  EXPECT_EQ(showState.stoppedOnPackFault, 0);
  // Ended by entry 19: the last 640x480 page faded to black.
  EXPECT_EQ(host.lastMode, 0x12);
  EXPECT_FALSE(host.lastVaried);
  // The frame is known to have a single colour by now, so its first pixel being black means the
  // whole screen is.
  EXPECT_EQ(host.lastRgb[0] | host.lastRgb[1] | host.lastRgb[2], 0);
  // Entry 19, the closing fade, has no record of its own and is checked through the final frame
  // above.
  for (int i = 0; i < 19; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const EntrySeen& e = host.seen[i];
    ASSERT_GT(e.frames, 0) << "never shown";
    EXPECT_TRUE(e.detailed) << "only ever a blank screen";
    if (i > 0) {
      EXPECT_NE(e.last, host.seen[i - 1].last) << "ends on the same picture as the entry before";
    }
    // Every frame of an animation reached the screen.
    if (Plans[i].kind == Kind::Anim) {
      // The first frame and the closing deltas are left out: 12 deltas mean 11 frames, of which at
      // least 10 distinct pictures must be seen. Equal frames share a hash and count once.
      EXPECT_GE(e.pictures.size(), CountTag(blobs[i], "DLTA") - 2);
    }
    if (Plans[i].kind == Kind::Fli) {
      EXPECT_GE(e.pictures.size(), Le16(blobs[i], 6));
    }
  }
}

}  // namespace
