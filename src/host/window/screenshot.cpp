/*
 * Tries tessaloc-0001.png, tessaloc-0002.png and so on until a name is not taken, writes the
 * picture there and reports the outcome on stderr; an image without pixels is ignored.
 */
#include "host/window/screenshot.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace window {

void SaveScreenshot(const host::RgbImage& image, const std::string& folder) {
  if (image.rgb.empty()) return;
  for (int n = 1; n < 10000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "tessaloc-%04d.png", n);
    const std::string path = (std::filesystem::path(folder) / name).string();
    std::error_code ec;
    // A failed probe ends the search with its reason, since the next numbers would likely fail
    // alike.
    if (std::filesystem::exists(path, ec) || ec) {
      if (!ec) continue;
      std::fprintf(stderr, "tessaloc: screenshot failed: %s: %s\n", folder.c_str(), ec.message().c_str());
      return;
    }
    std::string error;
    if (host::WritePng(path, image.width, image.height, image.rgb.data(), error)) {
      std::fprintf(stderr, "tessaloc: screenshot %s\n", path.c_str());
    } else {
      std::fprintf(stderr, "tessaloc: screenshot failed: %s\n", error.c_str());
    }
    return;
  }
}

}  // namespace window
