// SPDX-License-Identifier: GPL-3.0-or-later
// tessaloc-capture as users run it: log, PNG frames, keys, WAV, exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <fstream>
#include <sstream>

#include "host/common/capture_png.h"
#include "host/common/contact_sheet.h"
#include "host/common/frame_image.h"
#include "platform/machine.h"
#include "show_folder.h"

namespace {

using hosttest::CommandResult;

// Runs the capture program as a shell command and judges it by what it leaves: exit status,
// printed text and files. The suite writes one show folder that its tests share, while each test
// works in a fresh directory of its own, so outputs of two tests do not mix. Runs are usually cut
// short by a scripted Esc key, and the frame log is the reference that PNGs, WAV and video are
// measured against. The log reader turns that text into records, the WAV reader does the same for
// sound, and later tests cover refused outputs, stop signals and error messages.
struct LogLine {
  uint64_t number = 0;
  uint64_t micros = 0;
  unsigned mode = 0;
  unsigned width = 0, height = 0;
  uint32_t crc = 0;
};

// Every line must have the documented shape; a bad one fails with its text.
std::vector<LogLine> ParseLog(const std::string& text) {
  // A line such as "40 571234 13 320x200 00c0ffee" passes: frame number, microseconds, mode in two
  // hex digits, size, and a CRC padded to eight lowercase hex digits. The pattern is static, so it
  // is compiled once and not at each call.
  static const std::regex shape(R"(^(\d+) (\d+) ([0-9a-f]{2}) (\d+)x(\d+) ([0-9a-f]{8})$)");
  std::vector<LogLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, shape)) {
      ADD_FAILURE() << "log line " << lines.size() << " malformed: \"" << line << "\"";
      // Reading stops at the first malformed line, and the failure recorded above is not fatal
      // here. The caller gets the lines before it, so its own checks on counts may fail as well.
      break;
    }
    LogLine l;
    l.number = std::stoull(m[1]);
    l.micros = std::stoull(m[2]);
    // The mode is written in hex without a prefix, so the base must be given: "12" has to read as
    // 0x12, which is 18, not as twelve. The CRC below needs base 16 for the same reason.
    l.mode = static_cast<unsigned>(std::stoul(m[3], nullptr, 16));
    l.width = static_cast<unsigned>(std::stoul(m[4]));
    l.height = static_cast<unsigned>(std::stoul(m[5]));
    l.crc = static_cast<uint32_t>(std::stoul(m[6], nullptr, 16));
    lines.push_back(l);
  }
  return lines;
}

// Gives the tests one show folder, written before the first of them and only read through its path
// afterwards. A test that needs a different show must make its own copy, since a change here would
// reach the tests that run after it.
class CaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    showDir_ = new std::string(hosttest::FreshDirectory("show"));
    std::string error;
    ASSERT_TRUE(hosttest::WriteShowFolder(*showDir_, error)) << error;
  }
  static void TearDownTestSuite() {
    // Only the string with the path is freed here. Setting the pointer to null keeps a stale
    // address from being used if the suite is set up again.
    delete showDir_;
    showDir_ = nullptr;
  }
  void SetUp() override {
    // GTEST_SKIP in SetUp also keeps the test body from running, so a build without the program
    // reports skipped tests and not failed ones.
    if (!std::filesystem::exists(hosttest::BinaryPath("tessaloc-capture"))) GTEST_SKIP() << "tessaloc-capture not built";
  }
  // Runs the capture on the test show with the given options; without the
  // host's ULTRASND unless env sets it.
  CommandResult Capture(const std::string& workDir, const std::string& args, const std::string& env = "") {
    // env handles -u before the assignments after it, so a ULTRASND in the env argument still
    // takes effect. The env and args strings go in unquoted: they may hold several assignments,
    // options or shell syntax such as "| cat", and a caller must quote any path it puts in them.
    return hosttest::RunCommand(workDir, "env -u ULTRASND " + env + " " +
                                             hosttest::Quote(hosttest::BinaryPath("tessaloc-capture")) + " -C " +
                                             hosttest::Quote(*showDir_) + " " + args);
  }
  static std::string* showDir_;
};

std::string* CaptureTest::showDir_ = nullptr;

