// SPDX-License-Identifier: GPL-3.0-or-later
// The FLI writer against the player and against an independent decoder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "authoring/fli_writer.h"
#include "fli_fixture.h"
#include "host/common/video_writer.h"

namespace fli_test {
namespace {

using Palette = std::array<uint8_t, 768>;

// Advances the caller's state, which wraps modulo 2^32, and returns only its top byte, since the
// low bits of such a generator repeat after short periods. With no clock or global state behind
// it, a given seed gives the same sequence in each run.
uint32_t Lcg(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 24;
}

// The seed is taken by value, so a seed always makes the same screen. The tests rely on this when
// they build the source afresh.
Bytes Noise(uint32_t seed) {
  Bytes b(ScreenBytes);
  for (uint8_t& v : b) v = static_cast<uint8_t>(Lcg(seed));
  return b;
}

// The mask keeps each component within 0 to 63, the range the writer accepts. A different shift
// changes the components: entry 0 is 0, 0, 0 with shift 0 but 5, 10, 15 with shift 5.
Palette Ramp(uint8_t shift) {
  Palette p{};
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i / 3 + shift * (i % 3 + 1)) & 63);
  return p;
}

// Frames that call for every kind of chunk the writer makes: a first frame
// of runs and noise, small deltas with long runs and far-apart changes, an
// unchanged frame, a black one, a noisy one, and scattered changes.
FliSource TestSource() {
  FliSource src;
  src.speed = 4;
  Bytes f(ScreenBytes);
  uint32_t seed = 7;
  // The top half is runs of 40 equal pixels, the bottom half noise limited to 16 values, so one
  // frame holds both long runs and stretches with hardly any.
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x)
      f[y * 320 + x] = y < 100 ? static_cast<uint8_t>(x / 40 + y) : static_cast<uint8_t>(Lcg(seed) & 0x0F);
  src.frames.push_back(f);
  Palette p = Ramp(0);
  src.palettes.push_back(p);

  for (uint32_t y = 50; y < 80; ++y)
    for (uint32_t x = 30; x < 90; ++x) f[y * 320 + x] = 0xC1;
  for (uint32_t x = 0; x < 320; ++x) f[120 * 320 + x] = 0xD2;  // a run longer than 128
  f[130 * 320] = 1;                                             // columns 0 and 300: a skip above 255
  f[130 * 320 + 300] = 2;
  f[199 * 320 + 319] = 3;
  src.frames.push_back(f);
  // Indices 9 and 10 are the red and green of entry 3, and 765 is the red of entry 255. The other
  // components keep their old values, which shows whether a packet still carries the whole colour.
  p[9] = 1;
  p[10] = 2;
  p[765] = 3;
  src.palettes.push_back(p);

  src.frames.push_back(f);  // unchanged
  src.palettes.push_back(p);

  src.frames.push_back(Bytes(ScreenBytes, 0));  // black
  src.palettes.push_back(Ramp(5));

  // The palette repeats the black frame's, so this record should hold picture data and no COLOR
  // chunk.
  src.frames.push_back(Noise(99));  // everything changes
  src.palettes.push_back(Ramp(5));

  Bytes g = src.frames.back();
  // Changing every other pixel of row 60 gives 160 isolated changes with no two adjacent. The XOR
  // below adds 65 more spread over the screen, and neither step can undo the other.
  for (uint32_t x = 0; x < 320; x += 2) g[60 * 320 + x] = static_cast<uint8_t>(g[60 * 320 + x] + 1);
  for (uint32_t i = 0; i < ScreenBytes; i += 997) g[i] = static_cast<uint8_t>(g[i] ^ 0x80);
  src.frames.push_back(g);
  src.palettes.push_back(Ramp(6));
  src.ringFrame = true;
  return src;
}

// Chunk types of each frame record of an FLI file.
std::vector<std::vector<uint16_t>> ChunkTypes(const Bytes& fli) {
  // Records start after the 128-byte file header. Each has a 16-byte header with its size and
  // chunk count, followed by chunks that begin with a 6-byte header of size and type.
  std::vector<std::vector<uint16_t>> frames;
  uint32_t at = 128;
  while (at + 16 <= fli.size()) {
    // Sizes are little-endian. The top byte is widened before its shift because a value of 128 or
    // more would not fit in a signed int.
    uint32_t size = fli[at] | fli[at + 1] << 8 | fli[at + 2] << 16 | uint32_t{fli[at + 3]} << 24;
    uint32_t chunks = fli[at + 6] | fli[at + 7] << 8;
    std::vector<uint16_t> types;
    uint32_t c = at + 16;
    for (uint32_t i = 0; i < chunks && c + 6 <= fli.size(); ++i) {
      types.push_back(static_cast<uint16_t>(fli[c + 4] | fli[c + 5] << 8));
      c += fli[c] | fli[c + 1] << 8 | fli[c + 2] << 16 | uint32_t{fli[c + 3]} << 24;
    }
    frames.push_back(types);
    // A size below the record's own header cannot lead to a next record, and a size of zero would
    // keep this loop on the same spot forever.
    if (size < 16) break;
    at += size;
  }
  return frames;
}

