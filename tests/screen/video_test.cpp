// SPDX-License-Identifier: GPL-3.0-or-later
// Mode changes, the page shown in mode 0Dh and the retrace wait.
#include <string>

#include "codecs/anim.h"
#include "screen_fixture.h"
#include "show/show_state.h"

namespace screen_test {
namespace {

using machine::TraceKind;

// Checks mode changes, page flipping and the retrace wait through the recorded BIOS calls, port
// writes and VGA state. The mode tests first dirty the planes and the DAC, so that clearing, or
// leaving alone, can be seen afterwards. FillAllPlanes does the dirtying by opening the
// sequencer's map mask to all four planes and filling 64 KB through ScreenWindow, and FirstNonZero
// then inspects each plane. The display step tests set showState and animState by hand, and place
// the step's port writes before or after the retrace by their times.
void FillAllPlanes(uint8_t value) {
  OutPortByte(0x3C4, 0x02);
  OutPortByte(0x3C5, 0x0F);
  VideoFill(ScreenWindow, value, 0x10000);
}

// First offset of a plane that is not zero, or -1.
int FirstNonZero(int plane) {
  const uint8_t* p = machine::VideoPlane(plane);
  for (int i = 0; i < 0x10000; ++i)
    if (p[i] != 0) return i;
  return -1;
}

class SetVideoModeTest : public ScreenTest {};

TEST_F(SetVideoModeTest, SameModeOnlyEnablesPlanesAndClears) {
  std::vector<uint8_t> dac(768);
  // A varied ramp instead of one colour, so that a reloaded or blackened DAC cannot pass for an
  // untouched one.
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>(i % 61);
  LoadDac(dac);
  FillAllPlanes(0x5A);
  // Leaves only plane 0 writable. A clear that did not enable the planes first would leave 0x5A in
  // planes 1 to 3.
  OutPortByte(0x3C4, 0x02);
  OutPortByte(0x3C5, 0x01);
  events.clear();

  SetVideoMode(0x0D);

  EXPECT_TRUE(Events(TraceKind::RealModeInt).empty()) << "no BIOS call";
  auto writes = PortWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].port, 0x3C4);
  EXPECT_EQ(writes[0].value, 0x02u);
  EXPECT_EQ(writes[1].port, 0x3C5);
  EXPECT_EQ(writes[1].value, 0x0Fu);
  EXPECT_EQ(std::vector<uint8_t>(machine::Dac(), machine::Dac() + 768), dac) << "DAC untouched";
  for (int plane = 0; plane < 4; ++plane) EXPECT_EQ(FirstNonZero(plane), -1) << "plane " << plane;
  EXPECT_EQ(currentVideoMode, 0x0D);
}

TEST_F(SetVideoModeTest, ChangeInto13hIsOneBiosCallAndNothingElse) {
  // The fixture starts in mode 0Dh, so this is a real change and not the same-mode path.
  SetVideoMode(0x13);
  auto ints = Events(TraceKind::RealModeInt);
  ASSERT_EQ(ints.size(), 1u);
  // For an interrupt event the port field carries the interrupt number.
  EXPECT_EQ(ints[0].port, VideoInterrupt);
  EXPECT_EQ(ints[0].ax, 0x0013);
  EXPECT_TRUE(PortWrites().empty()) << "no attribute registers, DAC or explicit clear";
  EXPECT_EQ(currentVideoMode, 0x13);
  EXPECT_EQ(machine::VideoMode(), 0x13);
}

TEST_F(SetVideoModeTest, ChangeIntoPlanarModesBlacksTheDacAndSetsIdentityAttributes) {
  for (uint8_t mode : {uint8_t{0x12}, uint8_t{0x0D}}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    // Going through 13h first makes the call under test a real change in both rounds, also for
    // 0Dh, the mode the fixture starts in.
    SetVideoMode(0x13);
    LoadDac(std::vector<uint8_t>(768, 40));
    FillAllPlanes(0xA5);
    events.clear();

    SetVideoMode(mode);

    auto ints = Events(TraceKind::RealModeInt);
    // One call sets the mode and sixteen more set one attribute register each.
    ASSERT_EQ(ints.size(), 17u);
    EXPECT_EQ(ints[0].ax, mode) << "set mode, bit 7 clear";
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(ints[1 + i].port, VideoInterrupt);
      EXPECT_EQ(ints[1 + i].ax, 0x1000) << "register " << i;
      // BL is the register and BH its value, so identity means equal bytes: register 5 gives
      // 0x0505.
      EXPECT_EQ(ints[1 + i].bx, i << 8 | i) << "register " << i;
    }
    auto writes = PortWrites();
    // The 771 writes are the DAC index, 768 zeros, and the map mask pair at positions 769 and 770.
    // The planes are opened only after the DAC is black.
    ASSERT_EQ(writes.size(), 1u + 768u + 2u);
    EXPECT_EQ(writes[0].port, DacIndexPort);
    EXPECT_EQ(writes[0].value, 0u);
    for (int i = 1; i <= 768; ++i) {
      ASSERT_EQ(writes[i].port, DacDataPort) << "write " << i;
      ASSERT_EQ(writes[i].value, 0u) << "write " << i;
    }
    EXPECT_EQ(writes[769].port, 0x3C4);
    EXPECT_EQ(writes[769].value, 0x02u);
    EXPECT_EQ(writes[770].port, 0x3C5);
    EXPECT_EQ(writes[770].value, 0x0Fu);

    EXPECT_EQ(currentVideoMode, mode);
    EXPECT_EQ(machine::VideoMode(), mode);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(machine::Dac()[i], 0) << "DAC value " << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(machine::AttributeRegister(i), i);
    for (int plane = 0; plane < 4; ++plane) EXPECT_EQ(FirstNonZero(plane), -1) << "plane " << plane;
  }
}

