// SPDX-License-Identifier: GPL-3.0-or-later
// The three 640x480 four-colour text pages, in the one bitmap font.
#include <cmath>
#include <cstring>

#include "authoring/iff_writer.h"
#include "demo_content.h"
#include "host/common/bitmap_font.h"

namespace demo {

// Draws the title, credits and end pages and returns them as picture blobs. A page function starts
// with a fresh canvas, puts the ornament down in colour 1, clears a box where text would cross
// rays or rings, and writes the text last. Later drawing covers earlier drawing, so the order of
// calls is what layers a page. PageBlob then joins the pixels with four colours and encodes them.
// The small functions at the top pass glyph work on to the host's font, and the assertion breaks
// the build if the two cell sizes ever differ.
static_assert(GlyphWidth == host::FontCellWidth && GlyphHeight == host::FontCellHeight);

bool GlyphPixel(char ch, int x, int y) { return host::FontPixel(ch, x, y); }

int TextWidth(const std::string& text, int scale) { return host::FontTextWidth(text, scale); }

void DrawText(Canvas& canvas, const std::string& text, int x, int y, int scale, uint8_t colour) {
  // The font code knows nothing of Canvas: it hands back squares, and the lambda fills them in the
  // colour asked for.
  host::DrawFontText(text, x, y, scale,
                     [&](int32_t px, int32_t py, int32_t size) { canvas.FillRect(px, py, size, size, colour); });
}

namespace {

// Colours of every page: 0 background, 1 ornament, 2 shadow and small print,
// 3 bright text.
void DrawCentred(Canvas& page, const std::string& text, int y, int scale, uint8_t colour, bool shadow) {
  // Text wider than the page gives a negative x, so it starts left of the edge.
  int x = (page.width - TextWidth(text, scale)) / 2;
  // The shadow must go down before the text that covers it. Its offset grows with the scale: 11
  // gives 11 / 2 + 1 = 6 pixels, and scale 1 still gives 1.
  if (shadow) DrawText(page, text, x + scale / 2 + 1, y + scale / 2 + 1, scale, 2);
  DrawText(page, text, x, y, scale, colour);
}

// A frame of interlocking diagonal tiles around the page, in colour 1.
void DrawBorder(Canvas& page, int margin, int band) {
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      bool inOuter = x >= margin && y >= margin && x < page.width - margin && y < page.height - margin;
      bool inInner = x >= margin + band && y >= margin + band && x < page.width - margin - band &&
                     y < page.height - margin - band;
      if (inOuter && !inInner) {
        // u and v run along the two diagonals with a period of 16, and values 0 to 2 make strokes
        // three pixels wide. 1024 is a multiple of 16, so it keeps x - y positive without shifting
        // the pattern. At (20, 16) both are 4: no ornament.
        int u = (x + y) & 15, v = (x - y + 1024) & 15;
        if (u < 3 || v < 3) page.Put(x, y, 1);
      }
    }
  }
}

std::vector<uint8_t> PageBlob(const Canvas& page, const double bg[3], const double orn[3], const double dim[3],
                              const double bright[3]) {
  Rgb8Palette full{};
  SetColour(full, 0, bg[0], bg[1], bg[2]);
  SetColour(full, 1, orn[0], orn[1], orn[2]);
  SetColour(full, 2, dim[0], dim[1], dim[2]);
  SetColour(full, 3, bright[0], bright[1], bright[2]);
  return WritePicture640(page.pixels.data(), full.data());
}

}  // namespace

std::vector<uint8_t> MakeTitlePage() {
  Canvas page(640, 480, 0);
  DrawBorder(page, 16, 24);
  // A fan of rays behind the name.
  for (int i = 0; i < 48; ++i) {
    // Dividing by 47 makes the 48 rays cover both ends of the half circle: the first tip is at
    // (580, 300), the last at (60, 300). The sine is subtracted because y grows downwards.
    double a = Pi * i / 47.0;
    page.Line(320, 300, 320 + RoundToInt(260 * Cos(a)), 300 - RoundToInt(200 * Sin(a)), 1);
  }
  page.FillRect(44, 146, 552, 104, 0);
  DrawCentred(page, "TESSALOC", 158, 11, 3, true);
  DrawCentred(page, "AN AUDIOVISUAL SHOW", 316, 3, 3, false);
  DrawCentred(page, "PICTURES - ANIMATIONS - MUSIC", 360, 2, 2, false);
  DrawCentred(page, "EVERY PIXEL AND EVERY NOTE COMPUTED", 400, 2, 2, false);
  const double bg[3] = {0.02, 0.03, 0.14}, orn[3] = {0.14, 0.22, 0.50}, dim[3] = {0.55, 0.45, 0.80},
               bright[3] = {1.0, 0.86, 0.40};
  return PageBlob(page, bg, orn, dim, bright);
}

std::vector<uint8_t> MakeCreditsPage() {
  Canvas page(640, 480, 0);
  DrawBorder(page, 16, 12);
  DrawCentred(page, "CREDITS", 52, 6, 3, true);
  const char* lines[][2] = {
      {"PICTURES", "FRACTALS, A LANDSCAPE, A RAYTRACED SCENE"},
      {"ANIMATIONS", "TREES, CURVES, STARS, SOLIDS AND SPHERES"},
      {"MUSIC", "A SONG COMPOSED BY THE GENERATOR"},
      {"FONT", "DRAWN DOT BY DOT FOR THIS SHOW"},
      {"MADE BY", "TESSALOC-MAKEDEMO, FROM NOTHING"},
  };
  int y = 140;
  for (auto& l : lines) {
    DrawCentred(page, l[0], y, 3, 3, false);
    DrawCentred(page, l[1], y + 28, 2, 2, false);
    y += 62;
  }
  const double bg[3] = {0.05, 0.02, 0.08}, orn[3] = {0.30, 0.08, 0.30}, dim[3] = {0.70, 0.70, 0.78},
               bright[3] = {0.45, 0.95, 1.0};
  return PageBlob(page, bg, orn, dim, bright);
}

std::vector<uint8_t> MakeEndPage() {
  Canvas page(640, 480, 0);
  // Concentric rings, densest at the centre.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // 319.5 and 239.5 are the middle of the pixel grid; the factor 1.2 flattens the rings.
      double dx = x - 319.5, dy = (y - 239.5) * 1.2;
      double r = std::sqrt(dx * dx + dy * dy);
      // The square root widens the gaps outwards. At r = 100 the product is 16.0, a ring; at r =
      // 106 it is about 16.47, background.
      if (Frac(std::sqrt(r) * 1.6) < 0.12) page.Put(x, y, 1);
    }
  page.FillRect(40, 120, 560, 240, 0);
  DrawCentred(page, "THANK YOU", 140, 8, 3, true);
  DrawCentred(page, "FOR WATCHING", 222, 5, 3, true);
  DrawCentred(page, "TESSALOC", 300, 3, 2, false);
  DrawCentred(page, "THE SHOW ENDS HERE.", 330, 2, 2, false);
  const double bg[3] = {0.0, 0.0, 0.0}, orn[3] = {0.10, 0.20, 0.14}, dim[3] = {0.50, 0.80, 0.55},
               bright[3] = {1.0, 1.0, 1.0};
  return PageBlob(page, bg, orn, dim, bright);
}

}  // namespace demo
