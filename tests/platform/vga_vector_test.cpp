// SPDX-License-Identifier: GPL-3.0-or-later
// The VGA's vector paths against the rules they implement, each path this
// CPU can take forced in turn: noise in the planes, every start address near
// the wrap and the block edges, and picture lengths around the kernels'
// widths; mode 13h stores of every alignment and of lengths around the
// blocks' widths, up to the window's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine_internal.h"
#include "platform_test_util.h"

namespace {

using machine::VectorPath;

const char* PathName(VectorPath path) {
  switch (path) {
    case machine::VectorPathPortable: return "portable";
    case machine::VectorPathSse2: return "SSE2";
    case machine::VectorPathSsse3: return "SSSE3";
    case machine::VectorPathAvx2: return "AVX2";
  }
  return "?";
}

// The paths this CPU has, the chosen one put back after.
class VectorPaths : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(machine::SetVectorPath(chosen)); }
  std::vector<VectorPath> Supported() const {
    std::vector<VectorPath> paths;
    for (VectorPath path : {machine::VectorPathPortable, machine::VectorPathSse2, machine::VectorPathSsse3,
                            machine::VectorPathAvx2}) {
      if (machine::VectorPathSupported(path)) paths.push_back(path);
    }
    return paths;
  }
  const VectorPath chosen = machine::CurrentVectorPath();
};

uint32_t seed = 7;
uint8_t Noise() {
  seed = seed * 1664525u + 1013904223u;
  return static_cast<uint8_t>(seed >> 24);
}

void FillPlanes() {
  for (auto& plane : machine::planes)
    for (uint8_t& b : plane) b = Noise();
}

// Pixel i of a picture from start: mode 13h byte i is plane i & 3 at
// start + i / 4; the planar modes take bit 7 - i % 8 of each plane at
// start + i / 8, plane p as bit p. Addresses wrap at 64 KiB.
uint8_t IndexByRule(uint8_t mode, uint16_t start, size_t i) {
  if (mode == 0x13) return machine::planes[i & 3][(start + i / 4) & 0xFFFF];
  const uint32_t address = (start + i / 8) & 0xFFFF;
  uint8_t index = 0;
  for (int p = 0; p < 4; ++p) index |= ((machine::planes[p][address] >> (7 - i % 8)) & 1) << p;
  return index;
}

TEST_F(VectorPaths, EveryPathScansThePlanesByTheRule) {
  ASSERT_TRUE(machine::VectorPathSupported(machine::VectorPathPortable));
  FillPlanes();
  // Aligned and not, a picture that wraps at every distance from its end
  // up to past a whole kernel block, and one ending exactly at the wrap.
  const uint16_t starts[] = {0,      1,      3,      17,     31,     0x8000, 0xFFFF, 0xFFFE, 0xFFF1, 0xFFF0,
                             0xFFE1, 0xFFE0, 0xFFDF, 0xFFC0, 0xC180, 0xC17F, 0x6A00, 0x6A01, 0xE0C1};
  for (VectorPath path : Supported()) {
    ASSERT_TRUE(machine::SetVectorPath(path));
    for (uint8_t mode : {uint8_t{0x13}, uint8_t{0x0D}, uint8_t{0x12}}) {
      for (uint16_t start : starts) {
        SCOPED_TRACE(std::string(PathName(path)) + " mode " + std::to_string(mode) + " start " +
                     std::to_string(start));
        machine::VgaFrame frame;
        std::vector<uint8_t> indices;
        ASSERT_TRUE(machine::ScanIndices(mode, start, frame, indices));
        ASSERT_EQ(indices.size(), size_t{frame.width} * frame.height);
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < indices.size(); ++i) {
          if (indices[i] != IndexByRule(mode, start, i) && wrong++ == 0) first = i;
        }
        EXPECT_EQ(wrong, 0u) << "first wrong pixel " << first << ": " << int{indices[first]} << ", rule "
                             << int{IndexByRule(mode, start, first)};
      }
    }
  }
}

TEST_F(VectorPaths, EveryPathColoursSixteenColoursByThePalette) {
  // Around the widths of the kernels (16 and 32 pixels) and of the portable
  // loop's steps, and the pictures of the planar modes.
  const size_t lengths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 95, 97, 64000, 307200};
  for (VectorPath path : Supported()) {
    ASSERT_TRUE(machine::SetVectorPath(path));
    for (size_t pixels : lengths) {
      SCOPED_TRACE(std::string(PathName(path)) + ", " + std::to_string(pixels) + " pixels");
      uint8_t palette[768];
      for (uint8_t& b : palette) b = Noise();
      std::vector<uint8_t> indices(pixels);
      for (uint8_t& v : indices) v = Noise() & 0x0F;
      // Runs of one colour too, where a mix-up of neighbours would not show.
      for (size_t i = 0; i < pixels / 2; ++i) indices[i] = static_cast<uint8_t>((i / 5) & 0x0F);
      std::vector<uint8_t> rgb;
      machine::ColourIndices(indices.data(), pixels, palette, true, rgb);
      ASSERT_EQ(rgb.size(), 3 * pixels);
      size_t wrong = 0, first = 0;
      for (size_t i = 0; i < pixels; ++i) {
        if (std::memcmp(&rgb[3 * i], palette + 3 * indices[i], 3) != 0 && wrong++ == 0) first = i;
      }
      EXPECT_EQ(wrong, 0u) << "first wrong pixel " << first << " (index " << int{indices[first]} << ")";
    }
  }
}

