// The FLI player: 320x200, 256 colours, decoded onto the visible screen.
#pragma once

#include <atomic>
#include <cstdint>

struct FliState {
  uint16_t fliFrames = 0;
  std::atomic<uint16_t> fliSpeed = 0;       // read by the show timer
  uint16_t fliFramesLeft = 0;
  uint32_t fliNextFrame = 0;                // offset in BlobBuffer of the next frame header
  std::atomic<uint16_t> fliCountdown = 0;   // counted down by the show timer
};

extern FliState fliState;

void StartFli();
void DecodeFliFrame();
void ResetFli();
