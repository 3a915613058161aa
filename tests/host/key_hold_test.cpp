// SPDX-License-Identifier: GPL-3.0-or-later
// A key tap as a script sends it (press and release within a millisecond)
// reaches the show when the release waits for the press to last.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/common/capture_session.h"
#include "host/common/key_input.h"
#include "host/common/show_runner.h"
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

// The capture's output that keeps the time of the last frame.
class LastFrame : public host::CaptureOutput {
 public:
  bool Open() override { return true; }
  void Frame(const machine::VgaFrame& frame) override { time = frame.time; }
  machine::Time time = 0;
};

// A front end's own key path, as it is used: a key goes down and up at
// once, from inside the first frame at or after tapMs.
enum class FrontEnd { Window, Page };

class TappingHost : public Recorder {
 public:
  TappingHost(FrontEnd frontEnd, uint64_t tapMs) : frontEnd_(frontEnd), tapAt_(machine::FromMilliseconds(tapMs)) {}
  void Frame(const machine::VgaFrame& frame) override {
    Recorder::Frame(frame);
    if (tapped_ || frame.time < tapAt_) return;
    tapped_ = true;
    for (const bool down : {true, false}) {
      if (frontEnd_ == FrontEnd::Window) EXPECT_TRUE(host::SendUsageKey(41, down));  // SDL's Escape
      else EXPECT_TRUE(host::SendBrowserKey("Escape", down));
    }
  }

 private:
  FrontEnd frontEnd_;
  machine::Time tapAt_;
  bool tapped_ = false;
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

  // The same through a front end's path (the capture's: a session's key
  // press, asked to last 1 ms, which the kit's hold lengthens).
  static double EndSecondsThrough(const char* frontEnd, uint64_t tapMs) {
    machine::Config config;
    config.directory = *dir_;
    const std::string name = frontEnd;
    if (name == "capture") {
      host::CaptureSettings settings;
      settings.keys = {host::CaptureKey{"esc", 0x01, tapMs}};
      settings.keyHoldMs = 1;
      auto output = std::make_unique<LastFrame>();
      const LastFrame* last = output.get();
      std::vector<std::unique_ptr<host::CaptureOutput>> outputs;
      outputs.push_back(std::move(output));
      host::CaptureSession session(std::move(settings), std::move(outputs));
      EXPECT_EQ(session.Run(config).ending, host::CaptureEnding::Complete);
      return static_cast<double>(last->time) / static_cast<double>(machine::TicksPerSecond);
    }
    TappingHost tapper(name == "window" ? FrontEnd::Window : FrontEnd::Page, tapMs);
    host::RunShowOn(tapper, config);
    return static_cast<double>(tapper.last) / static_cast<double>(machine::TicksPerSecond);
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

// One policy in every front end: a tap whose release comes at once is
// seen, and a tap inside a 64-step fade is missed, as in the window.
TEST_F(KeyHold, OnePolicyInEveryFrontEnd) {
  for (const char* frontEnd : {"window", "page", "capture"}) {
    for (const uint64_t tapMs : {uint64_t{2500}, uint64_t{107900}}) {
      SCOPED_TRACE(std::string(frontEnd) + ", tap at " + std::to_string(tapMs) + " ms");
      const double end = EndSecondsThrough(frontEnd, tapMs);
      const double tap = static_cast<double>(tapMs) / 1000;
      if (tapMs == 2500) {
        EXPECT_GE(end, tap);
        EXPECT_LT(end, tap + 0.3) << "Esc was seen within a pass";
      } else {
        EXPECT_GT(end, tap + 5) << "the tap inside the fade was missed";
      }
    }
  }
}

}  // namespace
