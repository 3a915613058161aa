// SPDX-License-Identifier: GPL-3.0-or-later
// FLI writer: BRUN first frame with a full COLOR chunk, LC deltas after it
// (COLOR packets only for changed colours), COPY or BLACK where smaller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct FliSource {
  uint16_t speed = 5;                                   // show-timer ticks per frame
  std::vector<std::vector<uint8_t>> frames;             // each 64,000 colour indices
  std::vector<std::array<uint8_t, 768>> palettes;       // six-bit, one per frame (or one for all)
  bool ringFrame = false;                               // append a frame from the last back to the first
};

std::vector<uint8_t> WriteFli(const FliSource& source);

// The bytes WriteFli makes of frames handed over one at a time, worked out
// without building the FLI: a converter refuses one too large for a blob as
// soon as that shows, rather than after its last frame.
class FliSizer {
 public:
  explicit FliSizer(bool ringFrame) : ringFrame_(ringFrame) {}
  // The next frame, 64,000 colour indices, and its six-bit palette; false,
  // and nothing counted, when the frame is of another size.
  bool Add(const std::vector<uint8_t>& frame, const std::array<uint8_t, 768>& palette);
  // What WriteFli makes at least of the frames added so far, and of them with
  // any added after them; exact without a ring frame.
  size_t AtLeast() const;

 private:
  bool ringFrame_;
  size_t size_ = 0;  // the header and the frames so far
  std::vector<uint8_t> last_;
  std::array<uint8_t, 768> lastPalette_{};
};