class DisplayFrameStepTest : public ScreenTest {};

TEST_F(DisplayFrameStepTest, PageByFrameIndexParityInAnimModesOnly) {
  struct Case {
    ShowMode mode;
    uint32_t frameIndex;
    uint16_t start;
    int32_t drawPage;  // offset from ScreenWindow; -1: left unchanged
  };
  // In the ANIM modes an even frame index shows the page at 0 and draws at 0x8000, and an odd one
  // swaps them, so drawing goes to the hidden page. The other modes use index 1 to show that
  // parity is ignored there.
  const Case cases[] = {
      {ModeAnim, 0, 0x0000, 0x8000},      {ModeAnim, 1, 0x8000, 0x0000},
      {ModeAnim, 6, 0x0000, 0x8000},      {ModeAnimStill, 0, 0x0000, 0x8000},
      {ModeAnimStill, 3, 0x8000, 0x0000}, {ModePicture, 1, 0x0000, -1},
      {ModeFli, 1, 0x0000, -1},           {ModeFade, 1, 0x0000, -1},
  };
  // An offset that is neither page start, so any assignment to DrawPage would be noticed.
  const VideoPtr untouched = ScreenWindow + 0x1234;
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " frameIndex " + std::to_string(c.frameIndex));
    showState.showMode = c.mode;
    showState.entryFrames = 100;  // past every fade
    animState.frameIndex = c.frameIndex;
    DrawPage = untouched;
    // A start address left over from an odd page.
    OutPortByte(0x3D4, 0x0C);
    // Makes the start address 0x8000 beforehand, so the cases that expect 0 depend on the step
    // really writing it.
    OutPortByte(0x3D5, 0x80);
    events.clear();

    DisplayFrameStep();

    EXPECT_EQ(showState.entryFrames, 101u);
    EXPECT_EQ(machine::CrtStartAddress(), c.start);
    VideoPtr want = c.drawPage < 0 ? untouched : ScreenWindow + static_cast<uint32_t>(c.drawPage);
    EXPECT_EQ(DrawPage.offset, want.offset);
    auto writes = PortWrites();
    ASSERT_EQ(writes.size(), 4u) << "start address only; no palette after a fade";
    const uint16_t ports[] = {0x3D4, 0x3D5, 0x3D4, 0x3D5};
    // The high byte goes out through register 0Ch, then the low byte through 0Dh. Both pages lie
    // on a 256-byte boundary, so the low byte is 0 either way.
    const uint32_t values[] = {0x0C, uint32_t{c.start} >> 8, 0x0D, 0x00};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(writes[i].port, ports[i]) << "write " << i;
      EXPECT_EQ(writes[i].value, values[i]) << "write " << i;
    }
  }
}

TEST_F(DisplayFrameStepTest, StartAddressBeforeTheRetraceAndPaletteAfterIt) {
  SetVideoMode(0x13);
  showState.showMode = ModePicture;
  showState.scriptPos = 10;
  // The step raises this to 1, which makes it the first fade-in step and so guarantees a palette
  // write to time.
  showState.entryFrames = 0;
  events.clear();
  frames.times.clear();
  machine::Time before = machine::Now();

  DisplayFrameStep();

  ASSERT_EQ(frames.times.size(), 1u) << "exactly one retrace";
  machine::Time retrace = frames.times[0];
  EXPECT_GT(retrace, before);
  EXPECT_EQ(machine::Now(), retrace);
  for (const auto& e : PortWrites()) {
    if (e.port == 0x3D4 || e.port == 0x3D5) {
      EXPECT_LT(e.time, retrace) << "CRT write after the wait";
    }
    if (e.port == DacIndexPort || e.port == DacDataPort) {
      // Exact equality is possible because the whole palette load takes no machine time.
      EXPECT_EQ(e.time, retrace) << "DAC write before the wait";
    }
  }
  auto dac = DacWrites();
  // Without this check the loop above would also pass if no palette had been written.
  ASSERT_EQ(dac.size(), 1u);
  EXPECT_EQ(dac[0].values.size(), 768u);
}

TEST_F(ScreenTest, WaitRetraceDuringARetraceReturnsAtTheStartOfTheNext) {
  // The fixture leaves the machine just inside a retrace, so this call too has to wait for the
  // following one.
  WaitRetrace();
  ASSERT_EQ(frames.times.size(), 1u);
  EXPECT_EQ(machine::Now(), frames.times[0]) << "returns at the start of a retrace";
  // Still inside that retrace.
  WaitRetrace();
  ASSERT_EQ(frames.times.size(), 2u) << "waits for the next retrace, not at once";
  EXPECT_EQ(machine::Now(), frames.times[1]);
  EXPECT_GT(frames.times[1], frames.times[0]);
}

}  // namespace
}  // namespace screen_test
