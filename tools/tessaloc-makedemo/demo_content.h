// SPDX-License-Identifier: GPL-3.0-or-later
// The default show: procedural pictures, animations, text pages and music,
// built the same way, byte for byte, on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace demo {

using Rgb8Palette = std::array<uint8_t, 768>;
using Pixels320 = std::vector<uint8_t>;  // 64,000 colour indices

// Deterministic arithmetic: only +, -, *, / and sqrt, which IEEE 754 rounds
// the same everywhere; nothing from libm whose last bit may differ.
constexpr double Pi = 3.14159265358979323846;
double Sin(double x);
double Cos(double x);
double Atan2(double y, double x);
double Log2(double x);  // x > 0
double Floor(double x);
double Frac(double x);
double Clamp(double x, double lo, double hi);
double Lerp(double a, double b, double t);
double SmoothStep(double t);
int RoundToInt(double x);
// 4x4 ordered-dither threshold in [0, 1).
double Bayer(int x, int y);

// xorshift32; the show's own stream of pseudo-random numbers.
struct Rng {
  uint32_t state;
  explicit Rng(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
  uint32_t Next();
  double Unit();                      // [0, 1)
  int Range(int lo, int hi);          // lo..hi inclusive
};

// Smooth value noise on a wrapping lattice, 0..1.
double ValueNoise(double x, double y, uint32_t seed, int period);
double Fbm(double x, double y, uint32_t seed, int octaves, int period);

// Sets entry i of an 8-bit palette.
void SetColour(Rgb8Palette& rgb, int i, double r, double g, double b);  // 0..1 each
// Linear ramp of count entries from colour a to colour b starting at first.
void Ramp(Rgb8Palette& rgb, int first, int count, const double a[3], const double b[3]);

// A chunky 320x200 canvas with simple drawing.
struct Canvas {
  int width = 320;
  int height = 200;
  std::vector<uint8_t> pixels;
  Canvas(int w = 320, int h = 200, uint8_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  void Put(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * width + x] = c;
  }
  uint8_t Get(int x, int y) const {
    return (x >= 0 && y >= 0 && x < width && y < height) ? pixels[size_t(y) * width + x] : 0;
  }
  void Line(int x0, int y0, int x1, int y1, uint8_t c);
  void ThickLine(double x0, double y0, double x1, double y1, double radius, uint8_t c);
  void Disc(double cx, double cy, double r, uint8_t c);
  void FillRect(int x, int y, int w, int h, uint8_t c);
  // Convex polygon, vertices in order.
  void Polygon(const double* xs, const double* ys, int count, uint8_t c) { Polygon(xs, ys, count, c, c, 0); }
  // Ordered dither between c and c2: the share of c2 is mix (0..1).
  void Polygon(const double* xs, const double* ys, int count, uint8_t c, uint8_t c2, double mix);
};

// The bitmap font: 5x7 glyphs in 6x8 cells.
constexpr int GlyphWidth = 6;
constexpr int GlyphHeight = 8;
bool GlyphPixel(char ch, int x, int y);
int TextWidth(const std::string& text, int scale);
// Draws text with its top-left at (x, y), each font pixel a scale x scale block.
void DrawText(Canvas& canvas, const std::string& text, int x, int y, int scale, uint8_t colour);

// The blobs of the built-in script, in script order.
std::vector<uint8_t> MakeMandelbrot();      // entry 0
std::vector<uint8_t> MakeLandscape();       // entry 1
std::vector<uint8_t> MakeRaytrace();        // entry 2
std::vector<uint8_t> MakePlasmaPicture();   // entry 3
std::vector<uint8_t> MakeNewton();          // entry 4
std::vector<uint8_t> MakeJulia();           // entry 5
std::vector<uint8_t> MakeGrowingTree();     // entry 6
std::vector<uint8_t> MakeTesseract();       // entry 7
std::vector<uint8_t> MakeHilbert();         // entry 8
std::vector<uint8_t> MakeStarfield();       // entry 9
std::vector<uint8_t> MakeBouncingBalls();   // entry 10
std::vector<uint8_t> MakePlasmaFli();       // entry 11
std::vector<uint8_t> MakeDotGlobe();        // entry 12
std::vector<uint8_t> MakeTunnelFli();       // entry 13
std::vector<uint8_t> MakeSpinningCube();    // entry 14
std::vector<uint8_t> MakeLogoPicture();     // entry 15
std::vector<uint8_t> MakeTitlePage();       // entry 16
std::vector<uint8_t> MakeCreditsPage();     // entry 17
std::vector<uint8_t> MakeEndPage();         // entry 18

constexpr int BlobCount = 19;
std::vector<std::vector<uint8_t>> MakeAllBlobs();
std::vector<uint8_t> MakeModule();

// The program's icon, size x size RGBA, as a PNG at path.
bool WriteIcon(uint32_t size, const std::string& path, std::string& error);

}  // namespace demo
