// SPDX-License-Identifier: GPL-3.0-or-later
// A powered-on machine with the show's state reset, a recording of what the
// program did to it, and the retraces the VGA handed over.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "screen/video.h"
#include "show/show.h"

namespace screen_test {

constexpr uint16_t VideoInterrupt = 0x10;
constexpr uint16_t DacIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;

class FrameRecorder : public machine::Host {
 public:
  void Frame(const machine::VgaFrame& frame) override { times.push_back(frame.time); }
  std::vector<machine::Time> times;
};

// The values of one write to the DAC from entry 0, with the time it began.
struct DacWrite {
  machine::Time time = 0;
  std::vector<uint8_t> values;
};

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::Reset(machine::Config{});
    ResetProgramState();
    machine::SetHost(&frames);
    machine::SetTrace([this](const machine::TraceEvent& e) { events.push_back(e); });
    ScreenWindow = VideoWindowAt(0xA0000);
    // As the start-up leaves it: mode 0Dh set directly through the BIOS.
    SetAx(0x000D);
    RealModeCall(VideoInterrupt);
    currentVideoMode = 0x0D;
    // The show's steady state: each wait begins right after a retrace began.
    WaitRetrace();
    frames.times.clear();
    events.clear();
  }
  void TearDown() override {
    machine::SetTrace(nullptr);
    machine::SetHost(nullptr);
  }

  std::vector<machine::TraceEvent> Events(machine::TraceKind kind) const {
    std::vector<machine::TraceEvent> out;
    for (const auto& e : events)
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  std::vector<machine::TraceEvent> PortWrites() const { return Events(machine::TraceKind::PortWrite); }

  // Every DAC write since the trace began, split at each index write.
  std::vector<DacWrite> DacWrites() const {
    std::vector<DacWrite> out;
    for (const auto& e : events) {
      if (e.kind != machine::TraceKind::PortWrite) continue;
      if (e.port == DacIndexPort) {
        EXPECT_EQ(e.value, 0u) << "DAC writes start at entry 0";
        out.push_back(DacWrite{e.time, {}});
      } else if (e.port == DacDataPort) {
        if (out.empty()) {
          ADD_FAILURE() << "DAC data written before the index";
          out.push_back(DacWrite{e.time, {}});
        }
        out.back().values.push_back(static_cast<uint8_t>(e.value));
      }
    }
    return out;
  }

  // Loads the DAC directly (the program's way: index, then values).
  static void LoadDac(const std::vector<uint8_t>& values) {
    OutPortByte(DacIndexPort, 0);
    for (uint8_t v : values) OutPortByte(DacDataPort, v);
  }

  FrameRecorder frames;
  std::vector<machine::TraceEvent> events;
};

}  // namespace screen_test
