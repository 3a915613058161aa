#include "authoring/anim_writer.h"

std::vector<uint8_t> WriteAnim(const AnimSource& source) {
  (void)source;
  return {};
}

std::vector<uint8_t> EncodeAnimDelta(const uint8_t* from, const uint8_t* to, int width, int height,
                                     int planes) {
  (void)from;
  (void)to;
  (void)width;
  (void)height;
  (void)planes;
  return {};
}
