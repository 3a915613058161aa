// SPDX-License-Identifier: GPL-3.0-or-later
// StartAnim: the first frame, the palette, the frame count, and the
// animations it rejects or bounds.
#include "anim_fixture.h"

#include "screen/palette.h"

namespace animtest {
namespace {

// Offsets in a blob whose first frame's FORM is at 12 (as every writer here
// lays it out).
constexpr size_t WidthAt = 12 + 20;
constexpr size_t HeightAt = 12 + 22;
constexpr size_t PlanesAt = 12 + 28;

void PutBe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

void RenameTag(std::vector<uint8_t>& b, const char* tag, size_t nth = 0) {
  size_t seen = 0;
  for (size_t p = 1; p + 4 <= b.size(); ++p)
    if (std::memcmp(b.data() + p, tag, 4) == 0 && seen++ == nth) {
      b[p + 3] = 'X';
      return;
    }
  FAIL() << "no " << tag;
}

TEST(AnimStart, DecodesFirstFrameAndLoadsSixteenColours) {
  PowerOn();
  AnimSource source = TestSource(4);
  // "BODY" inside the palette data: the search starts behind the palette.
  std::memcpy(source.rgb.data() + 3, "BODY", 4);
  LoadBlob(WriteAnim(source));
  StartAnim();
  ASSERT_FALSE(animState.rejected);
  EXPECT_EQ(animState.width, 320);
  EXPECT_EQ(animState.height, 200);
  EXPECT_EQ(animState.planes, 4);
  EXPECT_EQ(animState.frameSize, 32000u);
  EXPECT_EQ(animState.frameCount, 4u);
  EXPECT_EQ(animState.frameIndex, 0u);
  EXPECT_EQ(currentVideoMode, 0x0D);
  EXPECT_TRUE(SameBytes(SlotData(0), ChunkyToPlanar(source.frames[0].data(), 320, 200, 4), "slot 0"));
  EXPECT_TRUE(SameBytes(SlotData(1), ChunkyToPlanar(source.frames[1].data(), 320, 200, 4), "slot 1"));
  std::vector<uint8_t> dac(768, 0);
  for (size_t i = 0; i < 48; ++i) dac[i] = static_cast<uint8_t>(source.rgb[i] >> 2);
  EXPECT_TRUE(SameBytes(PaletteShadow, dac.data(), 48, "PaletteShadow"));
  EXPECT_TRUE(SameBytes(machine::Dac(), dac, "DAC"));
  // The rest of the FrameStore is cleared.
  EXPECT_TRUE(SameBytes(FrameStore + 4 * 32000, std::vector<uint8_t>(FrameStoreSize - 4 * 32000, 0), "spare"));
}

// The count scans offsets 1 to L - 1, L being the outer form's stated length.
TEST(AnimStart, CountsDeltaTagsBeforeTheFormLength) {
  PowerOn();
  std::vector<uint8_t> blob = WriteAnim(TestSource(3));
  const uint32_t formLength = static_cast<uint32_t>(blob.size()) - 8;
  // Inside the last eight bytes of the form, behind L: not counted.
  std::memcpy(blob.data() + formLength + 4, "DLTA", 4);
  LoadBlob(blob);
  CountAnimFrames();
  EXPECT_EQ(animState.frameCount, 3u);
  // Starting before L, though it ends behind it: counted.
  std::memcpy(blob.data() + formLength - 2, "DLTA", 4);
  LoadBlob(blob);
  CountAnimFrames();
  EXPECT_EQ(animState.frameCount, 4u);
}

struct Rejection {
  std::string name;
  void (*spoil)(std::vector<uint8_t>&);
  std::string says;  // in the message that names the fault
};

// Animations the player cannot play safely: nothing is drawn, no frame is
// built, nothing outside the FrameStore is touched.
TEST(AnimStart, RejectsWhatItCannotPlay) {
  const std::vector<Rejection> rejections = {
      {"Width160", [](std::vector<uint8_t>& b) { PutBe16(b, WidthAt, 160); }, "width 160, not 320"},
      {"Width640", [](std::vector<uint8_t>& b) { PutBe16(b, WidthAt, 640); }, "width 640, not 320"},
      {"NoPlanes", [](std::vector<uint8_t>& b) { b[PlanesAt] = 0; }, "0 bit planes"},
      {"FivePlanes", [](std::vector<uint8_t>& b) { b[PlanesAt] = 5; }, "5 bit planes"},
      {"FrameSizeAbove40960", [](std::vector<uint8_t>& b) { PutBe16(b, HeightAt, 257); }, "frames of 41120 bytes"},
      {"NoFirstForm", [](std::vector<uint8_t>& b) {
         for (size_t p = 1; p + 4 <= b.size(); ++p)
           if (std::memcmp(b.data() + p, "FORM", 4) == 0) b[p + 3] = 'X';
       },
       "no FORM of a first frame"},
      {"NoCmap", [](std::vector<uint8_t>& b) { RenameTag(b, "CMAP"); }, "no CMAP"},
      {"NoBody", [](std::vector<uint8_t>& b) { RenameTag(b, "BODY"); }, "no BODY"},
      {"OneDelta", [](std::vector<uint8_t>& b) {
         for (size_t n = 1; n < 5; ++n) RenameTag(b, "DLTA", 1);
       },
       "fewer than two DLTA chunks"},
      {"NoDelta", [](std::vector<uint8_t>& b) {
         for (size_t n = 0; n < 5; ++n) RenameTag(b, "DLTA", 0);
       },
       "fewer than two DLTA chunks"},
      {"CutInsideHeader", [](std::vector<uint8_t>& b) { b.resize(30); }, "header is cut short"},
  };
  for (const Rejection& r : rejections) {
    SCOPED_TRACE(r.name);
    PowerOn();
    std::vector<uint8_t> blob = WriteAnim(TestSource(4));
    r.spoil(blob);
    LoadBlob(blob);
    ::testing::internal::CaptureStderr();
    StartAnim();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(r.says), std::string::npos) << said;
    EXPECT_NE(said.find("not played"), std::string::npos) << said;
    EXPECT_EQ(animState.rejected, 1);
    EXPECT_EQ(animState.frameIndex, 0u);
    EXPECT_EQ(currentVideoMode, 0x0D);
    // Should a frame step reach the player anyway, it draws and builds nothing.
    std::vector<uint8_t> store(FrameStore, FrameStore + FrameStoreSize);
    for (uint32_t step = 1; step <= 3; ++step) {
      animState.frameIndex = step;
      DrawPage = ScreenWindow + ((step & 1) ? 0x8000u : 0u);
      BlitAnimFrame();
      PrepareNextAnimFrame();
    }
    EXPECT_TRUE(SameBytes(FrameStore, store, "FrameStore"));
    std::vector<uint8_t> zeros(0x10000, 0);
    for (int p = 0; p < 4; ++p) EXPECT_TRUE(SameBytes(machine::VideoPlane(p), zeros, "plane " + std::to_string(p)));
    EXPECT_TRUE(TestBuffers().GuardsIntact());
  }
}

TEST(AnimStart, AcceptsTheLargestFrames) {
  struct Size {
    uint16_t height;
    uint8_t planes;
  };
  for (Size s : {Size{256, 4}, Size{1024, 1}, Size{341, 3}}) {
    SCOPED_TRACE(std::to_string(s.planes) + " planes, " + std::to_string(s.height) + " rows");
    PowerOn();
    AnimSource source = TestSource(3, 320, s.height, s.planes);
    LoadBlob(WriteAnim(source));
    StartAnim();
    ASSERT_FALSE(animState.rejected);
    EXPECT_EQ(animState.frameSize, uint32_t{s.planes} * 40 * s.height);
    for (int f = 0; f < 2; ++f)
      EXPECT_TRUE(SameBytes(SlotData(f), ChunkyToPlanar(source.frames[f].data(), 320, s.height, s.planes),
                            "slot " + std::to_string(f)));
    for (uint32_t step = 1; step <= 4; ++step) {
      DrawPage = ScreenWindow + ((step & 1) ? 0x8000u : 0u);
      animState.frameIndex = step;
      BlitAnimFrame();
      PrepareNextAnimFrame();
    }
    EXPECT_TRUE(TestBuffers().GuardsIntact());
  }
}

// A BODY is unpacked up to frameSize and up to the blob's end, never beyond.
TEST(AnimStart, FirstFrameIsBoundedByFrameAndBlob) {
  struct Body {
    std::string name;
    std::vector<uint8_t> data;
    uint32_t statedLength;
    std::vector<uint8_t> frame;  // the first bytes of slot 0 afterwards
  };
  std::vector<uint8_t> full(80, 0x3C);
  std::vector<uint8_t> cut = {1, 2, 3};
  const std::vector<Body> bodies = {
      // Two runs of 128: the frame of 80 bytes takes the first 80.
      {"PastFrameSize", {0x81, 0x3C, 0x81, 0x3D}, 4, full},
      // The second literal's data runs past the blob's end.
      {"CutByBlobEnd", {0x02, 1, 2, 3, 0x05, 9}, 1000, cut},
  };
  for (const Body& b : bodies) {
    SCOPED_TRACE(b.name);
    PowerOn();
    std::vector<uint8_t> chunks;
    AppendIffChunk(chunks, "BMHD", BitmapHeader(320, 2, 1));
    AppendIffChunk(chunks, "CMAP", TestPalette(1));
    chunks.insert(chunks.end(), {'B', 'O', 'D', 'Y'});
    AppendBe32(chunks, b.statedLength);
    chunks.insert(chunks.end(), b.data.begin(), b.data.end());
    std::vector<uint8_t> outer = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'N', 'I', 'M'};
    std::vector<uint8_t> first = WrapIffForm("ILBM", chunks);
    outer.insert(outer.end(), first.begin(), first.end());
    LoadBlob(outer, 0xEE);
    std::memset(FrameStore, 0x5A, FrameStoreSize);
    ASSERT_TRUE(DecodeAnimFirstFrame(CurrentBlob()));
    EXPECT_EQ(animState.frameSize, 80u);
    std::vector<uint8_t> expected(FrameStoreSize, 0x5A);
    std::copy(b.frame.begin(), b.frame.end(), expected.begin());
    EXPECT_TRUE(SameBytes(FrameStore, expected, "FrameStore"));
  }
}

}  // namespace
}  // namespace animtest
