// SPDX-License-Identifier: GPL-3.0-or-later
// The newest frame, handed from the machine thread to the window's.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/common/frame_image.h"
#include "host/common/sharp_scale.h"

namespace window {

// A picture as the VGA handed it over: in the graphics modes, when the
// window draws on the CPU, the pixels' indices and the colours of the
// indices; else RGB.
struct FramePicture {
  uint32_t width = 0, height = 0;
  bool indexed = false;
  std::vector<uint8_t> rgb;      // width * height * 3, unless indexed
  std::vector<uint8_t> indices;  // width * height, if indexed
  std::array<uint8_t, 768> palette{};
  bool sixteen = false;  // indices below 16 (the planar modes)
  // Pictures with the same number have the same indices.
  uint64_t indicesNumber = 0;

  bool Empty() const { return width == 0 || height == 0; }
  // The same pixels as other.
  bool Same(const FramePicture& other) const;
  host::PictureSource Source() const;
  host::RgbImage Rgb() const;
};

struct FrameMailbox {
  std::mutex lock;
  FramePicture image;
  uint64_t number = 0;
  bool fresh = false;
  std::atomic<bool> signalled{false};
  // Set before the machine starts: graphics modes' frames come as indices.
  std::atomic<bool> takesIndices{false};
};

extern FrameMailbox mailbox;

}  // namespace window
