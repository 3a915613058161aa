// F12: the picture saved as a PNG.
#pragma once

#include "host/common/frame_image.h"

namespace window {

// The frame as the VGA handed it over, into the current directory.
void SaveScreenshot(const host::RgbImage& image);

}  // namespace window
