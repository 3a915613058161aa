// SPDX-License-Identifier: GPL-3.0-or-later
// IFF ANIM writer with a byte-vertical delta (operation 5) encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AnimSource {
  uint16_t width = 320;
  uint16_t height = 200;
  uint8_t planes = 4;
  std::vector<uint8_t> rgb;                   // 3 * (1 << planes) 8-bit values
  std::vector<std::vector<uint8_t>> frames;   // each width * height colour indices
};

// First frame as an ILBM, then one FORM per delta: delta 0 makes frame 1 from
// frame 0, delta k frame k+1 from frame k-1, and two closing deltas return to
// frames 0 and 1. N frames give N + 1 DLTA chunks.
std::vector<uint8_t> WriteAnim(const AnimSource& source);

// The bytes WriteAnim makes of frames handed over one at a time, worked out
// without building the animation: a converter refuses one too large for a
// blob as soon as that shows, rather than after its last frame.
class AnimSizer {
 public:
  // format: the width, height and planes of the animation and the size of
  // its rgb; its frames are not looked at.
  explicit AnimSizer(const AnimSource& format);
  // The next frame, width * height colour indices; false, and nothing
  // counted, when it is of another size.
  bool Add(const std::vector<uint8_t>& frame);
  // What WriteAnim makes at least of the frames added so far, and of them
  // with any added after them; exact for a single frame.
  size_t AtLeast() const;

 private:
  uint16_t width_, height_;
  uint8_t planes_;
  size_t rgbSize_;
  size_t frames_ = 0;
  size_t size_ = 0;  // the ANIM's header, its first frame and the deltas between the frames so far
  std::vector<uint8_t> older_, last_;  // the last two frames, planar
};

// The delta data of one DLTA chunk turning frame `from` into `to`, both in the
// row-interleaved planar layout.
std::vector<uint8_t> EncodeAnimDelta(const uint8_t* from, const uint8_t* to, int width, int height,
                                     int planes);
