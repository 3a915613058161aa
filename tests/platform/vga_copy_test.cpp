// SPDX-License-Identifier: GPL-3.0-or-later
// Window copies and fills of every length and alignment, against the byte
// rule: chain-4, byte o goes to plane o & 3 at o >> 2 if the map mask
// enables that plane; planar, to offset o of every enabled plane; nothing
// beyond the 64 KiB window.
#include <array>
#include <string>
#include <vector>

#include "platform_test_util.h"

namespace platform_test {
namespace {

using Planes = std::vector<std::vector<uint8_t>>;

Planes PlanesNow() {
  Planes planes(4);
  for (int p = 0; p < 4; ++p) planes[p].assign(machine::VideoPlane(p), machine::VideoPlane(p) + 0x10000);
  return planes;
}

void StoreByRule(Planes& planes, bool chain4, uint8_t mask, uint32_t offset, uint8_t value) {
  if (offset >= 0x10000) return;
  if (chain4) {
    if (mask & (1u << (offset & 3))) planes[offset & 3][offset >> 2] = value;
    return;
  }
  for (int p = 0; p < 4; ++p)
    if (mask & (1u << p)) planes[p][offset] = value;
}

std::string FirstPlaneDifference(const Planes& expected, const Planes& actual) {
  if (expected == actual) return "";
  for (int p = 0; p < 4; ++p)
    for (uint32_t i = 0; i < 0x10000; ++i)
      if (expected[p][i] != actual[p][i])
        return "plane " + std::to_string(p) + " offset " + std::to_string(i) + ": expected " +
               std::to_string(expected[p][i]) + ", got " + std::to_string(actual[p][i]);
  return "";
}

class VgaCopyTest : public MachineTest {};

TEST_F(VgaCopyTest, CopiesAndFillsOfEveryAlignmentFollowTheByteRule) {
  std::vector<uint8_t> source(200);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
  struct Case {
    uint8_t mode;
    uint8_t mask;
  };
  const Case cases[] = {{0x13, 0x0F}, {0x13, 0x06}, {0x0D, 0x0F}, {0x0D, 0x09}};
  // Starts near the window's start and running over its end.
  const uint32_t bases[] = {0, 0x10000 - 64};
  for (const Case& c : cases) {
    SetMode(c.mode);
    SetMapMask(c.mask);
    Planes expected = PlanesNow();
    for (uint32_t base : bases) {
      for (uint32_t align = 0; align < 8; ++align) {
        for (uint32_t length : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 31u, 33u, 40u, 64u, 70u, 130u}) {
          const uint32_t at = base + align;
          const uint8_t fill = static_cast<uint8_t>(0x80 + length + align);
          VideoFill(ScreenAt(at), fill, length);
          for (uint32_t i = 0; i < length; ++i) StoreByRule(expected, c.mode == 0x13, c.mask, at + i, fill);
          VideoCopy(ScreenAt(at + 2), source.data() + align, length);
          for (uint32_t i = 0; i < length; ++i)
            StoreByRule(expected, c.mode == 0x13, c.mask, at + 2 + i, source[align + i]);
          const std::string difference = FirstPlaneDifference(expected, PlanesNow());
          ASSERT_EQ(difference, "") << "mode " << std::hex << int(c.mode) << " mask " << int(c.mask) << std::dec
                                    << ", at " << at << ", length " << length;
        }
      }
    }
  }
}

}  // namespace
}  // namespace platform_test
