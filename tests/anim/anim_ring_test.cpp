// SPDX-License-Identifier: GPL-3.0-or-later
// The four-slot frame ring: which frame each frame step draws, from which
// slot, what it builds next, the StopBit hold and the page parity.
#include "anim_fixture.h"

#include "show/show_state.h"

namespace animtest {
namespace {

struct Ring {
  int frameCount;
  std::vector<std::vector<uint8_t>> frames;  // planar F0 .. F(frameCount - 1)
  std::vector<uint8_t> poison;               // what the last two deltas make
};

// An ANIM with frameCount + 1 deltas made by the encoder as the show uses
// them (delta 0: F0 -> F1, delta i: F(i - 1) -> F(i + 1)); the last two,
// which the show never applies, turn their frame into a poison frame.
// With frameCount 1 delta 0 is poisoned too: its frame is built, never shown.
std::vector<uint8_t> RingAnim(int frameCount, Ring& ring) {
  ring.frameCount = frameCount;
  ring.frames.clear();
  for (int f = 0; f < frameCount; ++f) {
    std::vector<uint8_t> chunky = TestFrame(f);
    ring.frames.push_back(ChunkyToPlanar(chunky.data(), 320, 200, 4));
  }
  std::vector<uint8_t> poisonChunky(320 * 200, 15);
  ring.poison = ChunkyToPlanar(poisonChunky.data(), 320, 200, 4);
  auto frame = [&](int i) -> const std::vector<uint8_t>& { return ring.frames[i % frameCount]; };
  std::vector<std::vector<uint8_t>> deltas;
  for (int i = 0; i <= frameCount; ++i) {
    const auto& from = i == 0 ? frame(0) : frame(i - 1);
    bool unused = i >= frameCount - 1;
    const auto& to = unused ? ring.poison : frame(i + 1);
    deltas.push_back(EncodeAnimDelta(from.data(), to.data(), 320, 200, 4));
  }
  return BuildAnim(320, 200, 4, TestPalette(), ring.frames[0], deltas);
}

class AnimRingTest : public ::testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  void SetUp() override { PowerOn(); }
};

// The first pass of the entry runs a frame step at once; every later step
// follows a display step, which shows the page the previous step drew.
TEST_P(AnimRingTest, DrawsFramesInOrderOnAlternatingPages) {
  const auto [frameCount, stopBit] = GetParam();
  Ring ring;
  LoadBlob(RingAnim(frameCount, ring));
  showState.showMode = ModeAnim;
  showState.entryControl = static_cast<uint8_t>(ModeAnim | (stopBit ? StopBit : 0));
  StartAnim();
  ASSERT_FALSE(animState.rejected);
  ASSERT_EQ(animState.frameCount, static_cast<uint32_t>(frameCount));
  ASSERT_EQ(animState.frameSize, 32000u);

  const int steps = 2 * frameCount + 3;
  uint32_t lastDrawn = 0xFFFFFFFF;  // frame number of the last drawn frame
  for (int pass = 1; pass <= steps; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    DisplayFrameStep();
    const uint32_t shown = (animState.frameIndex & 1) ? 0x8000u : 0u;
    ASSERT_EQ(machine::CrtStartAddress(), shown);
    if (lastDrawn != 0xFFFFFFFF) {
      EXPECT_TRUE(SameBytes(PageAsFrame(shown, 200, 4).data(), ring.frames[lastDrawn % frameCount],
                            "shown page"));
    }
    const uint32_t before = animState.frameIndex;
    const bool stepped = FrameStep(stopBit);
    const bool mustHold = stopBit && before + 1 == static_cast<uint32_t>(frameCount);
    ASSERT_EQ(stepped, !mustHold);
    if (!stepped) {
      EXPECT_EQ(animState.frameIndex, before);
      continue;
    }
    ASSERT_EQ(animState.frameIndex, before + 1);
    lastDrawn = animState.frameIndex;
    const uint32_t drawnPage = (animState.frameIndex & 1) ? 0x8000u : 0u;
    EXPECT_NE(drawnPage, shown) << "drew into the page on the screen";
    EXPECT_TRUE(SameBytes(PageAsFrame(drawnPage, 200, 4).data(), ring.frames[animState.frameIndex % frameCount],
                          "drawn page after frame step " + std::to_string(animState.frameIndex)));
    // Frames 0 and 1 keep their slots for the whole entry.
    EXPECT_TRUE(SameBytes(SlotData(0), ring.frames[0], "slot 0"));
    if (frameCount >= 2) {
      EXPECT_TRUE(SameBytes(SlotData(1), ring.frames[1], "slot 1"));
    }
  }

  if (stopBit) {
    // Frames 1 to frameCount - 1, then the hold; frameCount 1 never steps.
    EXPECT_EQ(animState.frameIndex, static_cast<uint32_t>(frameCount - 1));
    if (frameCount == 1) {
      for (int p = 0; p < 4; ++p) {
        std::vector<uint8_t> zeros(0x10000, 0);
        EXPECT_TRUE(SameBytes(machine::VideoPlane(p), zeros, "cleared plane " + std::to_string(p)));
      }
    }
  } else {
    EXPECT_EQ(animState.frameIndex, static_cast<uint32_t>(steps));
  }
  EXPECT_TRUE(TestBuffers().GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(FrameCounts, AnimRingTest,
                         ::testing::Combine(::testing::Values(1, 2, 3, 5, 6), ::testing::Bool()),
                         [](const auto& info) {
                           return "frames" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_stop" : "_loop");
                         });

// The ring for frameCount 5 step by step: the frame each step draws, its
// slot, and the frame built behind it, into which slot.
TEST(AnimRingTable, FrameCountFiveSlots) {
  struct Row {
    uint32_t frameIndex;
    int drawnFrame;
    uint32_t drawnSlot;
    int builtFrame;  // -1: nothing built
    uint32_t builtSlot;
  };
  const Row table[] = {
      {1, 1, 1, 2, 2}, {2, 2, 2, 3, 3}, {3, 3, 3, 4, 2},  {4, 4, 2, -1, 0},
      {5, 0, 0, -1, 0}, {6, 1, 1, 2, 2}, {7, 2, 2, 3, 3}, {8, 3, 3, 4, 2},
  };
  PowerOn();
  Ring ring;
  LoadBlob(RingAnim(5, ring));
  StartAnim();
  ASSERT_FALSE(animState.rejected);
  // After set-up: F0, F1, and copies of both.
  EXPECT_TRUE(SameBytes(SlotData(0), ring.frames[0], "slot 0 after set-up"));
  EXPECT_TRUE(SameBytes(SlotData(1), ring.frames[1], "slot 1 after set-up"));
  EXPECT_TRUE(SameBytes(SlotData(2), ring.frames[0], "slot 2 after set-up"));
  EXPECT_TRUE(SameBytes(SlotData(3), ring.frames[1], "slot 3 after set-up"));

  for (const Row& row : table) {
    SCOPED_TRACE("frameIndex " + std::to_string(row.frameIndex));
    std::vector<uint8_t> slotsBefore(SlotData(0), SlotData(4));
    DrawPage = ScreenWindow + 0;
    ++animState.frameIndex;
    ASSERT_EQ(animState.frameIndex, row.frameIndex);
    BlitAnimFrame();
    EXPECT_TRUE(SameBytes(PageAsFrame(0, 200, 4).data(), SlotData(row.drawnSlot), 32000, "page vs drawn slot"));
    EXPECT_TRUE(SameBytes(SlotData(row.drawnSlot), ring.frames[row.drawnFrame], "drawn slot"));
    PrepareNextAnimFrame();
    for (uint32_t s = 0; s < 4; ++s) {
      if (row.builtFrame >= 0 && s == row.builtSlot) {
        EXPECT_TRUE(SameBytes(SlotData(s), ring.frames[row.builtFrame], "built slot " + std::to_string(s)));
      } else {
        EXPECT_TRUE(SameBytes(SlotData(s), slotsBefore.data() + s * 32000, 32000,
                              "untouched slot " + std::to_string(s)));
      }
    }
  }
}

// The first DisplayFrameStep of the entry shows page 0 and draws on page 1.
TEST(AnimRingTable, SetUpLeavesFrameIndexZeroAndDrawsNothing) {
  PowerOn();
  Ring ring;
  LoadBlob(RingAnim(3, ring));
  StartAnim();
  EXPECT_EQ(animState.frameIndex, 0u);
  std::vector<uint8_t> zeros(0x10000, 0);
  for (int p = 0; p < 4; ++p) EXPECT_TRUE(SameBytes(machine::VideoPlane(p), zeros, "plane " + std::to_string(p)));
  showState.showMode = ModeAnim;
  DisplayFrameStep();
  EXPECT_EQ(machine::CrtStartAddress(), 0u);
  EXPECT_EQ(DrawPage, ScreenWindow + 0x8000);
}

}  // namespace
}  // namespace animtest
