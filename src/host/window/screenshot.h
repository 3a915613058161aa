// F12: the picture saved as a PNG.
#pragma once

#include <string>

#include "host/common/frame_image.h"

namespace window {

// Saves image as the next free tessaloc-NNNN.png in folder and says so on
// stderr.
void SaveScreenshot(const host::RgbImage& image, const std::string& folder);

}  // namespace window
