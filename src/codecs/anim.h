// The IFF ANIM player and its byte-vertical delta decoder.
#pragma once

#include <cstdint>

#include "codecs/blob.h"

struct AnimState {
  uint16_t width;
  uint16_t height;
  uint8_t planes;
  uint32_t frameSize;
  uint32_t frameCount;
  uint32_t frameIndex;
  // The animation could not be played safely: nothing is drawn, no frame
  // steps are taken, the entry shows the cleared screen for its time.
  uint8_t rejected;
};

extern AnimState animState;

void StartAnim();
// False when the first frame cannot be played (missing chunks, bad size).
bool DecodeAnimFirstFrame(const Blob& blob);
void CountAnimFrames();
void BlitAnimFrame();
void PrepareNextAnimFrame();
void DecodeAnimDelta(uint8_t* frame, uint32_t i);
void ResetAnim();