TEST_F(CaptureTest, LogFramesMatchTheirPngsAndEscEndsTheShowEarly) {
  const std::string dir = hosttest::FreshDirectory("log");
  const CommandResult r = Capture(dir, "--log run.log --png frames --every 40 --key esc@3000");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Tessaloc"), std::string::npos) << r.out;

  const std::vector<LogLine> log = ParseLog(hosttest::ReadFileText(dir + "/run.log"));
  // Three seconds at 60 to 70 frames a second give about 180 to 210 lines, so 100 leaves a wide
  // margin while still catching a run that ended at once. The assertion also keeps log.back()
  // below from being used on an empty log.
  ASSERT_GT(log.size(), 100u);
  for (size_t i = 0; i < log.size(); ++i) {
    ASSERT_EQ(log[i].number, i) << "frame numbers run from 0 without gaps";
    if (i > 0) {
      ASSERT_GT(log[i].micros, log[i - 1].micros) << "frame " << i;
    }
  }
  // Esc pressed at 3 s is seen at the end of a pass, well before the first
  // picture's 7.6 s are over.
  EXPECT_GE(log.back().micros, 3000000u);
  // Half a second after the key is the most the show may take to notice it. Reaching the lower
  // bound alone would not prove that Esc did anything.
  EXPECT_LT(log.back().micros, 3500000u);

  size_t pngs = 0;
  for (const LogLine& line : log) {
    const std::string path = dir + "/frames/" + host::CaptureFrameName(line.number);
    // Both directions are checked for each logged frame: frames 0, 40, 80 and so on must have a
    // file, and the frames between must not.
    const bool wanted = line.number % 40 == 0;
    ASSERT_EQ(std::filesystem::exists(path), wanted) << path;
    if (!wanted) continue;
    ++pngs;
    host::RgbImage image;
    std::string error;
    ASSERT_TRUE(host::ReadPng(path, image, error)) << error;
    EXPECT_EQ(image.width, line.width) << path;
    EXPECT_EQ(image.height, line.height) << path;
    // The CRC is taken over the decoded RGB bytes, not the PNG file, so compression settings have
    // no influence. A match ties the picture in the file to the very frame the log line describes.
    EXPECT_EQ(host::Crc32(image.rgb.data(), image.rgb.size()), line.crc) << path << " differs from its log line";
  }
  // This is the line count divided by 40 and rounded up, because frame 0 is written too. With 201
  // lines the frames are 0, 40, 80, 120, 160 and 200: six, and (201 + 39) / 40 is 6. With 200
  // lines it is 5.
  EXPECT_EQ(pngs, (log.size() + 39) / 40);
}

// Compares two runs byte for byte, timestamps included, so anything taken from the host's clock or
// load would show as a difference. The same log then serves as the reference for the runs that
// write to standard output.
TEST_F(CaptureTest, TwoRunsGiveIdenticalLogs) {
  const std::string dir = hosttest::FreshDirectory("determinism");
  ASSERT_EQ(Capture(dir, "--log a.log --key space@500 --key esc@9000").status, 0);
  ASSERT_EQ(Capture(dir, "--log b.log --key space@500 --key esc@9000").status, 0);
  const std::string a = hosttest::ReadFileText(dir + "/a.log");
  const std::string b = hosttest::ReadFileText(dir + "/b.log");
  ASSERT_FALSE(a.empty());
  if (a != b) {
    // Stops at the first differing byte, or at the end of the shorter log when one is the
    // beginning of the other.
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    // Steps back to just after the newline before that byte, or to 0 on the first line, so the
    // message can quote the line and not only an offset.
    const size_t lineStart = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    FAIL() << "logs differ from byte " << at << ", line \"" << a.substr(lineStart, a.find('\n', lineStart) - lineStart)
           << "\"";
  }
  // A key other than Esc ends nothing: the second picture started (9 s run).
  EXPECT_GT(ParseLog(a).back().micros, 8900000u);

  // The log through the process's own standard output, as the shell
  // redirected it: into a pipe, the log and the show's text; into a file,
  // which the log opens again, the log and the text (written through the
  // shell's descriptor, at the file's start, which one of them overwrites).
  const CommandResult piped = Capture(dir, "--log /dev/stdout --key space@500 --key esc@9000 | cat");
  EXPECT_EQ(piped.status, 0);
  std::string log = piped.out;
  // The position of the show's text within the pipe is not fixed, so it is searched for and cut
  // out. "Tessaloc" and its newline are 9 bytes, and what remains must be the reference log
  // exactly.
  const size_t text = log.find("Tessaloc\n");
  ASSERT_NE(text, std::string::npos);
  EXPECT_EQ(log.erase(text, 9), a);
  const CommandResult toFile = Capture(dir, "--log /dev/stdout --key space@500 --key esc@9000");
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  // The two descriptors have separate file positions, both starting at 0. The 9 bytes of text
  // therefore overlap the start of the log and add no length, whichever is written last.
  ASSERT_EQ(toFile.out.size(), a.size());
  // The first 9 bytes may come from either writer, so the comparison begins after them.
  EXPECT_EQ(toFile.out.substr(9), a.substr(9));
}

