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

// WriteAnim's animation made as frames are handed over one at a time: only
// the first two and the last two frames are held, whatever their number.
// Given a budget, it also keeps the longest start of the frames whose whole
// animation (closing deltas included) fits it, and stops taking frames once
// none after can fit; Finish then makes that start.
class AnimEncoder {
 public:
  // format: the width, height, planes and rgb of the animation; its frames
  // are not looked at.
  explicit AnimEncoder(const AnimSource& format, size_t budget = SIZE_MAX);
  // The next frame, width * height colour indices; false, and nothing
  // taken, when it is of another size or the budget is spent (Over()).
  bool Add(const std::vector<uint8_t>& frame);
  size_t Frames() const { return frames_; }
  // What the animation of the frames so far takes at least, and of them
  // with any added after them.
  size_t AtLeast() const;
  // A frame came past the budget: no more are taken.
  bool Over() const { return over_; }
  // Of the frames so far, the most whose animation fits the budget.
  size_t FramesThatFit() const { return fitFrames_; }
  // What the animation of all the frames so far takes.
  size_t WholeSize() const { return frames_ == 0 ? 0 : out_.size() + Closing().size(); }
  // The animation of FramesThatFit() frames (all of them without a budget);
  // empty when none. The encoder is spent after it.
  std::vector<uint8_t> Finish();

 private:
  std::vector<uint8_t> Closing() const;

  uint16_t width_, height_;
  uint8_t planes_;
  std::vector<uint8_t> rgb_;
  size_t budget_;
  size_t frames_ = 0;
  bool over_ = false;
  std::vector<uint8_t> out_;                  // the ANIM's header, its first frame and the deltas so far
  std::vector<uint8_t> first_, second_;       // frames 0 and 1, planar
  std::vector<uint8_t> older_, last_;         // the last two frames, planar
  size_t fitFrames_ = 0, fitLength_ = 0;      // the start that fits: its frames and bytes of out_
  std::vector<uint8_t> fitClosing_;           // and its closing deltas
};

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
