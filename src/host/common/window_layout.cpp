// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/window_layout.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Takes the window's settings from environment variables over a set of base values, and works out
// the size and place of a 4:3 picture in integer arithmetic. Settings are taken one variable at a
// time and each unusable value adds a message, so one bad value does not stop the others. No state
// is kept between calls.
const char* DefaultLookup(const char* name) { return std::getenv(name); }

}  // namespace

WindowSettings WindowSettingsFromEnvironment(std::vector<std::string>& warnings, EnvironmentLookup lookup,
                                             const WindowSettings& base) {
  if (lookup == nullptr) lookup = DefaultLookup;
  WindowSettings settings = base;
  // Unset and empty count the same here and below: the base value stays, without a warning.
  if (const char* v = lookup("TESSALOC_FULLSCREEN"); v != nullptr && *v != '\0') {
    if (std::strcmp(v, "1") == 0) settings.fullscreen = true;
    else if (std::strcmp(v, "0") == 0) settings.fullscreen = false;
    else warnings.push_back(std::string("TESSALOC_FULLSCREEN=") + v + ": expected 0 or 1");
  }
  if (const char* v = lookup("TESSALOC_SCALE"); v != nullptr && *v != '\0') {
    uint32_t scale = 0;
    const char* end = v + std::strlen(v);
    // from_chars takes no leading blank or sign for an unsigned number and reports overflow in ec;
    // ptr == end turns down a tail, as in "3x".
    auto [ptr, ec] = std::from_chars(v, end, scale);
    if (ec == std::errc() && ptr == end && scale >= 1 && scale <= WindowMaxScale) {
      settings.scale = scale;
    } else {
      warnings.push_back(std::string("TESSALOC_SCALE=") + v + ": expected a whole number from 1 to " +
                         std::to_string(WindowMaxScale));
    }
  }
  if (const char* v = lookup("TESSALOC_FILTER"); v != nullptr && *v != '\0') {
    if (std::strcmp(v, "sharp") == 0) settings.filter = WindowFilterSharp;
    else if (std::strcmp(v, "linear") == 0) settings.filter = WindowFilterLinear;
    else if (std::strcmp(v, "nearest") == 0) settings.filter = WindowFilterNearest;
    else warnings.push_back(std::string("TESSALOC_FILTER=") + v + ": expected sharp, linear or nearest");
  }
  if (const char* v = lookup("TESSALOC_VSYNC"); v != nullptr && *v != '\0') {
    if (std::strcmp(v, "0") == 0) settings.vsync = false;
    else if (std::strcmp(v, "1") == 0) settings.vsync = true;
    else warnings.push_back(std::string("TESSALOC_VSYNC=") + v + ": expected 0 or 1");
  }
  return settings;
}

PictureRect LetterboxRect(int32_t width, int32_t height) {
  PictureRect rect;
  // An output without area gives the all-zero rectangle.
  if (width <= 0 || height <= 0) return rect;
  // Width-limited when the output is taller than 4:3.
  if (static_cast<int64_t>(width) * 3 <= static_cast<int64_t>(height) * 4) {
    rect.width = width;
    // 800 x 1000 gives 800 x 600 at y 200. The product is 64-bit so that a large width cannot
    // overflow it.
    rect.height = static_cast<int32_t>(static_cast<int64_t>(width) * 3 / 4);
  } else {
    rect.height = height;
    // 1920 x 1080 gives 1440 x 1080 at x 240.
    rect.width = static_cast<int32_t>(static_cast<int64_t>(height) * 4 / 3);
  }
  rect.x = (width - rect.width) / 2;
  rect.y = (height - rect.height) / 2;
  return rect;
}

uint32_t PrescaleFactor(uint32_t source, uint32_t target, uint32_t limit) {
  if (source == 0) return 1;
  // Rounds up: source 320 and target 1440 give 5, as 4 would reach only 1280. A target of 0 gives
  // 0, which the next line raises to 1.
  uint32_t factor = (target + source - 1) / source;
  if (factor < 1) factor = 1;
  // A limit of 0 means no limit.
  if (limit >= 1 && factor > limit) factor = limit;
  return factor;
}

}  // namespace host