TEST_F(CaptureTest, AtWritesExactlyTheListedFrames) {
  const std::string dir = hosttest::FreshDirectory("at");
  // Frame 9000 lies within the show but after Esc: it never comes.
  const CommandResult r = Capture(dir, "--png shots --at 0,5,17,9000 --key esc@1000");
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> names;
  // A directory is listed in no fixed order, so the names go into a set. Comparing the whole set
  // catches an extra picture as well as a missing one.
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/shots")) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{host::CaptureFrameName(0), host::CaptureFrameName(5),
                                          host::CaptureFrameName(17)}));
}

struct Wav {
  uint32_t rate = 0;
  uint16_t channels = 0, bits = 0;
  std::vector<int16_t> samples;
};

// Reads the fields at the fixed offsets of a plain 44-byte header, without searching for chunks. A
// short file or one without the RIFF mark gives a Wav full of zeros, which the caller's check of
// the rate then rejects.
Wav ReadWav(const std::string& path) {
  const std::vector<uint8_t> b = hosttest::ReadFileBytes(path);
  Wav wav;
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0) return wav;
  wav.channels = static_cast<uint16_t>(b[22] | b[23] << 8);
  // Bytes are joined with the lowest first: 0x80 and 0xBB give 128 + 187 * 256 = 48000. The top
  // byte is made unsigned before the shift, since shifting it as an int could run into the sign
  // bit.
  wav.rate = b[24] | b[25] << 8 | b[26] << 16 | uint32_t(b[27]) << 24;
  wav.bits = static_cast<uint16_t>(b[34] | b[35] << 8);
  const uint32_t bytes = b[40] | b[41] << 8 | b[42] << 16 | uint32_t(b[43]) << 24;
  // The length in the header is limited to what the file holds, so the copy below does not read
  // past the buffer. If the header says 10 bytes and 7 are there, 3 samples are kept and the odd
  // byte is dropped.
  wav.samples.resize(std::min<size_t>(bytes, b.size() - 44) / 2);
  // The samples are copied as they lie in the file, lowest byte first, which gives the right
  // values on a little-endian host.
  std::memcpy(wav.samples.data(), b.data() + 44, wav.samples.size() * 2);
  return wav;
}

TEST_F(CaptureTest, WavLastsAsLongAsTheFramesWithAndWithoutSound) {
  struct Case {
    const char* name;
    const char* env;
    const char* args;
    bool sound;
  };
  // The machine has the card unless asked for one without it, whatever the
  // host's ULTRASND says; a silent WAV is said to be one.
  for (const Case c : {Case{"default", "", "", true}, Case{"host-ultrasnd", "ULTRASND=240,1,1,5,5", "", true},
                       Case{"no-card", "TESSALOC_SOUND_CARD=none ULTRASND=240,1,1,5,5", "", false},
                       Case{"no-card-option", "ULTRASND=240,1,1,5,5", "--no-sound-card", false}}) {
    SCOPED_TRACE(c.name);
    const std::string dir = hosttest::FreshDirectory(std::string("wav-") + c.name);
    const CommandResult r =
        Capture(dir, std::string("--log run.log --wav music.wav --key esc@6000 ") + c.args, c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    // The two sides must agree, so the test fails when the notice is missing from a silent run and
    // also when it appears in one with music.
    EXPECT_EQ(r.err.find("the music is silent: the machine has no sound card") != std::string::npos, !c.sound)
        << r.err;
    const Wav wav = ReadWav(dir + "/music.wav");
    ASSERT_EQ(wav.rate, 48000u);
    ASSERT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.bits, 16);
    const std::vector<LogLine> log = ParseLog(hosttest::ReadFileText(dir + "/run.log"));
    ASSERT_FALSE(log.empty());
    // The vector counts left and right values separately, so half its size is the number of stereo
    // frames: 576000 values are 288000 frames, or 6 seconds.
    const double wavSeconds = static_cast<double>(wav.samples.size() / 2) / 48000.0;
    const double frameSeconds = static_cast<double>(log.back().micros) / 1e6;
    // 50 ms is between three and four frames at 70 Hz, enough for the last frame's own length but
    // not for a drift that grows over the run.
    EXPECT_NEAR(wavSeconds, frameSeconds, 0.050);
    size_t loud = 0;
    for (int16_t s : wav.samples) loud += s != 0;
    // Music passes through zero and may have rests, so only a tenth of the values must be
    // non-zero. The silent case allows none at all.
    if (c.sound) EXPECT_GT(loud, wav.samples.size() / 10) << "music expected";
    else EXPECT_EQ(loud, 0u) << "silence expected";
  }
}

