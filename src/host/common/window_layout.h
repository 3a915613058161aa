// SPDX-License-Identifier: GPL-3.0-or-later
// Window settings and picture placement for the window front end (no SDL
// here, so the capture and the tests share it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum WindowFilter : uint8_t {
  WindowFilterSharp = 0,    // integer pre-scale, then linear to fit
  WindowFilterLinear = 1,
  WindowFilterNearest = 2,
};

struct WindowSettings {
  bool fullscreen = false;           // TESSALOC_FULLSCREEN=1
  uint32_t scale = 3;                // TESSALOC_SCALE: window of scale * 320 x scale * 240
  WindowFilter filter = WindowFilterSharp;  // TESSALOC_FILTER=sharp|linear|nearest
  bool vsync = true;                 // TESSALOC_VSYNC=0: each frame at once, no vsync
};

constexpr uint32_t WindowBaseWidth = 320;
constexpr uint32_t WindowBaseHeight = 240;
constexpr uint32_t WindowMaxScale = 16;

// Reads the TESSALOC_* window settings through lookup (getenv by default)
// over base; each unusable value keeps base's and is described in warnings.
using EnvironmentLookup = const char* (*)(const char* name);
WindowSettings WindowSettingsFromEnvironment(std::vector<std::string>& warnings,
                                             EnvironmentLookup lookup = nullptr,
                                             const WindowSettings& base = WindowSettings{});

struct PictureRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// The largest 4:3 rectangle centred in an output of width x height.
PictureRect LetterboxRect(int32_t width, int32_t height);

// Integer factor per axis that brings source at least to target (1 at least,
// at most limit): the nearest-neighbour step of sharp scaling.
uint32_t PrescaleFactor(uint32_t source, uint32_t target, uint32_t limit);

}  // namespace host
