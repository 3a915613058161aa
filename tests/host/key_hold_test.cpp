// A key tap as a script sends it (press and release within a millisecond)
// reaches the show when the release waits for the press to last.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine.h"
#include "show/show.h"
#include "show_folder.h"

namespace {

constexpr uint8_t Esc = 0x01, EscRelease = 0x81;

class Recorder : public machine::Host {
 public:
  void Frame(const machine::VgaFrame& frame) override { last = frame.time; }
  void Teletype(char) override {}
  machine::Time last = 0;
};

class KeyHold : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(hosttest::FreshDirectory("key-hold"));
    std::string error;
    ASSERT_TRUE(hosttest::WriteShowFolder(*dir_, error)) << error;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Machine time of the show's last frame after an Esc tap at tapMs whose
  // release follows 1 ms later, held for holdMs after the press.
  static double EndSeconds(uint64_t tapMs, uint64_t holdMs) {
    machine::Config config;
    config.directory = *dir_;
    machine::Reset(config);
    ResetProgramState();
    Recorder recorder;
    machine::SetHost(&recorder);
    machine::ScheduleScanCode(machine::FromMilliseconds(tapMs), Esc);
    machine::ScheduleScanCodeAfterHold(machine::FromMilliseconds(tapMs + 1), EscRelease, Esc,
                                       machine::FromMilliseconds(holdMs));
    machine::Run(RunShow);
    machine::SetHost(nullptr);
    return static_cast<double>(recorder.last) / static_cast<double>(machine::TicksPerSecond);
  }

  static std::string* dir_;
};

std::string* KeyHold::dir_ = nullptr;

// The show reads port 60h once a pass: without the hold the release has
// replaced the press by then; in a 64-step fade of the hi-res pictures
// (107.5-108.4 s) the pass outlasts the hold, and the tap is missed as on
// the original machine.
TEST_F(KeyHold, ScriptedTapIsSeenButNotInsideAFade) {
  struct Case {
    uint64_t tapMs, holdMs;
    bool seen;
  };
  for (const Case c : {Case{2500, 0, false}, Case{2500, 30, true}, Case{6000, 30, true}, Case{9020, 30, true},
                       Case{107900, 30, false}}) {
    SCOPED_TRACE("tap at " + std::to_string(c.tapMs) + " ms, hold " + std::to_string(c.holdMs) + " ms");
    const double end = EndSeconds(c.tapMs, c.holdMs);
    const double tap = static_cast<double>(c.tapMs) / 1000;
    if (c.seen) {
      EXPECT_GE(end, tap);
      EXPECT_LT(end, tap + 0.3) << "Esc was seen within a pass";
    } else {
      EXPECT_GT(end, tap + 5) << "the tap was missed: the show went on";
    }
  }
}

}  // namespace
