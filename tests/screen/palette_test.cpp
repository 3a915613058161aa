// SPDX-License-Identifier: GPL-3.0-or-later
// The fade arithmetic and the palette operations, watched at the DAC ports.
#include <string>

#include "screen/palette.h"
#include "screen_fixture.h"
#include "show/show_state.h"

namespace screen_test {
namespace {

// Runs one palette operation at a time and compares the bytes that reach the DAC ports with
// hand-computed values. The tests fill PaletteShadow, set the showState fields that steer a fade,
// call the operation, and let DacWrites turn the recorded events into whole palette loads. Events
// have to be cleared after any LoadDac in the set-up, or those port writes would count as output
// of the operation. The fixture starts each test right after a retrace began, so write times can
// be matched against the retrace times in frames.
class PaletteTest : public ScreenTest {
 protected:
  void SetShadow(uint8_t v) {
    for (uint8_t& s : PaletteShadow) s = v;
  }
  // The DAC as FadeInStep leaves it at step n of the current entry.
  void FadeInAt(ShowMode mode, uint32_t scriptPos, uint32_t n) {
    showState.showMode = mode;
    showState.scriptPos = scriptPos;
    showState.entryFrames = n;
    FadeInStep();
  }
};

// The order matters: FadeInValues uses the enumerator as an index into its table of names.
enum FadeKind { FromBlack, FromWhite, HiRes };

TEST_F(PaletteTest, FadeInValues) {
  struct Case {
    FadeKind kind;
    uint32_t step;
    uint8_t v;
    uint8_t want;
  };
  // From black gives (v * n) >> 4, so 63 at step 8 is 504 >> 4 = 31. From white gives 63 - (((63 -
  // v) * n) >> 4), so 0 at step 15 is 63 - 59 = 4. The 640x480 fade gives (v * n) >> 6, which
  // leaves even 63 at 0 on step 1. The 37 rows show that the last step restores the value exactly.
  const Case cases[] = {
      {FromBlack, 1, 63, 3}, {FromBlack, 1, 32, 2}, {FromBlack, 1, 0, 0},   {FromBlack, 8, 63, 31},
      {FromBlack, 16, 37, 37}, {FromBlack, 16, 63, 63},
      {FromWhite, 1, 0, 60}, {FromWhite, 1, 63, 63}, {FromWhite, 15, 0, 4}, {FromWhite, 16, 37, 37},
      {FromWhite, 16, 0, 0},
      {HiRes, 1, 63, 0},     {HiRes, 2, 63, 1},      {HiRes, 32, 63, 31},  {HiRes, 64, 37, 37},
      {HiRes, 64, 63, 63},
  };
  const char* names[] = {"from black", "from white", "640x480"};
  for (const Case& c : cases) {
    std::string name = std::string(names[c.kind]) + " step " + std::to_string(c.step) + " v " + std::to_string(c.v);
    SetShadow(c.v);
    events.clear();
    // For ModePicture the script position picks the starting colour: 5 belongs to the first entry,
    // which fades from black, and 10 to the second, which fades from white.
    if (c.kind == HiRes) FadeInAt(ModeFade, 90, c.step);
    else FadeInAt(ModePicture, c.kind == FromBlack ? 5 : 10, c.step);
    auto writes = DacWrites();
    ASSERT_EQ(writes.size(), 1u) << name;
    ASSERT_EQ(writes[0].values.size(), 768u) << name << ": all 768 values";
    for (int i = 0; i < 768; ++i) ASSERT_EQ(writes[0].values[i], c.want) << name << ", value " << i;
  }
}

TEST_F(PaletteTest, FadeInWritesNothingOutsideAStillPictureFade) {
  struct Case {
    const char* name;
    ShowMode mode;
    uint32_t rate;
    uint32_t step;
  };
  const Case cases[] = {
      {"picture after step 16", ModePicture, 0, 17},
      {"picture with rate 11", ModePicture, 11, 1},
      {"picture with rate 11, last step", ModePicture, 11, 16},
      {"640x480 after step 64", ModeFade, 0, 65},
      {"ANIM", ModeAnim, 17, 1},
      {"ANIM still", ModeAnimStill, 0, 1},
      {"FLI", ModeFli, 0, 1},
  };
  SetShadow(20);
  for (const Case& c : cases) {
    events.clear();
    // FadeInAt does not touch entryRate, so it is set for each case, or the 11 of one case would
    // leak into the next.
    showState.entryRate = c.rate;
    FadeInAt(c.mode, 10, c.step);
    EXPECT_TRUE(DacWrites().empty()) << c.name;
  }
  // Rate 11 only means a cut for still pictures.
  events.clear();
  showState.entryRate = 11;
  FadeInAt(ModeFade, 90, 1);
  EXPECT_EQ(DacWrites().size(), 1u) << "640x480 fade-in with rate 11";
}

TEST_F(PaletteTest, FadeInFollowsTheShadowPerValue) {
  // The ramp passes through all 64 DAC levels twelve times, so a last step that rounds any level
  // wrongly shows up.
  for (int i = 0; i < 768; ++i) PaletteShadow[i] = static_cast<uint8_t>(i % 64);
  events.clear();
  FadeInAt(ModePicture, 5, 16);
  FadeInAt(ModePicture, 10, 16);
  FadeInAt(ModeFade, 90, 64);
  auto writes = DacWrites();
  ASSERT_EQ(writes.size(), 3u);
  std::vector<uint8_t> shadow(PaletteShadow, PaletteShadow + 768);
  for (const auto& w : writes) EXPECT_EQ(w.values, shadow) << "the last step lands on the picture's palette";
}

TEST_F(PaletteTest, FadeOutStartsFromTheShadowNotTheDac) {
  // The three components of an entry get different values: the top level, the smallest non-zero
  // one and a middle one.
  for (int i = 0; i < 768; ++i) PaletteShadow[i] = (i % 3 == 0) ? 63 : (i % 3 == 1 ? 1 : 32);
  // A fade starting from these tens would write (10 * 63) >> 6 = 9 at its first step, which
  // matches none of the values expected below.
  LoadDac(std::vector<uint8_t>(768, 10));  // e.g. an FLI's colours
  events.clear();
  frames.times.clear();

  FadeOut();

  auto writes = DacWrites();
  ASSERT_EQ(writes.size(), 64u);
  ASSERT_EQ(frames.times.size(), 64u) << "one retrace per step";
  // Index s holds step s + 1, so writes[31] is step 32 and writes[63] is the final black.
  for (size_t s = 0; s < 64; ++s) {
    EXPECT_EQ(writes[s].time, frames.times[s]) << "step " << s + 1 << " right after its retrace";
    ASSERT_EQ(writes[s].values.size(), 768u);
  }
  // First step: 63 -> 62, 1 -> 0, 32 -> 31; last step: all 0.
  const uint8_t first[] = {62, 0, 31};
  for (int i = 0; i < 768; ++i) ASSERT_EQ(writes[0].values[i], first[i % 3]) << "first step, value " << i;
  for (int i = 0; i < 768; ++i) ASSERT_EQ(writes[63].values[i], 0) << "last step, value " << i;
  // Halfway (step 32): (v * 32) >> 6.
  const uint8_t half[] = {31, 0, 16};
  for (int i = 0; i < 768; ++i) ASSERT_EQ(writes[31].values[i], half[i % 3]) << "step 32, value " << i;
}

TEST_F(PaletteTest, FillPaletteWaitsForARetraceThenFillsAll) {
  for (uint8_t value : {uint8_t{0}, uint8_t{63}}) {
    events.clear();
    frames.times.clear();
    FillPalette(value);
    auto writes = DacWrites();
    ASSERT_EQ(frames.times.size(), 1u);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].time, frames.times[0]);
    EXPECT_EQ(writes[0].values, std::vector<uint8_t>(768, value));
  }
}

TEST_F(PaletteTest, LoadAnimPaletteWritesSixteenColoursAtOnce) {
  for (int i = 0; i < 768; ++i) PaletteShadow[i] = static_cast<uint8_t>(i % 64);
  // The sevens mark the DAC entries that must survive: only the first 48 values, 16 colours of
  // three components, may change.
  LoadDac(std::vector<uint8_t>(768, 7));
  events.clear();
  machine::Time before = machine::Now();

  LoadAnimPalette();

  EXPECT_EQ(machine::Now(), before) << "no retrace wait";
  auto writes = DacWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].values, std::vector<uint8_t>(PaletteShadow, PaletteShadow + 48));
  for (int i = 48; i < 768; ++i) ASSERT_EQ(machine::Dac()[i], 7) << "DAC value " << i;
}

}  // namespace
}  // namespace screen_test
