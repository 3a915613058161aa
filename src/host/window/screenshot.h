// SPDX-License-Identifier: GPL-3.0-or-later
// F12: the picture saved as a PNG.
#pragma once

#include <string>

#include "host/common/frame_image.h"

namespace window {

// Saves image as the next free tessaloc-NNNN.png in folder (made first,
// with its parents, when makeFolder) and says so on stderr. True with the
// file's name in name, else false with why.
bool SaveScreenshot(const host::RgbImage& image, const std::string& folder, bool makeFolder, std::string& name,
                    std::string& why);

}  // namespace window
