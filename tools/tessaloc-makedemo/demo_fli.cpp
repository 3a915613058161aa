// SPDX-License-Identifier: GPL-3.0-or-later
// The two FLIs: fixed pictures brought to life by turning their palettes, so
// every frame after the first is little more than a COLOR chunk.
#include <algorithm>
#include <cmath>

#include "authoring/fli_writer.h"
#include "demo_content.h"

namespace demo {

namespace {

constexpr int W = 320;
constexpr int H = 200;

uint8_t Six(double v) { return uint8_t(RoundToInt(Clamp(v, 0, 1) * 63)); }

}  // namespace

// Entry 11: interference of four wave sources, its colours flowing outwards.
std::vector<uint8_t> MakePlasmaFli() {
  FliSource source;
  source.speed = 2;
  std::vector<uint8_t> field(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double fx = x, fy = y;
      double d1 = std::sqrt((fx - 70) * (fx - 70) + (fy - 60) * (fy - 60));
      double d2 = std::sqrt((fx - 250) * (fx - 250) + (fy - 140) * (fy - 140));
      double d3 = std::sqrt((fx - 200) * (fx - 200) + (fy - 30) * (fy - 30));
      double v = Sin(d1 / 11.0) + Sin(d2 / 14.0) + Sin(d3 / 9.0) + Sin((fx + fy) / 23.0);
      field[y * W + x] = uint8_t(int((v + 4.0) / 8.0 * 767.0) & 255);
    }
  const int frameCount = 128;
  for (int f = 0; f < frameCount; ++f) {
    source.frames.push_back(field);
    std::array<uint8_t, 768> pal{};
    for (int i = 0; i < 256; ++i) {
      double a = 2 * Pi * ((i - 2 * f) & 255) / 256.0;
      pal[i * 3 + 0] = Six(0.5 + 0.5 * Sin(a * 2));
      pal[i * 3 + 1] = Six(0.35 + 0.35 * Sin(a + 1.0));
      pal[i * 3 + 2] = Six(0.55 + 0.45 * Sin(a * 3 + 2.5));
    }
    source.palettes.push_back(pal);
  }
  return WriteFli(source);
}

// Entry 13: flight down a twisting checkered tunnel. Each pixel holds one of
// 16 rings by 15 sectors of the tunnel wall, or one of 16 shades of its dark
// depths; the palette moves the pattern along the rings and around.
std::vector<uint8_t> MakeTunnelFli() {
  FliSource source;
  source.speed = 2;
  const int rings = 16, sectors = 15;
  std::vector<uint8_t> field(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double dx = x + 0.5 - 160, dy = (y + 0.5 - 100) * 1.2;
      double r = std::sqrt(dx * dx + dy * dy) + 0.01;
      double u = 256.0 / r;
      double v = (Atan2(dy, dx) + Pi) / (2 * Pi) * sectors;
      // Dithered cell edges: neighbouring cells hold neighbouring colours.
      int ring = int(Floor(u * 4 + Bayer(x, y))) % rings;
      int sector = int(Floor(v + Bayer(x + 2, y + 1))) % sectors;
      double fog = Clamp((70.0 - r) / 62.0, 0, 1);
      uint8_t c = uint8_t(ring * sectors + sector);
      if (fog > Bayer(x, y)) c = uint8_t(240 + std::clamp(int((1 - fog) * 15.99), 0, 15));
      field[y * W + x] = c;
    }
  const int frameCount = 120;
  for (int f = 0; f < frameCount; ++f) {
    source.frames.push_back(field);
    std::array<uint8_t, 768> pal{};
    double t = double(f) / frameCount;
    for (int ring = 0; ring < rings; ++ring)
      for (int sector = 0; sector < sectors; ++sector) {
        double tu = ring + 0.5 - t * 32.0;   // two ring periods per loop
        double tv = sector + 0.5 + t * 10.0; // two tiles round per loop
        double a = Cos(2 * Pi * tu / rings), b = Cos(2 * Pi * tv * 3 / sectors);
        double m = Clamp(0.5 + 2.2 * a * b, 0, 1);
        double glow = 0.6 + 0.4 * Cos(2 * Pi * (tu / rings * 2 + t));
        int i = ring * sectors + sector;
        pal[i * 3 + 0] = Six(Lerp(0.10, 1.0, m) * glow);
        pal[i * 3 + 1] = Six(Lerp(0.05, 0.55, m) * glow + 0.1 * (1 - m));
        pal[i * 3 + 2] = Six(Lerp(0.35, 0.15, m) * glow + 0.25 * (1 - m));
      }
    for (int k = 0; k < 16; ++k) {
      double s = k / 15.0 * 0.35;
      pal[(240 + k) * 3 + 0] = Six(s * 0.6);
      pal[(240 + k) * 3 + 1] = Six(s * 0.3);
      pal[(240 + k) * 3 + 2] = Six(s * 0.9);
    }
    source.palettes.push_back(pal);
  }
  return WriteFli(source);
}

}  // namespace demo
