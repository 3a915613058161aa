// SPDX-License-Identifier: GPL-3.0-or-later
// The window's filters on the CPU: ScaleSharp for screenshots of what it
// shows (whole-pixel replication, then bilinear to the size asked for), and
// SurfaceScaler, the draw into the window's surface where OpenGL runs on the
// CPU anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/common/frame_image.h"
#include "host/common/window_layout.h"

namespace host {

RgbImage ScaleSharp(const RgbImage& image, uint32_t width, uint32_t height);

// A picture to draw: RGB24, or DAC indices with the colours of the 256
// indices (RGB24).
struct PictureSource {
  uint32_t width = 0, height = 0;
  const uint8_t* rgb = nullptr;      // width * height * 3; or
  const uint8_t* indices = nullptr;  // width * height
  const uint8_t* palette = nullptr;  // 768
  // The indices are those of the picture drawn last: only colours changed.
  bool sameIndices = false;
  // Every index is below 16 (the VGA's planar modes).
  bool sixteen = false;
};

struct RowSpan {
  uint32_t first = 0, count = 0;
};

// Draws pictures into rows of 0xFFRRGGBB by the texel rule of a linear
// draw of the picture pre-scaled by whole pixels (sharp), of the picture
// itself (linear), or the source pixel under each output pixel's centre
// (nearest): per axis two texels mixed in 256ths, across first, each step
// rounded. Each Draw after the first redraws only the output rows whose
// source pixels changed since the Draw before.
class SurfaceScaler {
 public:
  explicit SurfaceScaler(WindowFilter filter = WindowFilterSharp) : filter_(filter) {}

  // Brings out (width x height pixels, rows pitch bytes apart) to picture.
  // fresh: out does not hold the last Draw's picture, so every row is drawn.
  void Draw(const PictureSource& picture, uint8_t* out, size_t pitch, uint32_t width, uint32_t height, bool fresh);
  // The output rows the last Draw wrote, in order, runs of rows as one.
  const std::vector<RowSpan>& Drawn() const { return drawn_; }

  // One axis: output pixel i mixes source pixels first[i] and second[i],
  // second with weight[i] of 256.
  struct Axis {
    uint32_t source = 0, target = 0;
    std::vector<uint32_t> first, second, weight;
    std::vector<uint16_t> keep, mix;  // 256 - weight and weight, once per channel
    uint32_t kinds = 0;               // of the weights it holds
    uint32_t repeat = 0;              // every source pixel this many times, whole
    bool threeHalves = false;         // a, a:b, b for each pair a, b
  };

 private:
  void MapAxis(Axis& axis, uint32_t source, uint32_t target) const;
  // Which source rows differ from the last Draw's; keeps this picture.
  void FindChanges(const PictureSource& picture, bool all);
  void SourceRow(uint32_t y, uint32_t* out) const;
  void ScaleRow(uint32_t y, uint32_t* out);
  // Source row y scaled across: in its own output row when it has one,
  // else in a spare row.
  const uint32_t* Scaled(uint32_t y, uint8_t* out, size_t pitch);
  // Source row y as pixels, in one of two rows kept by its parity.
  const uint32_t* Unscaled(uint32_t y);

  WindowFilter filter_;
  Axis across_, down_;
  std::vector<int64_t> home_;  // per source row: the output row that is that row alone, or -1
  PictureSource picture_;
  uint32_t lut_[256] = {};
  // For sixteen colours at 1.5 across: index pairs (first | second << 4) as
  // the three pixels they become, and a fourth for sixteen-byte stores.
  alignas(16) uint32_t pairs_[256][4] = {};
  bool drawnBefore_ = false;
  bool keptIndexed_ = false;
  uint32_t keptWidth_ = 0, keptHeight_ = 0;
  std::vector<uint8_t> kept_;  // the last Draw's rgb or indices
  uint8_t keptPalette_[768] = {};
  std::vector<uint64_t> uses_;      // per source row, four words: the indices it holds
  std::vector<uint8_t> usesKnown_;  // per source row
  std::vector<uint8_t> changed_;    // per source row, this Draw
  bool all_ = true;
  std::vector<const uint32_t*> rowAt_;  // per source row scaled this Draw
  std::vector<uint32_t> sourceRow_, spare_[2], unscaled_[2], mixed_;
  int64_t spareOwner_[2] = {-1, -1}, unscaledOwner_[2] = {-1, -1};
  std::vector<RowSpan> drawn_;
};

}  // namespace host
