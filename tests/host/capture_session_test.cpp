// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's session in this process: outputs that fail or are asked to
// stop end the show through the machine's own end, the session returns how
// it ended, and the process goes on to run another.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/common/capture_log.h"
#include "host/common/capture_music.h"
#include "host/common/capture_session.h"
#include "platform/machine.h"
#include "show_folder.h"

namespace {

using host::CaptureEnding;

// An output that keeps what the session did with it; it may fail at a
// frame, or refuse to open.
class Probe : public host::CaptureOutput {
 public:
  static constexpr uint64_t Never = ~uint64_t{0};

  explicit Probe(uint64_t failAt = Never, bool opens = true) : failAt_(failAt), opens_(opens) {}

  bool Open() override {
    record->opened = opens_;
    return opens_ || Context().Fail("probe: cannot open");
  }
  bool WantsPicture(uint64_t number) const override { return wantsEvery != 0 && number % wantsEvery == 0; }
  bool WantsRgb(const machine::VgaFrame& frame) const override { return WantsPicture(frame.number); }
  void Frame(const machine::VgaFrame& frame) override {
    if (frame.number == failAt_) {
      Context().Failed("probe: failed at frame " + std::to_string(frame.number));
      record->wentOnAfterFailing = true;
    }
    ++record->frames;
    record->lastTime = frame.time;
    if (frame.rgb != nullptr) ++record->pictures;
  }
  void Finish(CaptureEnding ending) override {
    record->finished = true;
    record->finishedAs = ending;
  }
  void Tidy(CaptureEnding ending) override {
    EXPECT_TRUE(record->finished) << "tidied before it was finished";
    record->tidiedAs = ending;
  }

  // What the session did with it, kept by the test past the session,
  // which owns the probe.
  struct Record {
    bool opened = false;
    uint64_t frames = 0;
    uint64_t pictures = 0;
    machine::Time lastTime = 0;
    bool wentOnAfterFailing = false;
    bool finished = false;
    CaptureEnding finishedAs = CaptureEnding::Complete;
    CaptureEnding tidiedAs = CaptureEnding::Complete;
  };

  uint64_t wantsEvery = 0;
  std::shared_ptr<Record> record = std::make_shared<Record>();

 private:
  uint64_t failAt_;
  bool opens_;
};

class CaptureSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(hosttest::FreshDirectory("capture-session"));
    std::string error;
    ASSERT_TRUE(hosttest::WriteShowFolder(*dir_, error)) << error;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Runs a session over outputs (kept by the caller through the pointers
  // it took before); stderr is what the session said.
  static host::CaptureOutcome Run(std::vector<std::unique_ptr<host::CaptureOutput>> outputs,
                                  host::CaptureSettings settings, std::string& stderrText) {
    machine::Config config;
    config.directory = *dir_;
    host::CaptureSession session(std::move(settings), std::move(outputs));
    testing::internal::CaptureStderr();
    const host::CaptureOutcome outcome = session.Run(config);
    stderrText = testing::internal::GetCapturedStderr();
    return outcome;
  }

  template <typename... Outputs>
  static std::vector<std::unique_ptr<host::CaptureOutput>> List(std::unique_ptr<Outputs>... outputs) {
    std::vector<std::unique_ptr<host::CaptureOutput>> list;
    (list.push_back(std::move(outputs)), ...);
    return list;
  }

  static host::CaptureSettings EscAt(uint64_t ms) {
    host::CaptureSettings settings;
    settings.keys = {host::CaptureKey{"esc", 0x01, ms}};
    return settings;
  }

  static std::string* dir_;
};

std::string* CaptureSessionTest::dir_ = nullptr;

// The failure unwinds the machine from inside the frame: the output's
// Frame does not go on, the outputs after it never see that frame, every
// output is finished and tidied as failed. Then the same process runs the
// show again to its end.
TEST_F(CaptureSessionTest, AFailedOutputStopsTheShowAndTheProcessRunsAnother) {
  auto failing = std::make_unique<Probe>(40);
  auto after = std::make_unique<Probe>();
  auto failingProbe = failing->record;
  auto afterProbe = after->record;
  std::string said;
  const host::CaptureOutcome outcome = Run(List(std::move(failing), std::move(after)), EscAt(60000), said);
  EXPECT_EQ(outcome.ending, CaptureEnding::Failed);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.Status(), 2);
  EXPECT_EQ(outcome.frames, 40u);
  EXPECT_EQ(said, "tessaloc-capture: probe: failed at frame 40\n");
  EXPECT_FALSE(failingProbe->wentOnAfterFailing);
  EXPECT_EQ(afterProbe->frames, 40u);
  for (const auto& probe : {failingProbe, afterProbe}) {
    EXPECT_TRUE(probe->finished);
    EXPECT_EQ(probe->finishedAs, CaptureEnding::Failed);
    EXPECT_EQ(probe->tidiedAs, CaptureEnding::Failed);
  }