TEST_F(CaptureTest, ContactSheetHasOneCellPerEntry) {
  const std::string dir = hosttest::FreshDirectory("sheet");
  // Entries 0-2 start by 16 s: three cells in one row.
  const CommandResult r = Capture(dir, "--sheet sheet.png --key esc@16000");
  ASSERT_EQ(r.status, 0) << r.err;
  host::RgbImage sheet;
  std::string error;
  ASSERT_TRUE(host::ReadPng(dir + "/sheet.png", sheet, error)) << error;
  // Each cell has a gap on its left and one more gap closes the row. Three cells therefore need
  // four gaps.
  EXPECT_EQ(sheet.width, 3 * (host::SheetThumbWidth + host::SheetGap) + host::SheetGap);
  EXPECT_EQ(sheet.height, host::SheetThumbHeight + host::SheetLabelHeight + 2 * host::SheetGap);
}

TEST_F(CaptureTest, RunsToTheEndByItselfWithMusicAndSheet) {
  const std::string dir = hosttest::FreshDirectory("full");
  const CommandResult r = Capture(dir, "--log run.log --wav music.wav --sheet sheet.png", "ULTRASND=240,1,1,5,5");
  ASSERT_EQ(r.status, 0) << r.err;
  // Equality, not a search: nothing but this one line may reach standard output during a full run.
  EXPECT_EQ(r.out, "Tessaloc\n");
  const std::vector<LogLine> log = ParseLog(hosttest::ReadFileText(dir + "/run.log"));
  ASSERT_FALSE(log.empty());
  // 8,688 ticks of the show clock, then the final 64-retrace fade in mode 12h.
  EXPECT_EQ(log.back().mode, 0x12u);
  // The 64 retraces of the last fade run at about 60 Hz in this mode, 64 / 59.94 = 1.07 seconds,
  // and are added to the 122.32 seconds of the show clock.
  EXPECT_NEAR(static_cast<double>(log.back().micros) / 1e6, 122.32 + 1.07, 0.1);
  const Wav wav = ReadWav(dir + "/music.wav");
  EXPECT_NEAR(static_cast<double>(wav.samples.size() / 2) / 48000.0, static_cast<double>(log.back().micros) / 1e6, 0.050);
  host::RgbImage sheet;
  std::string error;
  ASSERT_TRUE(host::ReadPng(dir + "/sheet.png", sheet, error)) << error;
  // 20 entries: four rows of five.
  EXPECT_EQ(sheet.width, 5 * (host::SheetThumbWidth + host::SheetGap) + host::SheetGap);
  // The same rule as for the width applies to rows: four of them, each with picture, label and
  // gap, and one closing gap.
  EXPECT_EQ(sheet.height, 4 * (host::SheetThumbHeight + host::SheetLabelHeight + host::SheetGap) + host::SheetGap);
}

