// SPDX-License-Identifier: GPL-3.0-or-later
// A contact sheet of the show: one labelled picture per script entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/frame_image.h"
#include "platform/host.h"

namespace host {

constexpr uint32_t SheetThumbWidth = 192;
constexpr uint32_t SheetThumbHeight = 144;
constexpr uint32_t SheetLabelHeight = 12;
constexpr uint32_t SheetColumns = 5;
constexpr uint32_t SheetGap = 4;

class ContactSheet {
 public:
  // Fed every frame; keeps the one in the middle of each entry's time.
  void Frame(const machine::VgaFrame& frame);
  uint32_t Count() const { return static_cast<uint32_t>(cells_.size()); }
  bool Write(const std::string& path, std::string& error);
  RgbImage Compose();

 private:
  struct Cell {
    RgbImage thumb;
    std::string label;
  };
  void Keep(const machine::VgaFrame& frame);
  void KeepLatest();

  std::vector<Cell> cells_;
  uint32_t entry_ = 0;          // the current entry
  bool inEntry_ = false;
  bool kept_ = false;
  uint32_t entryStart_ = 0;     // show time of its first frame
  uint32_t entryEnd_ = 0;
  RgbImage latest_;             // newest frame of the entry, until one is kept
  uint8_t latestControl_ = 0;
};

// Draws text (digits, capitals, '.', ':', '#', ' ') with its top-left at x, y.
void DrawLabel(RgbImage& image, uint32_t x, uint32_t y, const std::string& text);

}  // namespace host
