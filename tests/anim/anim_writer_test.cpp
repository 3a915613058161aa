// SPDX-License-Identifier: GPL-3.0-or-later
// The delta encoder read the way other players read it: the op-count byte
// as a count. Every changed column must end exactly at its last row, with
// counts inside the ranges every reader agrees on.
#include "anim_fixture.h"

namespace animtest {
namespace {

struct ParsedColumn {
  uint32_t rows = 0;
  bool countsInRange = true;
};

// Applies one plane's op list to frame, counting ops by the op-count byte.
// False when the list is malformed for such a reader.
::testing::AssertionResult ApplyCounted(const std::vector<uint8_t>& delta, uint32_t offset, uint8_t* frame,
                                        int height, int planes, int plane) {
  size_t pos = offset;
  const size_t rowStep = size_t{40} * planes;
  auto next = [&]() -> int { return pos < delta.size() ? delta[pos++] : -1; };
  for (int c = 0; c < 40; ++c) {
    int ops = next();
    if (ops < 0) return ::testing::AssertionFailure() << "list ends at column " << c;
    uint8_t* column = frame + plane * 40 + c;
    int row = 0;
    for (int o = 0; o < ops; ++o) {
      int op = next();
      if (op < 0) return ::testing::AssertionFailure() << "ops end in column " << c;
      if (op == 0) {
        int n = next(), v = next();
        if (n < 1 || v < 0) return ::testing::AssertionFailure() << "same count " << n << " in column " << c;
        for (int k = 0; k < n; ++k) column[(row + k) * rowStep] = static_cast<uint8_t>(v);
        row += n;
      } else if (op < 0x80) {
        row += op;
      } else {
        int n = op & 0x7F;
        if (n == 0) return ::testing::AssertionFailure() << "uniq 0x80 in column " << c;
        for (int k = 0; k < n; ++k) {
          int v = next();
          if (v < 0) return ::testing::AssertionFailure() << "uniq data ends in column " << c;
          column[(row + k) * rowStep] = static_cast<uint8_t>(v);
        }
        row += n;
      }
      if (row > height) return ::testing::AssertionFailure() << "column " << c << " runs to row " << row;
    }
    if (ops > 0 && row != height)
      return ::testing::AssertionFailure() << "column " << c << " of plane " << plane << " ends at row " << row;
  }
  return ::testing::AssertionSuccess();
}

struct EncodeCase {
  std::string name;
  int height;
  int planes;
  std::vector<uint8_t> (*from)(int height, int planes);
  std::vector<uint8_t> (*to)(int height, int planes);
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> Planar(const std::vector<uint8_t>& chunky, int height, int planes) {
  return ChunkyToPlanar(chunky.data(), 320, height, planes);
}

std::vector<EncodeCase> Cases() {
  return {
      {"MovingBand", 200, 4, [](int h, int p) { return Planar(TestFrame(0, 320, h, p), h, p); },
       [](int h, int p) { return Planar(TestFrame(3, 320, h, p), h, p); }},
      // Top rows changed only: every changed column ends with a skip.
      {"TopOnly", 200, 2, [](int h, int p) { return std::vector<uint8_t>(size_t{40} * h * p, 0); },
       [](int h, int p) {
         std::vector<uint8_t> f(size_t{40} * h * p, 0);
         for (int i = 0; i < 40 * p * 3; ++i) f[i] = static_cast<uint8_t>(i * 13 + 1);
         return f;
       }},
      // Long same runs beyond 255 rows and long uniq stretches.
      {"TallRuns", 1000, 1, [](int h, int p) { return std::vector<uint8_t>(size_t{40} * h * p, 0); },
       [](int h, int p) {
         std::vector<uint8_t> f(size_t{40} * h * p);
         for (size_t i = 0; i < f.size(); ++i) f[i] = (i / 40) < 600 ? 0x3C : static_cast<uint8_t>(i * 7 + i / 40);
         return f;
       }},
      // Every other row changed: more ops than a count byte can say.
      {"AlternatingRows", 1000, 1, [](int h, int p) { return std::vector<uint8_t>(size_t{40} * h * p, 0); },
       [](int h, int p) {
         std::vector<uint8_t> f(size_t{40} * h * p, 0);
         for (size_t i = 0; i < f.size(); ++i)
           if ((i / 40) % 3 == 0) f[i] = static_cast<uint8_t>(1 + i % 200);
         return f;
       }},
  };
}

class AnimEncoderTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(AnimEncoderTest, CountedReaderRebuildsTarget) {
  const EncodeCase& c = GetParam();
  const std::vector<uint8_t> from = c.from(c.height, c.planes);
  const std::vector<uint8_t> to = c.to(c.height, c.planes);
  const std::vector<uint8_t> delta = EncodeAnimDelta(from.data(), to.data(), 320, c.height, c.planes);
  ASSERT_GE(delta.size(), 64u);
  std::vector<uint8_t> frame = from;
  for (int p = 0; p < c.planes; ++p) {
    uint32_t offset = uint32_t{delta[p * 4]} << 24 | delta[p * 4 + 1] << 16 | delta[p * 4 + 2] << 8 | delta[p * 4 + 3];
    if (offset == 0) continue;
    ASSERT_TRUE(ApplyCounted(delta, offset, frame.data(), c.height, c.planes, p));
  }
  EXPECT_TRUE(SameBytes(frame.data(), to, "counted reader's frame"));

  // The show's reader, on the same delta, makes the same frame.
  PowerOn();
  animState.width = 320;
  animState.height = static_cast<uint16_t>(c.height);
  animState.planes = static_cast<uint8_t>(c.planes);
  animState.frameSize = static_cast<uint32_t>(from.size());
  std::vector<uint8_t> blob = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'N', 'I', 'M'};
  AppendIffChunk(blob, "DLTA", delta);
  LoadBlob(blob);
  std::memcpy(FrameStore, from.data(), from.size());
  DecodeAnimDelta(FrameStore, 0);
  EXPECT_TRUE(SameBytes(FrameStore, to, "show's frame"));
}

INSTANTIATE_TEST_SUITE_P(Frames, AnimEncoderTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(AnimWriter, UnchangedFramesGiveEmptyDeltas) {
  std::vector<uint8_t> frame = Planar(TestFrame(2), 200, 4);
  std::vector<uint8_t> delta = EncodeAnimDelta(frame.data(), frame.data(), 320, 200, 4);
  EXPECT_EQ(delta, std::vector<uint8_t>(64, 0));
}

}  // namespace
}  // namespace animtest
