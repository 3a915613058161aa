// SPDX-License-Identifier: GPL-3.0-or-later
// Set-up, the frame loop, the show timer's countdown and the DAC after an FLI.
#include "fli_fixture.h"
#include "screen/palette.h"
#include "show/show_clock.h"
#include "show/show_state.h"

namespace fli_test {
namespace {

// Builds small FLI blobs in memory, starts them with StartFli and steps them with DecodeFliFrame
// or the timer interrupt, then checks the player's state and the DAC. Frames that set DAC entry 0
// to a known mark show which record was decoded, so a list of marks describes a whole playback.
// StartFli follows every Load, as it takes the frame count, speed and first frame position from
// the new blob.
TEST_F(FliMachine, StartFliReadsTheHeader) {
  Bytes blob = Fli(0x0203, 0x0405, {MarkFrame(1)});
  // Neighbours of the two fields, so that a read at the wrong offset shows.
  blob[5] = 0x77;
  blob[8] = 0x66;
  blob[15] = 0x55;
  blob[18] = 0x44;
  Load(blob);
  StartFli();
  EXPECT_EQ(machine::VideoMode(), 0x13);
  EXPECT_EQ(currentVideoMode, 0x13);
  EXPECT_EQ(fliState.fliFrames, 0x0203);
  EXPECT_EQ(fliState.fliSpeed.load(), 0x0405);
  EXPECT_EQ(fliState.fliFramesLeft, 0x0203);
  EXPECT_EQ(fliState.fliNextFrame, 128u);
  EXPECT_EQ(fliState.fliCountdown.load(), 0x0405);
}

struct LoopCase {
  const char* name;
  uint16_t headerFrames;
  std::vector<Bytes> records;
  std::vector<uint8_t> marks;  // DAC entry 0 after each decode
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

// In the last case the second record starts at 128 + 29 = 157, and adding its size 0xFFFFFFF0 in
// 32 bits gives 141, a place before the record itself. The expected marks go back to 1 there and
// never show 3.
std::vector<LoopCase> LoopCases() {
  return {
      {"BackToTheFirstAfterTheLast", 3, {MarkFrame(1), MarkFrame(2), MarkFrame(3)}, {1, 2, 3, 1, 2, 3, 1}},
      {"FramesBehindTheCountNeverRead", 2, {MarkFrame(1), MarkFrame(2), MarkFrame(3)}, {1, 2, 1, 2, 1}},
      {"OneFrameDecodedEveryTime", 1, {MarkFrame(1), MarkFrame(2)}, {1, 1, 1}},
      {"ZeroFramesPlayedAsOne", 0, {MarkFrame(1), MarkFrame(2)}, {1, 1, 1}},
      {"EmptyFrameCountsAsAFrame", 3, {MarkFrame(1), Frame({}), MarkFrame(3)}, {1, 1, 3, 1, 1, 3}},
      {"FrameHeaderPastTheBlobRestarts", 5, {MarkFrame(1), MarkFrame(2)}, {1, 2, 1, 2, 1}},
      {"FrameReachingPastTheBlobEndsTheLoop", 5,
       {MarkFrame(1), Frame({Chunk(TypeColor, ColorData({{0, 1, {2, 2, 2}}}))}, -1, 5000)}, {1, 2, 1, 2}},
      {"FrameSizeWrappingRestarts", 5,
       {MarkFrame(1), Frame({Chunk(TypeColor, ColorData({{0, 1, {2, 2, 2}}}))}, -1, 0xFFFFFFF0), MarkFrame(3)},
       {1, 2, 1, 2}},
  };
}

class FliLoopTest : public FliMachine, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(FliLoopTest, FramesPlayInOrderAndLoop) {
  const LoopCase& c = GetParam();
  Load(Fli(c.headerFrames, 5, c.records));
  StartFli();
  // A header count of 0 plays as a loop of one frame, so the modulo below never divides by zero.
  uint32_t loopLength = c.headerFrames != 0 ? c.headerFrames : 1;
  for (size_t i = 0; i < c.marks.size(); ++i) {
    DecodeFliFrame();
    ASSERT_EQ(machine::Dac()[0], c.marks[i]) << "decode " << i + 1;
    // When the blob holds the whole loop, its first frame follows its last.
    if (c.records.size() >= loopLength && (i + 1) % loopLength == 0) {
      EXPECT_EQ(fliState.fliNextFrame, 128u) << "decode " << i + 1;
      EXPECT_EQ(fliState.fliFramesLeft, loopLength) << "decode " << i + 1;
    }
  }
}

// The case name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Loop, FliLoopTest, ::testing::ValuesIn(LoopCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FliMachine, BlobWithoutFramesDecodesNothing) {
  // 128 bytes end right after the file header; 140 leave 12 bytes of a 16-byte frame header.
  for (uint32_t length : {128u, 140u}) {
    Bytes blob = Fli(4, 5, {MarkFrame(9)});
    blob.resize(length);
    Load(blob);
    StartFli();
    Paint(Background());
    uint8_t before = machine::Dac()[0];
    for (int i = 0; i < 3; ++i) DecodeFliFrame();
    EXPECT_EQ(machine::Dac()[0], before) << "blob of " << length;
    EXPECT_EQ(fliState.fliNextFrame, 128u) << "blob of " << length;
    Bytes screen = Screen();
    EXPECT_TRUE(SameBytes(screen, Background(), "screen", 320)) << "blob of " << length;
  }
}

// Ticks of the show timer at which a frame falls due, up to limit.
std::vector<uint32_t> DueTicks(uint32_t limit) {
  std::vector<uint32_t> due;
  for (uint32_t tick = 1; tick <= limit; ++tick) {
    ShowTimerIrq();
    if (showState.frameDue) {
      due.push_back(tick);
      // Cleared by hand, as no show loop runs here; left set, it would count every later tick as
      // due.
      showState.frameDue = 0;
    }
  }
  return due;
}

TEST_F(FliMachine, ShowTimerMakesFramesDueAtTheFliSpeed) {
  struct Case {
    uint16_t speed;
    uint32_t ticks;
    std::vector<uint32_t> due;
  };
  const Case cases[] = {
      {1, 4, {1, 2, 3, 4}},
      {3, 10, {3, 6, 9}},
      {0, 2 * 65536 + 1, {65536, 2 * 65536}},
  };
  // Speed 0 takes 65536 ticks, a full round of 16 bits. The limits of 10 and 131073 run one tick
  // past the last due one, to catch a frame that comes early.
  for (const Case& c : cases) {
    Load(Fli(2, c.speed, {MarkFrame(1), MarkFrame(2)}));
    StartFli();
    showState.showMode = ModeFli;
    showState.frameDue = 0;
    EXPECT_EQ(DueTicks(c.ticks), c.due) << "speed " << c.speed;
  }
}

// The FLI's colours reach the DAC only: a fade after it runs from the last
// IFF palette.
TEST_F(FliMachine, FadeOutAfterAnFliStartsFromThePaletteShadow) {
  // Values run from 2 to 62, within the DAC's six bits. Value 5 is 7 here and 50 in the FLI, so
  // the two palettes can't be confused there.
  for (int i = 0; i < 768; ++i) PaletteShadow[i] = static_cast<uint8_t>(i % 61 + 2);
  uint8_t shadow[768];
  std::copy(PaletteShadow, PaletteShadow + 768, shadow);
  Bytes flat(768, 50);
  // A count byte of 0 covers 256 colours, so the 768 values replace the whole DAC.
  Load(Fli(1, 5, {Frame({Chunk(TypeColor, ColorData({{0, 0, flat}}))})}));
  StartFli();
  DecodeFliFrame();
  ASSERT_EQ(machine::Dac()[5], 50);
  ASSERT_TRUE(std::equal(shadow, shadow + 768, PaletteShadow)) << "the FLI changed PaletteShadow";

  std::vector<uint8_t> written;
  machine::SetTrace([&](const machine::TraceEvent& e) {
    // The first 768 data writes are one pass over the DAC, the first fade step; later steps are
    // dropped.
    if (e.kind == machine::TraceKind::PortWrite && e.port == 0x3C9 && written.size() < 768)
      written.push_back(static_cast<uint8_t>(e.value));
  });
  FadeOut();
  // The trace refers to the local vector, so it is removed before an assertion can leave the test.
  machine::SetTrace(nullptr);
  ASSERT_EQ(written.size(), 768u);
  // Value 5 must be 7 * 63 >> 6 = 6; a fade from the FLI's colours would write 50 * 63 >> 6 = 49.
  for (int i = 0; i < 768; ++i)
    ASSERT_EQ(written[i], (shadow[i] * 63) >> 6) << "first fade step, value " << i;
}

}  // namespace
}  // namespace fli_test
