// The FLI player: 320x200, 256 colours, decoded onto the visible screen.
#pragma once

#include <atomic>
#include <cstdint>

struct FliState {
  uint16_t fliFrames;
  std::atomic<uint16_t> fliSpeed;       // read by the show timer
  uint16_t fliFramesLeft;
  uint32_t fliNextFrame;                // offset in BlobBuffer of the next frame header
  std::atomic<uint16_t> fliCountdown;   // counted down by the show timer
};

extern FliState fliState;

void StartFli();
void DecodeFliFrame();
void ResetFli();
