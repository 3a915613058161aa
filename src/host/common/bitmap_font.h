// SPDX-License-Identifier: GPL-3.0-or-later
// The one bitmap font: the default show's text pages are drawn in it, and
// the window's on-screen messages. Capitals, digits and some punctuation,
// five by seven pixels in six by eight cells; small letters are drawn as
// capitals.
#pragma once

#include <cstdint>
#include <string>

namespace host {

constexpr int32_t FontGlyphColumns = 5;
constexpr int32_t FontGlyphRows = 7;
constexpr int32_t FontCellWidth = 6;
constexpr int32_t FontCellHeight = 8;

// Whether the font draws ch (either case of a letter).
bool FontHasGlyph(char ch);
// Whether pixel (x, y) of ch's glyph is lit; false outside the glyph and
// for a character the font lacks (drawn as a blank cell).
bool FontPixel(char ch, int32_t x, int32_t y);
// Width of text drawn at scale: its cells less the last one's gap.
int32_t FontTextWidth(const std::string& text, int32_t scale);

// text with its top-left at (x, y), each lit font pixel handed to
// fill(x, y, scale) as the top-left of a scale by scale block.
template <typename Fill>
void DrawFontText(const std::string& text, int32_t x, int32_t y, int32_t scale, Fill&& fill) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int32_t cellX = x + static_cast<int32_t>(i) * FontCellWidth * scale;
    for (int32_t gy = 0; gy < FontGlyphRows; ++gy)
      for (int32_t gx = 0; gx < FontGlyphColumns; ++gx)
        if (FontPixel(text[i], gx, gy)) fill(cellX + gx * scale, y + gy * scale, scale);
  }
}

}  // namespace host
