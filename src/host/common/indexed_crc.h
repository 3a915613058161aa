// SPDX-License-Identifier: GPL-3.0-or-later
// The CRC-32 of a frame's RGB24 bytes from its DAC indices and palette.
//
// The CRC is linear in the message, so for one picture of indices it is a
// fixed sum over the 256 palette entries: each entry's three bytes, moved to
// every place the entry is used. Prepare() gathers those places once per
// picture (a step a pixel); after that each palette costs a product per
// entry used, whatever the picture's size. A fade of a still picture takes
// the log's CRC from it instead of making and summing the RGB each frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

class IndexedCrc {
 public:
  // For the picture of pixels indices (kept until the next Prepare).
  void Prepare(const uint8_t* indices, size_t pixels);
  bool Prepared() const { return prepared_; }
  void Forget() { prepared_ = false; }
  // zlib's CRC-32 of the RGB24 bytes the prepared picture has under palette
  // (256 entries of three bytes).
  uint32_t Crc(const uint8_t* palette) const;

  // zlib's CRC-32 of the RGB24 bytes of any picture whose indices are all
  // below 16, without making them: sixteen pixels a step, from tables of
  // every pair of colours at each place in the step, made again only when
  // the sixteen colours change; four runs of steps at once, joined after.
  uint32_t CrcOfSixteenColours(const uint8_t* indices, size_t pixels, const uint8_t* palette);

 private:
  uint8_t pairColours_[48] = {};
  bool pairsMade_ = false;
  uint32_t pairs_[8][256] = {};  // pair k of a step: its six bytes and those after it in the step
  uint32_t runShift_ = 0;        // x^(8 * bytes of runPixels_ pixels)
  size_t runPixels_ = SIZE_MAX;

  uint32_t shifts_[256] = {};  // per entry: the sum of x^(8 * bytes after each use)
  uint32_t zeros_ = 0;         // CRC-32 of as many zero bytes as zerosPixels_ pixels have
  size_t zerosPixels_ = SIZE_MAX;
  bool prepared_ = false;
};

}  // namespace host
