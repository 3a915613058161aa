#include "host/window/screenshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/common/png_file.h"

namespace window {

void SaveScreenshot(const host::RgbImage& image, const std::string& folder) {
  if (image.rgb.empty()) return;
  for (int n = 1; n < 10000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "tessaloc-%04d.png", n);
    const std::string path = (std::filesystem::path(folder) / name).string();
    // Whatever holds the name, a link too (dangling or not), keeps it: the
    // next number is tried. Looked at without opening, so a FIFO never blocks.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) continue;
    if (errno != ENOENT) {
      std::fprintf(stderr, "tessaloc: screenshot failed: %s: %s\n", path.c_str(), std::strerror(errno));
      return;
    }
    // Not replacing: a file that appeared meanwhile is kept.
    std::string error;
    if (host::WritePng(path, image.width, image.height, image.rgb.data(), error, false)) {
      std::fprintf(stderr, "tessaloc: screenshot %s\n", path.c_str());
    } else {
      std::fprintf(stderr, "tessaloc: screenshot failed: %s\n", error.c_str());
    }
    return;
  }
}

}  // namespace window
