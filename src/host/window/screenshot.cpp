// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/window/screenshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/common/png_file.h"
#include "host/common/printable_name.h"

namespace window {

bool SaveScreenshot(const host::RgbImage& image, const std::string& folder, bool makeFolder, std::string& name,
                    std::string& why) {
  if (image.rgb.empty()) {
    why = "no picture yet";
    return false;
  }
  if (makeFolder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      why = host::PrintableName(folder) + ": " + ec.message();
      std::fprintf(stderr, "tessaloc: screenshot failed: %s\n", why.c_str());
      return false;
    }
  }
  for (int n = 1; n < 10000; ++n) {
    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "tessaloc-%04d.png", n);
    const std::string path = (std::filesystem::path(folder) / fileName).string();
    // Whatever holds the name, a link too (dangling or not), keeps it: the
    // next number is tried. Looked at without opening, so a FIFO never blocks.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) continue;
    if (errno != ENOENT) {
      why = host::PrintableName(path) + ": " + std::strerror(errno);
      std::fprintf(stderr, "tessaloc: screenshot failed: %s\n", why.c_str());
      return false;
    }
    // Not replacing: a file that appeared meanwhile is kept.
    if (!host::WritePng(path, image.width, image.height, image.rgb.data(), why, false)) {
      std::fprintf(stderr, "tessaloc: screenshot failed: %s\n", why.c_str());
      return false;
    }
    std::fprintf(stderr, "tessaloc: screenshot %s\n", host::PrintableName(path).c_str());
    name = fileName;
    return true;
  }
  why = "tessaloc-0001.png to tessaloc-9999.png are all taken in " + host::PrintableName(folder);
  std::fprintf(stderr, "tessaloc: screenshot failed: %s\n", why.c_str());
  return false;
}

}  // namespace window