TEST_F(CaptureTest, VideoHoldsEveryFrameAtItsRetraceTimeAndTheMusic) {
  if (!hosttest::OnPath("ffmpeg") || !hosttest::OnPath("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const std::string dir = hosttest::FreshDirectory("video");
  const CommandResult r = Capture(dir, "--log run.log --video show.mkv --key esc@1500", "ULTRASND=240,1,1,5,5");
  ASSERT_EQ(r.status, 0) << r.err;
  // One line at the end says what was written.
  EXPECT_NE(r.err.find("show.mkv: "), std::string::npos) << r.err;
  // The text fixes the length to at least one second and less than two, which fits an Esc at 1.5
  // seconds.
  EXPECT_NE(r.err.find(" frames, 0:01."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" MB\n"), std::string::npos) << r.err;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".parts"), std::string::npos) << "pieces left behind";
  }
  const std::vector<LogLine> log = ParseLog(hosttest::ReadFileText(dir + "/run.log"));
  ASSERT_GT(log.size(), 50u);
  const CommandResult probe = hosttest::RunCommand(
      dir, "ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 show.mkv");
  ASSERT_EQ(probe.status, 0) << probe.err;
  std::vector<double> pts;
  std::istringstream in(probe.out);
  // ffprobe prints one time per frame and line. stod stops at the first character that is not part
  // of the number, so a separator after it does no harm.
  for (std::string line; std::getline(in, line);) pts.push_back(std::stod(line));
  ASSERT_EQ(pts.size(), log.size());
  for (size_t i = 0; i < log.size(); ++i) {
    // Video time starts at the first frame, while the log counts from the machine's start, so the
    // first line's time is taken off. Frames are compared one by one, which would expose a
    // constant frame rate put in place of the retrace times.
    const double expected = static_cast<double>(log[i].micros - log[0].micros) / 1e6;
    // Matroska times are commonly kept in whole milliseconds, so a rounded value can differ from
    // the log by a fraction of one. 1.5 ms allows that, yet is far below the 14 ms between frames.
    ASSERT_NEAR(pts[i], expected, 0.0015) << "frame " << i;
  }
  // Decodes the sound to raw 16-bit stereo and counts the bytes, which measures the audio really
  // present and not a duration stated in the container.
  const CommandResult audio = hosttest::RunCommand(dir, "ffmpeg -v error -i show.mkv -map 0:a -f s16le -ac 2 -ar 48000 - | wc -c");
  ASSERT_EQ(audio.status, 0) << audio.err;
  // Four bytes make one stereo frame: 288000 bytes are 72000 frames, or 1.5 seconds.
  const double audioSeconds = std::stod(audio.out) / 4 / 48000;
  // The log gives the time at which the last frame begins, so its own duration, 1 / 70.086 s or
  // about 14 ms, is added to get the end of the video.
  const double videoSeconds = static_cast<double>(log.back().micros - log[0].micros) / 1e6 + 1.0 / 70.086;
  EXPECT_NEAR(audioSeconds, videoSeconds, 0.050);
}

// Runs many bad combinations of outputs in one directory and checks after each that neither it nor
// the show folder has changed. Since the directory is reused, a file left by one case would also
// fail the cases after it.
TEST_F(CaptureTest, OutputsAreRefusedBeforeTheShowAndNothingIsMade) {
  const std::string dir = hosttest::FreshDirectory("refused");
  std::filesystem::create_directory(dir + "/folder");
  // Prepares several ways of naming one file: a hard link shares the file itself, a symbolic link
  // leads to it by name, and the dangling link points at out.log, which does not exist. That last
  // one can be recognised only by following the name, as there is no file to compare.
  hosttest::RunCommand(dir, "touch plain && ln plain hardlink && ln -s out.log dangling && ln -s plain linked && "
                            "ln -s folder folderlink && mkfifo fifo");
  const std::string show = *showDir_ + "/";
  struct Case {
    std::string args;
    const char* mention;
    bool needsFfmpeg = false;
  };
  const Case cases[] = {
      {"--sheet nowhere/s.png", "nowhere does not exist"},
      {"--png nowhere/frames", "nowhere does not exist"},
      {"--png plain", "not a folder"},
      {"--log folder", "is a folder"},
      {"--wav /dev/null", "not a regular file"},
      {"--log plain --sheet hardlink", "name the same file"},
      {"--log out.log --png ./out.log", "name the same file"},
      {"--log " + hosttest::Quote(*showDir_ + "/VELTRA.DAT"), "the show's VELTRA.DAT"},
      // The show's DOS finds its files in any case: a new file of such a
      // name would be read instead of them.
      {"--log " + hosttest::Quote(show + "veltra.dat"), "as its own veltra.dat"},
      {"--wav " + hosttest::Quote(show + "Murane.Mod"), "as its own Murane.Mod"},
      {"--sheet " + hosttest::Quote(show + "murane.MOD"), "as its own murane.MOD"},
      // One file under two names: a dangling link to another output, a
      // frame's name in the --png folder (also through a link to it).
      {"--log out.log --sheet dangling", "name the same file"},
      {"--log out.log --wav dangling", "a symbolic link"},
      {"--png folder --log folder/frame-000300.png", "a frame of --png"},
      {"--png folderlink --wav ./folder/frame-000001.png", "a frame of --png"},
      {"--png folder --sheet folderlink/frame-1234567.png", "a frame of --png"},
      // The log and the WAV are written in place: never through a link to a
      // file, never into a FIFO.
      {"--log linked", "a symbolic link"},
      {"--wav linked", "a symbolic link"},
      {"--wav fifo", "not a regular file"},
      // A control character in a name is shown as an escape.
      {"--sheet \"$(printf 'no\\033where\\nelse')/s.png\"", "no\\x1bwhere\\nelse does not exist"},
      {"--video v.xyz --log out.log", "v.xyz", true},
      {"--video v --wav out.wav", "without an extension", true},
  };
  for (const Case& c : cases) {
    if (c.needsFfmpeg && !hosttest::OnPath("ffmpeg")) continue;
    const CommandResult r = Capture(dir, c.args);
    // Status 2 marks a refusal of the arguments, and the missing title line below shows that it
    // came before the show started.
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.mention), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out.find("Tessaloc"), std::string::npos) << c.args << ": the show ran";
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    // The whole listing is compared, so an output under a temporary name would be noticed too, and
    // so would an out.log created through the dangling link.
    EXPECT_EQ(names, (std::set<std::string>{".stderr", ".stdout", "dangling", "fifo", "folder", "folderlink", "hardlink",
                                            "linked", "plain"}))
        << c.args;
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/folder")) << c.args;
    // hardlink and linked both lead to this empty file, so bytes written through either name would
    // show up in its size.
    EXPECT_EQ(std::filesystem::file_size(dir + "/plain"), 0u) << c.args;
    std::set<std::string> showNames;
    for (const auto& entry : std::filesystem::directory_iterator(*showDir_)) showNames.insert(entry.path().filename());
    // A new file that differs from the show's own only in the case of its letters would appear
    // here as a third name.
    EXPECT_EQ(showNames, (std::set<std::string>{"MURANE.MOD", "VELTRA.DAT"})) << c.args;
  }
}

