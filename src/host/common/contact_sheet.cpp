// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/contact_sheet.h"

#include <cstdio>
#include <cstring>

#include "host/common/png_file.h"
#include "platform/ports.h"
#include "show/show_status.h"

namespace host {

namespace {

// Turns a running show into one PNG of labelled thumbnails. Frame follows the show status and
// holds a copy of the entry's newest frame until the middle of its time, when Keep stores a
// thumbnail and copying stops. If the entry ends sooner, KeepLatest stores the held copy instead;
// Frame calls it when the entry changes, and Compose for the last entry. Compose then lays the
// cells out in a grid, with captions drawn by DrawLabel in the small font below, and Write saves
// the result.
struct Glyph {
  char ch;
  uint8_t rows[7];  // 5 bits each, bit 4 leftmost
};

// A character missing here is drawn as a blank, so a name added to ModeName needs all its capitals
// in this table.
constexpr Glyph Glyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
};

const char* ModeName(uint8_t control) {
  switch (control & ShowModeMask) {
    case ModePicture: return "PICTURE";
    case ModeAnim: return "ANIM";
    case ModeAnimStill: return "ANIM STILL";
    case ModeFli: return "FLI";
    case ModeFade: return "FADE";
    default: return "MODE";
  }
}

}  // namespace

void DrawLabel(RgbImage& image, uint32_t x, uint32_t y, const std::string& text) {
  for (char ch : text) {
    const Glyph* glyph = nullptr;
    for (const Glyph& g : Glyphs) {
      if (g.ch == ch) glyph = &g;
    }
    if (glyph != nullptr) {
      for (uint32_t row = 0; row < 7; ++row) {
        for (uint32_t col = 0; col < 5; ++col) {
          // Bit 4 is column 0: a row of 0x0C, binary 01100, lights columns 1 and 2.
          if ((glyph->rows[row] >> (4 - col) & 1) == 0) continue;
          const uint32_t px = x + col, py = y + row;
          if (px >= image.width || py >= image.height) continue;
          std::memset(image.rgb.data() + (static_cast<size_t>(py) * image.width + px) * 3, 0xFF, 3);
        }
      }
    }
    // Five columns and one of space. Blanks and characters without a glyph advance as well.
    x += 6;
  }
}

// The label takes its mode and time from the status at this moment, so this must run while the
// frame's own entry is showing, with entry_ already set.
void ContactSheet::Keep(const machine::VgaFrame& frame) {
  Cell cell;
  cell.thumb = ResizeArea(CopyFrame(frame), SheetThumbWidth, SheetThumbHeight);
  char label[64];
  const ShowStatus status = CurrentShowStatus();
  std::snprintf(label, sizeof label, "#%u %s %02XH %.1fS", entry_, ModeName(status.control), frame.mode,
                static_cast<double>(status.elapsed) / PitUnitsPerSecond);
  cell.label = label;
  cells_.push_back(std::move(cell));
  kept_ = true;
  latest_ = RgbImage();
}

void ContactSheet::Frame(const machine::VgaFrame& frame) {
  const ShowStatus status = CurrentShowStatus();
  if (status.entry == NoShowEntry) return;  // nothing activated yet
  const uint32_t now = status.elapsed;
  if (!inEntry_ || status.entry != entry_) {
    // This comes before the fields below change: the outgoing entry's label needs the old entry_,
    // and kept_ still tells whether it has its cell.
    KeepLatest();
    inEntry_ = true;
    kept_ = false;
    entry_ = status.entry;
    entryStart_ = now;
    entryEnd_ = status.entryEnd;
    latest_ = RgbImage();
  }
  if (kept_) return;
  // An entry from 100 to 300 is kept at the first frame at or after 200. When the end is not after
  // the start, the middle is the start and the first frame is kept at once.
  const uint32_t middle = entryEnd_ > entryStart_ ? entryStart_ + (entryEnd_ - entryStart_) / 2 : entryStart_;
  if (now >= middle) {
    Keep(frame);
    return;
  }
  latest_ = CopyFrame(frame);
  // Saved with the frame because by the time KeepLatest runs the status may already describe the
  // next entry.
  latestControl_ = status.control;
}

// An entry cut short (Esc, the end of the show, a rapid successor) shows its
// newest frame.
void ContactSheet::KeepLatest() {
  if (!inEntry_ || kept_ || latest_.rgb.empty()) return;
  char label[32];
  std::snprintf(label, sizeof label, "#%u %s", entry_, ModeName(latestControl_));
  cells_.push_back(Cell{ResizeArea(latest_, SheetThumbWidth, SheetThumbHeight), label});
  // Marks the entry as done, so calling Compose again adds no second cell for it.
  kept_ = true;
  latest_ = RgbImage();
}

RgbImage ContactSheet::Compose() {
  KeepLatest();
  // With no cells the sheet still gets the size of one, which keeps columns above zero for the
  // division below.
  const uint32_t count = Count() == 0 ? 1 : Count();
  const uint32_t columns = count < SheetColumns ? count : SheetColumns;
  // Rounded up: 7 cells in 5 columns take (7 + 4) / 5 = 2 rows, giving a sheet of 5 * 196 + 4 =
  // 984 by 2 * 160 + 4 = 324 pixels.
  const uint32_t rows = (count + columns - 1) / columns;
  const uint32_t cellWidth = SheetThumbWidth + SheetGap;
  const uint32_t cellHeight = SheetThumbHeight + SheetLabelHeight + SheetGap;
  RgbImage sheet;
  sheet.width = columns * cellWidth + SheetGap;
  sheet.height = rows * cellHeight + SheetGap;
  sheet.rgb.assign(static_cast<size_t>(sheet.width) * sheet.height * 3, 0x20);
  for (uint32_t i = 0; i < Count(); ++i) {
    const uint32_t x0 = SheetGap + (i % columns) * cellWidth;
    const uint32_t y0 = SheetGap + (i / columns) * cellHeight;
    const RgbImage& thumb = cells_[i].thumb;
    for (uint32_t y = 0; y < thumb.height && y < SheetThumbHeight; ++y) {
      std::memcpy(sheet.rgb.data() + ((static_cast<size_t>(y0) + y) * sheet.width + x0) * 3,
                  thumb.rgb.data() + static_cast<size_t>(y) * thumb.width * 3,
                  static_cast<size_t>(thumb.width < SheetThumbWidth ? thumb.width : SheetThumbWidth) * 3);
    }
    // The 7-pixel glyphs start 3 rows into the 12-row label band. DrawLabel clips only at the
    // sheet's edges, not at the cell's, so about 32 characters fit under a thumbnail.
    DrawLabel(sheet, x0 + 1, y0 + SheetThumbHeight + 3, cells_[i].label);
  }
  return sheet;
}

bool ContactSheet::Write(const std::string& path, std::string& error) {
  const RgbImage sheet = Compose();
  return WritePng(path, sheet.width, sheet.height, sheet.rgb.data(), error);
}

}  // namespace host