  auto again = std::make_unique<Probe>();
  auto againProbe = again->record;
  const host::CaptureOutcome second = Run(List(std::move(again)), EscAt(2500), said);
  EXPECT_EQ(second.ending, CaptureEnding::Complete);
  EXPECT_EQ(second.Status(), second.showStatus);
  EXPECT_EQ(second.showStatus, 0);
  EXPECT_EQ(said, "");
  EXPECT_EQ(againProbe->frames, second.frames);
  EXPECT_GE(machine::Microseconds(againProbe->lastTime), 2500000u) << "the show ran from the start again";
  EXPECT_EQ(againProbe->finishedAs, CaptureEnding::Complete);
}

// The real log on a device that takes nothing: its first flush fails in the
// middle of the show, which the session ends with the log's message.
TEST_F(CaptureSessionTest, TheLogOnAFullDeviceFailsMidShow) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto after = std::make_unique<Probe>();
  auto afterProbe = after->record;
  std::string said;
  const host::CaptureOutcome outcome =
      Run(List(std::make_unique<host::CaptureLog>("/dev/full", true), std::move(after)), EscAt(60000), said);
  EXPECT_EQ(outcome.ending, CaptureEnding::Failed);
  EXPECT_EQ(outcome.Status(), 2);
  EXPECT_EQ(said, "tessaloc-capture: /dev/full: write failed: No space left on device\n");
  EXPECT_EQ(outcome.frames, 0u) << "line by line, the first frame's line fails";
  EXPECT_EQ(afterProbe->frames, 0u);
}

// What the up-front checks missed (a name that became another name of a
// file in use after them) is refused when the output opens: the log and the
// WAV are compared with the show's files and each other before they are
// emptied, and the show never starts.
TEST_F(CaptureSessionTest, AStreamedOutputThatIsAFileInUseIsRefusedUnemptied) {
  const std::string dir = hosttest::FreshDirectory("claimed");
  const std::string pack = dir + "/pack", log = dir + "/run.log";
  std::ofstream(pack) << "the show's";
  struct Case {
    const char* name;
    std::string logAt, wavAt;  // hard links to pack and log, or fresh names
    const char* said;
  };
  const Case cases[] = {
      {"log is the pack", dir + "/pack-link", "", "pack-link: the same file as the show's pack"},
      {"wav is the pack", "", dir + "/pack-link", "pack-link: the same file as the show's pack"},
      {"wav is the log", log, dir + "/log-link", "log-link: the same file as " },
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir + "/pack-link");
    std::filesystem::remove(dir + "/log-link");
    std::filesystem::remove(log);
    std::ofstream(log) << "lines";
    std::filesystem::create_hard_link(pack, dir + "/pack-link");
    std::filesystem::create_hard_link(log, dir + "/log-link");
    host::CaptureSettings settings = EscAt(2500);
    settings.inputs = {pack};
    std::vector<std::unique_ptr<host::CaptureOutput>> outputs;
    if (!c.logAt.empty()) outputs.push_back(std::make_unique<host::CaptureLog>(c.logAt, false));
    if (!c.wavAt.empty()) outputs.push_back(std::make_unique<host::CaptureMusic>(c.wavAt, c.wavAt));
    auto probe = std::make_unique<Probe>();
    auto record = probe->record;
    outputs.push_back(std::move(probe));
    std::string said;
    const host::CaptureOutcome outcome = Run(std::move(outputs), std::move(settings), said);
    EXPECT_EQ(outcome.Status(), 2) << c.name;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
    EXPECT_EQ(record->frames, 0u) << c.name << ": the show ran";
    EXPECT_EQ(hosttest::ReadFileText(pack), "the show's") << c.name;
    // Only a log that opened is emptied.
    EXPECT_EQ(hosttest::ReadFileText(dir + "/log-link"), c.logAt == log ? "" : "lines") << c.name;
  }
}

