// SPDX-License-Identifier: GPL-3.0-or-later
// A powered-on machine for each test, with a recording front end.
#pragma once

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/platform.h"
#include "support/machine_fixture.h"

namespace platform_test {

// Gives each test a freshly reset machine with a host that records what the machine hands over.
// SetUp powers it on with the test's own directory, and a test may call PowerOn again with another
// configuration. TearDown detaches host and trace, because the host is a member and dies with the
// test. The functions below wrap common register sequences.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { PowerOn(machine_fixture::VirtualConfig(dir.Path())); }
  void TearDown() override {
    machine::SetHost(nullptr);
    machine::SetTrace(nullptr);
  }
  void PowerOn(const machine::Config& config) {
    machine::Reset(config);
    machine::SetHost(&host);
  }

  machine_fixture::TempDir dir;
  machine_fixture::RecordingHost host;
};

inline VideoPtr ScreenAt(uint32_t offset) { return VideoWindowAt(0xA0000) + offset; }

inline void SetMode(uint8_t mode) {
  SetAx(mode);
  RealModeCall(0x10);
}

inline void WriteDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  OutPortByte(0x3C8, index);
  OutPortByte(0x3C9, r);
  OutPortByte(0x3C9, g);
  OutPortByte(0x3C9, b);
}

inline void SetMapMask(uint8_t mask) {
  OutPortByte(0x3C4, 0x02);
  OutPortByte(0x3C5, mask);
}

// The 16-bit address goes into two CRTC registers, high byte in 0Ch and low byte in 0Dh.
inline void SetStartAddress(uint16_t start) {
  OutPortByte(0x3D4, 0x0C);
  OutPortByte(0x3D5, static_cast<uint8_t>(start >> 8));
  OutPortByte(0x3D4, 0x0D);
  OutPortByte(0x3D5, static_cast<uint8_t>(start));
}

// Widens a six-bit DAC value to eight bits by repeating its top bits, so 0 stays 0, 63 becomes 255
// and 32 becomes 130.
inline uint8_t Expand(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

}  // namespace platform_test
