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
  // The later variant's magic, speed in milliseconds and 8-bit colour
  // chunks: what paint programs save, which the show does not play.
  bool flc = false;
};

std::vector<uint8_t> WriteFli(const FliSource& source);

// WriteFli's FLI made as frames are handed over one at a time: only the
// first and the last frame are held, whatever their number. Given a
// budget, it also keeps the longest start of the frames whose FLI fits it,
// and stops taking frames once none after can fit; Finish then makes that
// start.
class FliEncoder {
 public:
  FliEncoder(uint16_t speed, bool ringFrame, bool flc = false, size_t budget = SIZE_MAX);
  // The next frame, 64,000 colour indices, and its six-bit palette; false,
  // and nothing taken, when the frame is of another size, a colour is above
  // 63, there are 65,535 frames already, or the budget is spent (Over()).
  bool Add(const std::vector<uint8_t>& frame, const std::array<uint8_t, 768>& palette);
  size_t Frames() const { return frames_; }
  // What the FLI of the frames so far takes at least, and of them with any
  // added after them.
  size_t AtLeast() const;
  bool Over() const { return over_; }
  // Of the frames so far, the most whose FLI fits the budget.
  size_t FramesThatFit() const { return fitFrames_; }
  // What the FLI of all the frames so far takes.
  size_t WholeSize() const { return out_.size() + (ringFrame_ && frames_ > 0 ? RingFrame().size() : 0); }
  // The FLI of FramesThatFit() frames (all without a budget); empty when
  // none. The encoder is spent after it.
  std::vector<uint8_t> Finish();

 private:
  std::vector<uint8_t> RingFrame() const;

  uint16_t speed_;
  bool ringFrame_, flc_;
  size_t budget_;
  size_t frames_ = 0;
  bool over_ = false;
  std::vector<uint8_t> out_;  // the header and the frames so far
  std::vector<uint8_t> first_, last_;
  std::array<uint8_t, 768> firstPalette_{}, lastPalette_{};
  size_t fitFrames_ = 0, fitLength_ = 0;  // the start that fits: its frames and bytes of out_
  std::vector<uint8_t> fitRing_;          // and its ring frame
};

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