// A stop request is taken at the next frame; the outputs are finished as
// stopped, and the outcome gives the request back (the capture: a signal).
// One made before the show starts stops it before its first frame.
TEST_F(CaptureSessionTest, AStopRequestFinishesTheOutputsWithWhatWasShown) {
  for (const uint64_t stopAt : {uint64_t{0}, uint64_t{100}}) {
    SCOPED_TRACE("stop at frame " + std::to_string(stopAt));
    auto probe = std::make_unique<Probe>();
    auto seen = probe->record;
    host::CaptureSettings settings = EscAt(60000);
    settings.stopRequest = [seen, stopAt] { return seen->frames >= stopAt ? SIGTERM : 0; };
    std::string said;
    const host::CaptureOutcome outcome = Run(List(std::move(probe)), std::move(settings), said);
    EXPECT_EQ(outcome.ending, CaptureEnding::Stopped);
    EXPECT_EQ(outcome.stopRequest, SIGTERM);
    EXPECT_EQ(outcome.Status(), 128 + SIGTERM);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.frames, stopAt);
    EXPECT_EQ(seen->frames, stopAt);
    EXPECT_EQ(seen->finishedAs, CaptureEnding::Stopped);
    EXPECT_EQ(said, "");
  }
}

// Outputs open in order; when one cannot, those opened are finished as
// failed and the show never runs.
TEST_F(CaptureSessionTest, AnOutputThatCannotOpenStopsTheCaptureBeforeTheShow) {
  auto first = std::make_unique<Probe>();
  auto refusing = std::make_unique<Probe>(Probe::Never, false);
  auto last = std::make_unique<Probe>();
  auto firstProbe = first->record;
  auto lastProbe = last->record;
  std::string said;
  const host::CaptureOutcome outcome = Run(List(std::move(first), std::move(refusing), std::move(last)), EscAt(2500), said);
  EXPECT_EQ(outcome.ending, CaptureEnding::Failed);
  EXPECT_EQ(outcome.Status(), 2);
  EXPECT_EQ(outcome.frames, 0u);
  EXPECT_EQ(said, "tessaloc-capture: probe: cannot open\n");
  EXPECT_TRUE(firstProbe->opened);
  EXPECT_FALSE(lastProbe->opened) << "nothing opens after a refusal";
  EXPECT_EQ(firstProbe->frames, 0u);
  EXPECT_EQ(firstProbe->tidiedAs, CaptureEnding::Failed);
}

// The VGA scans a picture out when any output wants it, and every output
// is handed that picture; frames no output wants come without one.
TEST_F(CaptureSessionTest, APictureIsMadeWhenAnyOutputWantsIt) {
  auto everyThird = std::make_unique<Probe>();
  auto everyFifth = std::make_unique<Probe>();
  auto none = std::make_unique<Probe>();
  everyThird->wantsEvery = 3;
  everyFifth->wantsEvery = 5;
  auto noneProbe = none->record;
  std::string said;
  const host::CaptureOutcome outcome =
      Run(List(std::move(everyThird), std::move(everyFifth), std::move(none)), EscAt(3000), said);
  ASSERT_EQ(outcome.ending, CaptureEnding::Complete);
  // Frames 0 to n - 1: multiples of 3 or 5, counted by inclusion-exclusion.
  const uint64_t n = outcome.frames;
  const uint64_t wanted = (n + 2) / 3 + (n + 4) / 5 - (n + 14) / 15;
  EXPECT_EQ(noneProbe->pictures, wanted);
}

TEST(CaptureOutcome, StatusSaysHowTheCaptureEnded) {
  struct Case {
    CaptureEnding ending;
    bool failed, pipeClosed;
    int stopRequest, showStatus, status;
  };
  for (const Case c : {Case{CaptureEnding::Complete, false, false, 0, 3, 3},
                       Case{CaptureEnding::Complete, true, false, 0, 0, 2},
                       Case{CaptureEnding::Failed, true, false, 0, 0, 2},
                       Case{CaptureEnding::Stopped, false, false, SIGINT, 0, 128 + SIGINT},
                       Case{CaptureEnding::Stopped, false, true, 0, 0, 128 + SIGPIPE},
                       Case{CaptureEnding::Failed, true, true, 0, 0, 128 + SIGPIPE}}) {
    host::CaptureOutcome outcome;
    outcome.ending = c.ending;
    outcome.failed = c.failed;
    outcome.pipeClosed = c.pipeClosed;
    outcome.stopRequest = c.stopRequest;
    outcome.showStatus = c.showStatus;
    EXPECT_EQ(outcome.Status(), c.status) << static_cast<int>(c.ending) << " failed " << c.failed << " pipe "
                                          << c.pipeClosed;
  }
}

}  // namespace
