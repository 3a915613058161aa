// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "show/show.h"
#include "show/show_state.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"

using namespace machine_fixture;
using namespace pack_fixture;

namespace {

// Checks the built-in show script twice, first as raw bytes and then by starting its entries one
// after another on the emulated PC. The programs that run on the machine copy what they see into
// file-level vectors, and the tests compare those once the run has ended. A short installed script
// then shows how the palette is filled before a picture. Both runs need PowerOn first, since
// showState and the machine are shared.
struct TableRow {
  uint32_t timing;
  uint8_t control;
  uint32_t entryEnd;
  uint32_t framePeriod;  // after the activation
};

// The built-in script as its table gives it.
const std::vector<TableRow> BuiltInTable{
    {0x00001DEF, 0x00, 9143338, 0},         {0x00001D18, 0x00, 18030142, 0},
    {0x00001EC9, 0x00, 27433593, 0},        {0x00001DFC, 0x00, 36592442, 0},
    {0x00001D0D, 0x00, 45466121, 0},        {0x00001DCF, 0x00, 54571277, 0},
    {0x00110F62, 0x81, 59270019, 70187},    {0x00110E87, 0x01, 63707455, 70187},
    {0x00110EF5, 0x81, 68276141, 70187},    {0x00110ECB, 0x01, 72794713, 70187},
    {0x00111DC3, 0x01, 81885551, 70187},    {0x00001DC2, 0x03, 90975196, 70187},
    {0x00231DB0, 0x01, 100043364, 34090},   {0x00001D2A, 0x03, 108951645, 34090},
    {0x002339D0, 0x01, 126610709, 34090},   {0x00000BB8, 0x00, 130190249, 34090},
    {0x00000BB9, 0x04, 133770982, 34090},   {0x00000FA0, 0x04, 138543702, 34090},
    {0x00001F40, 0x04, 148089142, 34090},   {0x00000000, 0x84, 148089142, 34090},
};

TEST(ShowScriptTest, BuiltInScriptIsTheTableByteForByte) {
  std::vector<ScriptLine> lines;
  for (const TableRow& r : BuiltInTable) lines.push_back({r.timing, r.control});
  Bytes expected = Script(lines);
  // Twenty entries of five bytes and the four-byte end mark make 104. Checking the size first
  // keeps the index below inside both arrays.
  ASSERT_EQ(expected.size(), ShowScriptSize);
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(ShowScript[i], expected[i]) << "first difference at byte " << i << " (entry " << i / 5 << ")";
}

TEST(ShowScriptTest, TimingReadsPastTheEndAsTheEndMark) {
  ResetProgramState();
  EXPECT_EQ(ScriptTimingAt(0), 0x00001DEFu);
  EXPECT_EQ(ScriptTimingAt(95), 0x00000000u);
  EXPECT_EQ(ScriptTimingAt(100), ScriptEnd);
  // From position 101 only three of the 104 bytes are left, too few for a timing.
  EXPECT_EQ(ScriptTimingAt(101), ScriptEnd);
  EXPECT_EQ(ScriptTimingAt(0xFFFFFFFBu), ScriptEnd);
}

struct Activation {
  uint32_t entryEnd, scheduledEnd, framePeriod, entryRate, scriptPos;
  uint8_t showMode, entryControl, blobReady;
  bool ended;
};
std::vector<Activation> activations;

// Walks the built-in script by activation alone, every blob marked as
// already read (the BlobBuffer is empty, so no entry finds an ANIM).
void ActivateEveryEntry() {
  for (size_t i = 0; i < BuiltInTable.size(); ++i) {
    // Every activation but the last clears this, so it is set again before each entry.
    showState.blobReady = 1;
    bool ended = StartNextEntry();
    activations.push_back({showState.entryEnd, showState.scheduledEnd, showState.framePeriod, showState.entryRate,
                           showState.scriptPos, showState.showMode, showState.entryControl, showState.blobReady,
                           ended});
  }
  ExitToDos(0);
}

TEST(ShowScriptTest, ActivationFollowsTheTimelineOfTheTable) {
  TempDir dir;
  RecordingHost host(/*keepPixels=*/false);
  PowerOn(ConfigIn(dir.Path()), &host);
  TraceRecorder trace;
  activations.clear();
  ASSERT_EQ(machine::Run(ActivateEveryEntry), 0);
  ASSERT_EQ(activations.size(), BuiltInTable.size());
  for (size_t i = 0; i < BuiltInTable.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const TableRow& r = BuiltInTable[i];
    const Activation& a = activations[i];
    // The low half of the timing is in milliseconds, turned into units of 1193180 a second, cut to
    // a whole number and added to the previous end. Entry 0 has 0x1DEF = 7663 ms, which gives
    // 9143338; entry 1 adds 8886804 for its 7448 ms.
    EXPECT_EQ(a.entryEnd, r.entryEnd);
    EXPECT_EQ(a.scheduledEnd, r.entryEnd);
    // A rate in the upper half sets the period, as in 1193180 / 17 = 70187. An entry with rate 0,
    // such as 0x00001DC2, keeps the period of the entry before it.
    EXPECT_EQ(a.framePeriod, r.framePeriod);
    EXPECT_EQ(a.entryRate, r.timing >> 16);
    EXPECT_EQ(a.scriptPos, 5 * (i + 1));
    // The mode is the low three bits, so 0x81 gives mode 1 while entryControl keeps the whole
    // byte.
    EXPECT_EQ(a.showMode, r.control & 7);
    EXPECT_EQ(a.entryControl, r.control);
    bool last = i + 1 == BuiltInTable.size();
    EXPECT_EQ(a.ended, last);
    // The closing fade takes no blob and leaves blobReady alone.
    EXPECT_EQ(a.blobReady, last ? 1 : 0);
  }
  for (const machine::TraceEvent& e : trace.events)
    EXPECT_FALSE(e.kind == machine::TraceKind::RealModeInt && e.port == 0x21) << "no DOS call expected";
}

std::vector<int> prefills;

// -1 when the DAC does not hold one value throughout.
int UniformDac() {
  const uint8_t* dac = machine::Dac();
  for (int i = 1; i < 768; ++i)
    if (dac[i] != dac[0]) return -1;
  return dac[0];
}

void ActivateThreePictures() {
  for (int i = 0; i < 3; ++i) {
    // A mark in the DAC that only a pre-fill overwrites.
    OutPortByte(0x3C8, 0);
    // Only the red part of colour 0 becomes 5, so without a pre-fill the DAC stays mixed and
    // UniformDac gives -1.
    OutPortByte(0x3C9, 5);
    showState.blobReady = 1;
    StartNextEntry();
    prefills.push_back(UniformDac());
  }
  ExitToDos(0);
}

TEST(ShowScriptTest, FirstPictureIsPrefilledBlackLaterOnesWhiteRateElevenNot) {
  TempDir dir;
  RecordingHost host(/*keepPixels=*/false);
  PowerOn(ConfigIn(dir.Path()), &host);
  InstallScript(Script({{Timing(100, 0), 0x00}, {Timing(100, 0), 0x00}, {Timing(100, 11), 0x00}}));
  prefills.clear();
  ASSERT_EQ(machine::Run(ActivateThreePictures), 0);
  // 63 is the highest value of a 6-bit DAC component. At the third entry colour 0 keeps its red of
  // 5 among the 63s, hence -1.
  EXPECT_EQ(prefills, (std::vector<int>{0, 63, -1}));
}

}  // namespace