// The kernels stop at the last whole block and leave the rest, so the
// caller's loop finishes exactly where they stopped.
TEST_F(VectorPaths, KernelsDoWholeBlocksFromTheStartAndNoMore) {
  FillPlanes();
  uint8_t palette[48];
  for (uint8_t& b : palette) b = Noise();
  std::vector<uint8_t> indices(200);
  for (uint8_t& v : indices) v = Noise() & 0x0F;
  for (VectorPath path : Supported()) {
    ASSERT_TRUE(machine::SetVectorPath(path));
    SCOPED_TRACE(PathName(path));
    // Blocks of at most 32 up to the last whole one, or nothing where the
    // path has no kernel (always on the portable one).
    const auto expectBlocks = [path](size_t done, uint32_t count) {
      EXPECT_LE(done, count);
      if (path == machine::VectorPathPortable) {
        EXPECT_EQ(done, 0u);
      } else if (done != 0) {
        EXPECT_LT(count - done, 32u);
      }
    };
    for (uint32_t count : {0u, 5u, 16u, 47u, 64u}) {
      // A sentinel after what a kernel may write shows a store past it.
      std::vector<uint8_t> out(8 * 64 + 1, 0xA5);
      const uint32_t columns = machine::SpreadPlaneColumns(0x100, count, out.data());
      expectBlocks(columns, count);
      EXPECT_EQ(out[8 * columns], 0xA5) << count << " columns";
      out.assign(out.size(), 0xA5);
      const uint32_t quads = machine::InterleavePlanes(0x100, count, out.data());
      expectBlocks(quads, count);
      EXPECT_EQ(out[4 * quads], 0xA5) << count << " quads";
      out.assign(3 * 64 + 1, 0xA5);
      const size_t pixels = machine::ColourSixteen(indices.data(), count, palette, out.data());
      expectBlocks(pixels, count);
      EXPECT_EQ(out[3 * pixels], 0xA5) << count << " pixels";
    }
  }
}

// A machine in mode 13h with every plane enabled, the paths as above.
class Chain4Stores : public platform_test::MachineTest {
 protected:
  void TearDown() override {
    EXPECT_TRUE(machine::SetVectorPath(chosen));
    MachineTest::TearDown();
  }
  const VectorPath chosen = machine::CurrentVectorPath();
};

using Planes = std::vector<std::vector<uint8_t>>;

Planes PlanesNow() {
  Planes now(4);
  for (int p = 0; p < 4; ++p) now[p].assign(machine::planes[p], machine::planes[p] + machine::PlaneSize);
  return now;
}

// Where the planes differ from expected between plane offsets low and high,
// or "".
std::string PlaneDifference(const Planes& expected, uint32_t low, uint32_t high) {
  for (int p = 0; p < 4; ++p)
    for (uint32_t q = low; q < high; ++q)
      if (expected[p][q] != machine::planes[p][q])
        return "plane " + std::to_string(p) + " offset " + std::to_string(q) + ": expected " +
               std::to_string(expected[p][q]) + ", got " + std::to_string(machine::planes[p][q]);
  return "";
}

TEST_F(Chain4Stores, EveryPathStoresRunsByTheRule) {
  platform_test::SetMode(0x13);
  platform_test::SetMapMask(0x0F);
  ASSERT_TRUE(machine::Chain4());
  FillPlanes();
  Planes expected = PlanesNow();
  // Every length up to past two of the widest blocks (64 bytes), a row, the
  // screen and the window; from every place in a group, at the window's
  // start, inside it and ending at its end or running past it (cut there).
  std::vector<uint32_t> lengths;
  for (uint32_t n = 0; n <= 140; ++n) lengths.push_back(n);
  for (uint32_t n : {191u, 192u, 193u, 320u, 1000u, 64000u, 65536u}) lengths.push_back(n);
  for (VectorPath path : {machine::VectorPathPortable, machine::VectorPathSse2, machine::VectorPathSsse3,
                          machine::VectorPathAvx2}) {
    if (!machine::VectorPathSupported(path)) continue;
    ASSERT_TRUE(machine::SetVectorPath(path));
    for (uint32_t n : lengths) {
      for (uint32_t place = 0; place < 8; ++place) {
        const uint32_t inside = n <= 0x8000 ? 0x8000 - n / 2 : 0;
        for (uint32_t base : {0u, inside, machine::WindowSize - std::min(n, machine::WindowSize), machine::WindowSize - 5}) {
          const uint32_t offset = (base + place) & 0xFFFF;
          SCOPED_TRACE(std::string(PathName(path)) + ": " + std::to_string(n) + " bytes at " + std::to_string(offset));
          // A source of exactly its length, so a read past it shows under
          // the address sanitizer; a copy, then a fill of the same bytes.
          std::vector<uint8_t> source(n);
          for (uint8_t& b : source) b = Noise();
          const uint8_t value = Noise();
          const uint32_t cut = std::min(n, machine::WindowSize - offset);
          const uint32_t low = offset >> 2 >= 8 ? (offset >> 2) - 8 : 0;
          const uint32_t high = std::min((offset + cut) / 4 + 8, machine::PlaneSize);
          for (uint32_t i = 0; i < cut; ++i) expected[(offset + i) & 3][(offset + i) >> 2] = source[i];
          VideoCopy(platform_test::ScreenAt(offset), source.data(), n);
          ASSERT_EQ(PlaneDifference(expected, low, high), "") << "copy";
          for (uint32_t i = 0; i < cut; ++i) expected[(offset + i) & 3][(offset + i) >> 2] = value;
          VideoFill(platform_test::ScreenAt(offset), value, n);
          ASSERT_EQ(PlaneDifference(expected, low, high), "") << "fill";
        }
      }
    }
  }
  EXPECT_EQ(PlaneDifference(expected, 0, machine::PlaneSize), "");
}

}  // namespace
