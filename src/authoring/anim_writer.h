// IFF ANIM writer with a byte-vertical delta (operation 5) encoder.
#pragma once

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

// The delta data of one DLTA chunk turning frame `from` into `to`, both in the
// row-interleaved planar layout.
std::vector<uint8_t> EncodeAnimDelta(const uint8_t* from, const uint8_t* to, int width, int height,
                                     int planes);