TEST(FliWriter, ChoosesTheSmallestChunkPerFrame) {
  Bytes fli = WriteFli(TestSource());
  ASSERT_FALSE(fli.empty());
  // One list per record: six source frames and the ring frame. The unchanged frame has an empty
  // list, and the noisy one lacks TypeColor because its palette equals that of the black frame
  // before it.
  std::vector<std::vector<uint16_t>> expected = {
      {TypeColor, TypeBrun}, {TypeColor, TypeLc}, {}, {TypeColor, TypeBlack},
      {TypeCopy},            {TypeColor, TypeLc}, {TypeColor, TypeLc},  // the ring frame: half the screen keeps its runs
  };
  EXPECT_EQ(ChunkTypes(fli), expected);
  EXPECT_EQ(fli[6] | fli[7] << 8, 6) << "the ring frame is not counted";
  EXPECT_EQ(fli[16] | fli[17] << 8, 4);
  EXPECT_EQ(fli[0] | fli[1] << 8 | fli[2] << 16, static_cast<int>(fli.size()));
}

TEST(FliWriter, ColorPacketsOnlyForChangedColours) {
  FliSource src = TestSource();
  Bytes fli = WriteFli(src);
  // Frame 2's COLOR chunk: entries 3 and 255 changed.
  uint32_t at = 128;
  // The first record's size leads to the second record, and the 16 added below skip that record's
  // header to reach its first chunk.
  at += fli[at] | fli[at + 1] << 8 | fli[at + 2] << 16;
  const uint8_t* color = fli.data() + at + 16;
  ASSERT_EQ(color[4] | color[5] << 8, TypeColor);
  // The chunk size counts its own 6-byte header, so the data runs from offset 6 to the size.
  Bytes data(color + 6, color + (color[0] | color[1] << 8));
  // Two packets, the count stored low byte first. The first skips 3 entries and sets one colour,
  // which leaves the position at entry 4. The second skips 251, and 4 + 251 = 255.
  Bytes want = {2, 0, 3, 1, 1, 2, src.palettes[1][11], 251, 1, 3, src.palettes[1][766], src.palettes[1][767]};
  EXPECT_EQ(data, want);
}

// Apart from the empty source, each case spoils one thing in a source that is otherwise accepted,
// so an empty result can only come from that fault.
TEST(FliWriter, RefusesWhatItCannotWrite) {
  FliSource none;
  EXPECT_TRUE(WriteFli(none).empty()) << "no frames";
  FliSource shortFrame = TestSource();
  shortFrame.frames[2].resize(63999);
  EXPECT_TRUE(WriteFli(shortFrame).empty()) << "a frame of 63,999 pixels";
  FliSource bright = TestSource();
  bright.palettes[1][100] = 64;
  EXPECT_TRUE(WriteFli(bright).empty()) << "a colour value above 63";
  FliSource palettes = TestSource();
  palettes.palettes.pop_back();
  EXPECT_TRUE(WriteFli(palettes).empty()) << "neither one palette nor one per frame";
}

// Frame i of the source (the ring frame is the first again).
const Bytes& SourceFrame(const FliSource& src, size_t i) { return src.frames[i % src.frames.size()]; }
// A single palette serves every frame; otherwise the index wraps as it does for pictures, so index
// 6 gives palette 0 again.
const Palette& SourcePalette(const FliSource& src, size_t i) {
  return src.palettes.size() == 1 ? src.palettes[0] : src.palettes[i % src.palettes.size()];
}

TEST_F(FliMachine, WrittenFliPlaysBackItsSource) {
  FliSource src = TestSource();
  Load(WriteFli(src));
  StartFli();
  // Thirteen frames cover two full loops and one more. Frame 6 comes from the ring record and must
  // match source frame 0, and frame 7 must match source frame 1, so the player may not show the
  // first picture twice when it wraps.
  for (size_t i = 0; i < src.frames.size() * 2 + 1; ++i) {
    DecodeFliFrame();
    Bytes screen = Screen();
    ASSERT_TRUE(SameBytes(screen, SourceFrame(src, i), "frame " + std::to_string(i), 320));
    Palette dac = DacNow();
    ASSERT_EQ(dac, SourcePalette(src, i)) << "palette of frame " << i;
  }
}

TEST_F(FliMachine, FfmpegDecodesTheSamePictures) {
  if (!host::FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not on PATH";
  FliSource src = TestSource();
  Bytes fli = WriteFli(src);
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tessaloc_fli_" + std::to_string(::getpid()) + ".fli");
  {
    // The inner block closes the stream, so the whole file is written out before ffmpeg reads it.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(fli.data()), static_cast<std::streamsize>(fli.size()));
  }
  Bytes decoded;
  int status = DecodeWithFfmpeg(file.string(), decoded);
  // Removed before the status is asserted, so a failed decode leaves no file behind.
  std::filesystem::remove(file);
  ASSERT_EQ(status, 0) << "ffmpeg could not decode " << file;
  const size_t frameBytes = ScreenBytes * 3;
  size_t records = src.frames.size() + 1;  // ffmpeg also shows the ring frame
  // The slices below index into this buffer, so a wrong length has to end the test here.
  ASSERT_EQ(decoded.size(), records * frameBytes);

  Load(fli);
  StartFli();
  for (size_t i = 0; i < records; ++i) {
    DecodeFliFrame();
    machine::VgaFrame frame;
    std::vector<uint8_t> rgb;
    machine::RenderFrame(frame, rgb);
    Bytes theirs(decoded.begin() + static_cast<std::ptrdiff_t>(i * frameBytes),
                 decoded.begin() + static_cast<std::ptrdiff_t>((i + 1) * frameBytes));
    ASSERT_EQ(rgb.size(), frameBytes);
    for (size_t b = 0; b < frameBytes; ++b)
      ASSERT_EQ(rgb[b], theirs[b]) << "frame " << i << ", pixel " << b / 3 << " (row " << b / 3 / 320 << ", column "
                                   << b / 3 % 320 << "), component " << b % 3;
  }
}

}  // namespace
}  // namespace fli_test