TEST_F(CaptureTest, SigtermFinishesTheVideoWithTheFramesShown) {
  if (!hosttest::OnPath("ffmpeg") || !hosttest::OnPath("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const std::string dir = hosttest::FreshDirectory("video-sigterm");
  // Built by hand because the shell must start the program in the background and keep its process
  // id, which the fixture's helper does not offer.
  const std::string capture = "env ULTRASND=240,1,1,5,5 " + hosttest::Quote(hosttest::BinaryPath("tessaloc-capture")) +
                              " -C " + hosttest::Quote(*showDir_) + " --log run.log --video show.mkv";
  // SIGTERM once the log shows the show under way (bounded by 240 s).
  const CommandResult r = hosttest::RunCommand(
      dir, "{ " + capture +
               " >cap.out 2>cap.err & pid=$!; n=0; while kill -0 $pid 2>/dev/null && [ $n -lt 24000 ] && "
               "[ \"$(cat run.log 2>/dev/null | wc -l)\" -lt 200 ]; do sleep 0.01; n=$((n+1)); done; "
               "kill -TERM $pid; wait $pid; }");
  const std::string err = hosttest::ReadFileText(dir + "/cap.err");
  // A process stopped by signal 15 is reported by the shell as 128 + 15 = 143.
  ASSERT_EQ(r.status, 143) << err;
  const std::string said = "stopped by SIGTERM after ";
  ASSERT_NE(err.find(said), std::string::npos) << err;
  // The number follows the phrase directly, and stoul stops at the first character after the
  // digits. It must equal both the log's line count and the frames decoded from the video, so the
  // three cannot disagree unnoticed.
  const size_t frames = std::stoul(err.substr(err.find(said) + said.size()));
  EXPECT_EQ(ParseLog(hosttest::ReadFileText(dir + "/run.log")).size(), frames);
  const CommandResult probe = hosttest::RunCommand(
      dir, "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 show.mkv");
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(std::stoul(probe.out), frames) << "the video holds the frames the log has";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".parts"), std::string::npos) << "left behind: " << entry.path();
  }
}

