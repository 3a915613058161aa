// FLI writer: BRUN first frame with a full COLOR chunk, LC deltas after it
// (COLOR packets only for changed colours), COPY or BLACK where smaller.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct FliSource {
  uint16_t speed = 5;                                   // show-timer ticks per frame
  std::vector<std::vector<uint8_t>> frames;             // each 64,000 colour indices
  std::vector<std::array<uint8_t, 768>> palettes;       // six-bit, one per frame (or one for all)
  bool ringFrame = false;                               // append a frame from the last back to the first
};

std::vector<uint8_t> WriteFli(const FliSource& source);
