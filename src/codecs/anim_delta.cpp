#include "codecs/anim.h"

void DecodeAnimDelta(uint8_t* frame, uint32_t i) {
  (void)frame;
  (void)i;
}