// SIGHUP ends the capture in order as SIGTERM does; a third signal ends it
// at once. Either way no temporary file or parts folder is left.
TEST_F(CaptureTest, StopSignalsLeaveNoTemporaryFiles) {
  struct Case {
    const char* name;
    const char* outputs;
    int signals;       // SIGHUPs sent, 50 ms apart
    bool video;
  };
  const Case cases[] = {
      {"hup-png", "--png frames --sheet sheet.png", 1, false},
      {"hup3-png", "--png frames --sheet sheet.png", 3, false},
      {"hup-video", "--video show.mkv", 1, true},
      {"hup3-video", "--video show.mkv", 3, true},
  };
  for (const Case& c : cases) {
    if (c.video && (!hosttest::OnPath("ffmpeg") || !hosttest::OnPath("ffprobe"))) continue;
    const std::string dir = hosttest::FreshDirectory(c.name);
    const std::string capture = "env ULTRASND=240,1,1,5,5 " + hosttest::Quote(hosttest::BinaryPath("tessaloc-capture")) +
                                " -C " + hosttest::Quote(*showDir_) + " --log run.log " + c.outputs;
    std::string kills = "kill -HUP $pid";
    // The first signal is already in the string, so the loop adds the rest: three signals give two
    // more kills, each after a pause. Their errors are discarded because the process may have
    // ended by then.
    for (int i = 1; i < c.signals; ++i) kills += "; sleep 0.05; kill -HUP $pid 2>/dev/null";
    // The signals once the log shows the show under way (bounded by 240 s).
    const CommandResult r = hosttest::RunCommand(
        dir, "{ " + capture +
                 " >cap.out 2>cap.err & pid=$!; n=0; while kill -0 $pid 2>/dev/null && [ $n -lt 24000 ] && "
                 "[ \"$(cat run.log 2>/dev/null | wc -l)\" -lt 200 ]; do sleep 0.01; n=$((n+1)); done; " +
                 kills + "; wait $pid; }");
    const std::string err = hosttest::ReadFileText(dir + "/cap.err");
    // 129 either way: exit 128 + SIGHUP, or ended by it.
    EXPECT_EQ(r.status, 129) << c.name << ": " << err;
    const std::string said = "stopped by SIGHUP after ";
    const size_t at = err.find(said);
    // Only a single signal promises an orderly end with a message and finished outputs. After
    // three the program may stop before it writes either, so just the status and the clean
    // directory are checked.
    if (c.signals == 1) {
      ASSERT_NE(at, std::string::npos) << c.name << ": " << err;
      const size_t frames = std::stoul(err.substr(at + said.size()));
      EXPECT_EQ(ParseLog(hosttest::ReadFileText(dir + "/run.log")).size(), frames) << c.name;
      if (c.video) {
        const CommandResult probe = hosttest::RunCommand(
            dir, "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 show.mkv");
        ASSERT_EQ(probe.status, 0) << c.name << ": " << probe.err;
        EXPECT_EQ(std::stoul(probe.out), frames) << c.name << ": the video holds the frames the log has";
      } else {
        EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/sheet.png")) << c.name;
      }
    }
    // The search goes into subfolders as well, since a temporary file could lie beside the
    // pictures in frames. Looking for ".part" also finds names with ".parts".
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      const std::string file = entry.path().filename().string();
      EXPECT_EQ(file.find(".part"), std::string::npos) << c.name << ": left behind: " << entry.path();
    }
  }
}

// A name as long as a name may be is written: the temporary name beside it
// is no longer.
TEST_F(CaptureTest, ALongestLegalSheetNameIsWritten) {
  const std::string dir = hosttest::FreshDirectory("long-name");
  // 251 letters and the 4 of ".png" make 255, the usual limit for one file name on Linux. Simply
  // adding a suffix to it for a temporary file would go past that limit.
  const std::string name = std::string(251, 's') + ".png";  // 255 bytes
  const CommandResult r = Capture(dir, "--sheet " + name + " --key esc@500");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/" + name));
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << "left behind: " << entry.path();
  }
}

// The line that says the music is silent gives the music's own reason.
TEST_F(CaptureTest, SilentMusicSaysWhy) {
  struct Case {
    const char* name;
    enum { None, Folder, Bytes } module;  // MURANE.MOD in the show's copy
    size_t bytes;                          // of 0xFF
    const char* reason;
  };
  const Case cases[] = {
      {"missing", Case::None, 0, "out.wav: the music is silent: MURANE.MOD: cannot be opened"},
      {"folder", Case::Folder, 0, "out.wav: the music is silent: MURANE.MOD is a folder, not a file"},
      {"short", Case::Bytes, 4, "out.wav: the music is silent: MURANE.MOD: 4 bytes, shorter than"},
      {"refused", Case::Bytes, 4000, "out.wav: the music is silent: MURANE.MOD: not a MOD"},
  };
  for (const Case& c : cases) {
    const std::string dir = hosttest::FreshDirectory(std::string("music-") + c.name);
    // Each case gets its own copy of the data file and its own version of the module, so the
    // shared show stays whole. The command has no -C and therefore plays the show in the working
    // directory.
    std::filesystem::copy_file(*showDir_ + "/VELTRA.DAT", dir + "/VELTRA.DAT");
    if (c.module == Case::Folder) std::filesystem::create_directory(dir + "/MURANE.MOD");
    if (c.module == Case::Bytes) std::ofstream(dir + "/MURANE.MOD", std::ios::binary) << std::string(c.bytes, '\xff');
    const CommandResult r = hosttest::RunCommand(
        dir, "env ULTRASND=240,1,1,5,5 " + hosttest::Quote(hosttest::BinaryPath("tessaloc-capture")) +
                 " --wav out.wav --key esc@1500");
    // Music that cannot be played does not fail the capture: the status stays 0 and the reason
    // goes to the error output.
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find("the module made no sound"), std::string::npos) << c.name << ": " << r.err;
  }
}

