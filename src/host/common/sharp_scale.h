// The window's sharp filter on the CPU, for screenshots of what it shows:
// whole-pixel replication, then bilinear to the size asked for.
#pragma once

#include <cstdint>

#include "host/common/frame_image.h"

namespace host {

RgbImage ScaleSharp(const RgbImage& image, uint32_t width, uint32_t height);

}  // namespace host
