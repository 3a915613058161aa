#include "codecs/anim.h"

AnimState animState;

void StartAnim() {}
bool DecodeAnimFirstFrame(const Blob& blob) {
  (void)blob;
  return false;
}
void CountAnimFrames() {}
void BlitAnimFrame() {}
void PrepareNextAnimFrame() {}
void ResetAnim() { animState = AnimState{}; }