// Streamed outputs where a FIFO turns up: never waited on. A name switched
// between a file and a FIFO while the capture starts is refused (exit 2) or
// written, and never hangs the capture.
TEST_F(CaptureTest, AFifoAtAStreamedOutputNeverHangs) {
  const std::string dir = hosttest::FreshDirectory("fifo-race");
  // Opening a FIFO for writing normally blocks until something reads from it. Nothing does here,
  // so the program must find that out without waiting.
  ASSERT_EQ(hosttest::RunCommand(dir, "mkfifo log.fifo").status, 0);
  const CommandResult log = Capture(dir, "--log log.fifo --wav log.fifo.wav");
  EXPECT_EQ(log.status, 2) << log.err;
  EXPECT_NE(log.err.find("log.fifo: nothing reads from it"), std::string::npos) << log.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/log.fifo.wav")) << "nothing is made when one output is refused";
  // timeout ends a run after 20 seconds and then returns 124, which is how a hang becomes visible
  // below.
  const std::string capture = "timeout 20 " + hosttest::Quote(hosttest::BinaryPath("tessaloc-capture")) + " -C " +
                              hosttest::Quote(*showDir_) + " --key esc@100";
  struct Case {
    const char* option;
    const char* name;
  };
  for (const Case& c : {Case{"--wav", "race.wav"}, Case{"--log", "race.log"}}) {
    // A background loop keeps replacing the name with nothing, a plain file or a FIFO while 50
    // captures start one after another. The shell counts statuses 0 and 2 and collects the others
    // in a list, then prints the three results on one line.
    const CommandResult r = hosttest::RunCommand(
        dir, std::string("{ (while :; do rm -f ") + c.name + "; : > " + c.name + "; rm -f " + c.name + "; mkfifo " +
                 c.name + "; done) 2>/dev/null & swap=$!; ok=0; refused=0; other=''; for i in $(seq 50); do " +
                 capture + " " + c.option + " " + c.name + " >/dev/null 2>>errors; s=$?; case $s in 0) ok=$((ok+1));; "
                 "2) refused=$((refused+1));; *) other=\"$other $s\";; esac; done; kill $swap; wait $swap 2>/dev/null; "
                 "echo \"$ok $refused$other\"; }");
    std::istringstream said(r.out);
    int ok = -1, refused = -1;
    std::string other;
    said >> ok >> refused;
    // An output of "30 20 124" gives 30 written, 20 refused and " 124" as the rest. With no other
    // status the rest is empty. How the 50 runs divide depends on timing, so only their sum is
    // fixed.
    std::getline(said, other);
    EXPECT_EQ(ok + refused, 50) << c.option << ": " << r.out << hosttest::ReadFileText(dir + "/errors");
    EXPECT_EQ(other, "") << c.option << ": other statuses (124: hung)";
  }
}

TEST_F(CaptureTest, UsageAndErrorsAreReported) {
  const std::string dir = hosttest::FreshDirectory("errors");
  CommandResult r = Capture(dir, "--help");
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"-C DIR", "--log FILE", "--png DIR", "--every N", "--at N", "--key NAME@MS", "--wav FILE"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  struct Case {
    const char* args;
    const char* mention;
  };
  for (const Case c : {Case{"--frobnicate", "--frobnicate"}, Case{"--key esc@soon", "--key"},
                       Case{"--log no/such/dir/run.log", "no/such/dir/run.log"}}) {
    r = Capture(dir, c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.mention), std::string::npos) << c.args << ": " << r.err;
  }
  // A number out of range: the reason and a usage line.
  r = Capture(dir, "--key esc@8839932038604383773");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("esc@8839932038604383773"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Usage: tessaloc-capture"), std::string::npos) << r.err;
  // Run without the fixture's helper, which would add the -C of the test show.
  r = hosttest::RunCommand(dir, hosttest::Quote(hosttest::BinaryPath("tessaloc-capture")) + " -C nowhere");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("nowhere"), std::string::npos) << r.err;
}

}  // namespace
