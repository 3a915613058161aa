#include "host/window/screenshot.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace window {

void SaveScreenshot(const host::RgbImage& image) {
  if (image.rgb.empty()) return;
  for (int n = 1; n < 10000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "tessaloc-%04d.png", n);
    std::error_code ec;
    if (std::filesystem::exists(name, ec)) continue;
    std::string error;
    if (host::WritePng(name, image.width, image.height, image.rgb.data(), error)) {
      std::fprintf(stderr, "tessaloc: screenshot %s\n", name);
    } else {
      std::fprintf(stderr, "tessaloc: screenshot failed: %s\n", error.c_str());
    }
    return;
  }
}

}  // namespace window
