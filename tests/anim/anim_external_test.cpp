// SPDX-License-Identifier: GPL-3.0-or-later
// The ANIM player against the outside world: an independent decoder reading
// the writer's files, and real-world ANIMs as robustness inputs.
#include "anim_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/common/video_writer.h"
#include "screen/palette.h"

namespace animtest {
namespace {

namespace fs = std::filesystem;

using test_files::ReadFile;

// Colour indices of a row-interleaved planar frame.
std::vector<uint8_t> PlanarToChunky(const std::vector<uint8_t>& planar, int height, int planes) {
  std::vector<uint8_t> pixels(static_cast<size_t>(320) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int p = 0; p < planes; ++p)
      for (int x = 0; x < 320; ++x)
        if (planar[(static_cast<size_t>(y) * planes + p) * RowBytes + x / 8] & (0x80 >> (x & 7)))
          pixels[static_cast<size_t>(y) * 320 + x] |= static_cast<uint8_t>(1 << p);
  return pixels;
}

struct CrossCheck {
  int frames;
  int height;
  int planes;
};

void PrintTo(const CrossCheck& c, std::ostream* os) {
  *os << c.frames << " frames, " << c.height << " rows, " << c.planes << " planes";
}

class AnimFfmpegTest : public ::testing::TestWithParam<CrossCheck> {};

// ffmpeg applies every delta to the frame two back, as the show does; the
// show draws frame 1 first and frame 0 after the first wrap.
TEST_P(AnimFfmpegTest, ScreenMatchesIndependentDecoder) {
  if (!host::FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not on PATH";
  const CrossCheck c = GetParam();
  AnimSource source = TestSource(c.frames, 320, c.height, c.planes);
  const std::vector<uint8_t> anim = WriteAnim(source);

  const fs::path dir = fs::path(::testing::TempDir()) /
                       ("tessaloc_anim_" + std::to_string(c.frames) + "_" + std::to_string(c.height) + "_" +
                        std::to_string(c.planes));
  fs::create_directories(dir);
  const fs::path in = dir / "cross.anim";
  const fs::path out = dir / "cross.rgb";
  {
    std::ofstream file(in, std::ios::binary);
    file.write(reinterpret_cast<const char*>(anim.data()), static_cast<std::streamsize>(anim.size()));
  }
  fs::remove(out);
  const std::string command = "ffmpeg -v error -y -i '" + in.string() +
                              "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> decoded = ReadFile(out);
  const size_t frameBytes = static_cast<size_t>(320) * c.height * 3;
  ASSERT_EQ(decoded.size() % frameBytes, 0u);
  const size_t decodedFrames = decoded.size() / frameBytes;
  ASSERT_GE(decodedFrames, static_cast<size_t>(c.frames));

  // What BlitAnimFrame puts on the screen for frames 1 .. N - 1, then 0.
  PowerOn();
  LoadBlob(anim);
  StartAnim();
  ASSERT_FALSE(animState.rejected);
  ASSERT_EQ(animState.frameCount, static_cast<uint32_t>(c.frames));
  std::vector<std::vector<uint8_t>> screen(c.frames);
  for (int step = 1; step <= c.frames; ++step) {
    ASSERT_TRUE(FrameStep(false));
    const uint32_t page = (animState.frameIndex & 1) ? 0x8000u : 0u;
    screen[animState.frameIndex % c.frames] = PlanarToChunky(PageAsFrame(page, c.height, c.planes), c.height, c.planes);
  }

  for (int f = 0; f < c.frames; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    EXPECT_TRUE(SameBytes(screen[f].data(), source.frames[f], "screen vs source colour indices"));
    // Through the palette: ffmpeg's 8-bit colours against the DAC's values.
    std::vector<uint8_t> expected(frameBytes), got(frameBytes);
    for (size_t i = 0; i < screen[f].size(); ++i)
      for (int k = 0; k < 3; ++k) {
        expected[i * 3 + k] = PaletteShadow[screen[f][i] * 3 + k];
        got[i * 3 + k] = static_cast<uint8_t>(decoded[f * frameBytes + i * 3 + k] >> 2);
      }
    EXPECT_TRUE(SameBytes(got.data(), expected, "ffmpeg frame vs screen, six-bit colours"));
  }
  // The two closing deltas lead ffmpeg back to frames 0 and 1.
  for (size_t f = c.frames; f < decodedFrames && f < static_cast<size_t>(c.frames) + 2; ++f)
    EXPECT_TRUE(SameBytes(decoded.data() + f * frameBytes, decoded.data() + (f - c.frames) * frameBytes,
                          frameBytes, "ffmpeg loop frame " + std::to_string(f)));
}

INSTANTIATE_TEST_SUITE_P(Anims, AnimFfmpegTest,
                         ::testing::Values(CrossCheck{5, 200, 4}, CrossCheck{2, 200, 4}, CrossCheck{4, 120, 2},
                                           CrossCheck{3, 256, 3}),
                         [](const auto& info) {
                           return std::to_string(info.param.frames) + "frames_" + std::to_string(info.param.height) +
                                  "rows_" + std::to_string(info.param.planes) + "planes";
                         });

// Real-world ANIMs end their columns early; the show reads ops until a column
// is full, so they play differently, but never outside its buffers. Whole
// files and files cut short at several points.
TEST(AnimMedia, PlaysRealWorldAnimsInsideItsBuffers) {
  const std::vector<fs::path> files = test_files::MediaFiles("anim");
  if (files.empty()) GTEST_SKIP() << test_files::NoMediaMessage("anim");
  for (const fs::path& path : files) {
    const std::vector<uint8_t> whole = ReadFile(path);
    ASSERT_LE(whole.size(), BlobBufferSize) << path;
    for (size_t cut : {whole.size(), whole.size() * 3 / 4, whole.size() / 2, whole.size() / 8, size_t{100}}) {
      SCOPED_TRACE(path.filename().string() + " cut at " + std::to_string(cut));
      PowerOn();
      std::vector<uint8_t> blob(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      LoadBlob(blob);
      StartAnim();
      if (cut == whole.size()) {
        EXPECT_FALSE(animState.rejected);
        EXPECT_EQ(animState.frameSize, 40960u);
      }
      const uint32_t steps = animState.rejected ? 0 : std::min<uint32_t>(2 * animState.frameCount + 4, 240);
      for (uint32_t s = 0; s < steps; ++s) FrameStep(false);
      EXPECT_EQ(animState.frameIndex, steps);
      EXPECT_TRUE(TestBuffers().GuardsIntact());
      EXPECT_TRUE(SameBytes(BlobBuffer, blob, "blob left as read"));
    }
  }
}

}  // namespace
}  // namespace animtest
