// SPDX-License-Identifier: GPL-3.0-or-later
// Deterministic arithmetic, noise, palettes and the chunky canvas.
#include <algorithm>
#include <cmath>

#include "demo_content.h"

namespace demo {

// Supplies the arithmetic, random numbers, noise and drawing that the demo scenes share. Sine,
// arctangent and logarithm are summed as series of fixed length instead of calling the library's
// versions, whose last digits may differ between platforms. Fbm layers ValueNoise, which blends
// hashed lattice values, and the canvas shapes all set pixels through Put. Coordinates are
// continuous with pixel centres at +0.5, except in Line and FillRect, which take whole pixels.
double Floor(double x) { return std::floor(x); }
double Frac(double x) { return x - std::floor(x); }
double Clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }
double Lerp(double a, double b, double t) { return a + (b - a) * t; }
// Slope is zero at both ends, so neighbouring noise cells join without a crease; 0.25 gives
// 0.15625.
double SmoothStep(double t) {
  t = Clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
// Halves go up, also below zero: 2.5 becomes 3 and -2.5 becomes -2.
int RoundToInt(double x) { return int(std::floor(x + 0.5)); }

// Thresholds run from 1/32 to 31/32, so a mix of 0 never passes and a mix of 1 passes everywhere.
double Bayer(int x, int y) {
  static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (m[y & 3][x & 3] + 0.5) / 16.0;
}

double Sin(double x) {
  // Reduce to [-pi, pi], then to [-pi/2, pi/2] where the series converges fast.
  double t = x - 2.0 * Pi * std::floor(x / (2.0 * Pi) + 0.5);
  // Mirrors about pi/2, where the sine is unchanged: 2.0 becomes about 1.14.
  if (t > Pi / 2) t = Pi - t;
  if (t < -Pi / 2) t = -Pi - t;
  double t2 = t * t;
  double term = t;
  double sum = t;
  for (int k = 1; k <= 9; ++k) {
    // Builds each term from the last, starting with -t^3/6, so no factorial is computed.
    term = -term * t2 / double((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

double Cos(double x) { return Sin(x + Pi / 2); }

// Expects t from 0 to 1, as Atan2 supplies. Each halving of the angle maps t, for instance 1 to
// 0.414 to 0.199, and the factor 4 at the end undoes both.
static double AtanSmall(double t) {
  // Two argument halvings bring |t| below 0.2; then a short series.
  for (int i = 0; i < 2; ++i) t = t / (1.0 + std::sqrt(1.0 + t * t));
  double t2 = t * t;
  double term = t;
  double sum = t;
  for (int k = 1; k <= 12; ++k) {
    term = -term * t2;
    sum += term / double(2 * k + 1);
  }
  return sum * 4.0;
}

double Atan2(double y, double x) {
  if (x == 0.0 && y == 0.0) return 0.0;
  double ax = x < 0 ? -x : x;
  double ay = y < 0 ? -y : y;
  // Dividing the smaller by the larger keeps the argument within 1 and the divisor nonzero. The
  // signs then choose the quadrant: y = 1, x = -1 gives pi/4, then 3pi/4.
  double a = ay <= ax ? AtanSmall(ay / ax) : Pi / 2 - AtanSmall(ax / ay);
  if (x < 0) a = Pi - a;
  return y < 0 ? -a : a;
}

// Needs x above zero. For 8, frexp gives m = 0.5 and e = 4; the series yields -1, so the result is
// 3.
double Log2(double x) {
  int e = 0;
  double m = std::frexp(x, &e);  // exact: x = m * 2^e, m in [0.5, 1)
  double s = (m - 1.0) / (m + 1.0);
  double s2 = s * s;
  double term = s;
  double sum = 0.0;
  for (int k = 0; k < 14; ++k) {
    sum += term / double(2 * k + 1);
    term *= s2;
  }
  return double(e) + 2.0 * sum / 0.69314718055994530942;
}

// A zero state would stay zero for good, so the seed must not be zero.
uint32_t Rng::Next() {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}
// Uses the top 24 bits, so the result is at least 0 and below 1.
double Rng::Unit() { return double(Next() >> 8) / 16777216.0; }
// Both ends are included, and hi must not be below lo.
int Rng::Range(int lo, int hi) { return lo + int(Next() % uint32_t(hi - lo + 1)); }

static uint32_t Hash(int x, int y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x85EBCA6Bu;
  h ^= h >> 16;
  return h;
}

double ValueNoise(double x, double y, uint32_t seed, int period) {
  int xi = int(std::floor(x));
  int yi = int(std::floor(y));
  double fx = SmoothStep(x - xi);
  double fy = SmoothStep(y - yi);
  auto at = [&](int i, int j) {
    // The second modulo handles negative cells: with period 4, cell -1 becomes 3. This wrap makes
    // the noise tile, and period must be positive.
    int a = ((xi + i) % period + period) % period;
    int b = ((yi + j) % period + period) % period;
    return double(Hash(a, b, seed) & 0xFFFF) / 65535.0;
  };
  return Lerp(Lerp(at(0, 0), at(1, 0), fx), Lerp(at(0, 1), at(1, 1), fx), fy);
}

double Fbm(double x, double y, uint32_t seed, int octaves, int period) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * ValueNoise(x, y, seed + uint32_t(o) * 101u, period);
    norm += amp;
    x *= 2;
    y *= 2;
    // The period doubles with the frequency, so each octave repeats over the same original
    // distance and the sum still tiles.
    period *= 2;
    amp *= 0.5;
  }
  // Dividing by the summed weights keeps the result within 0 to 1; octaves must be at least 1.
  return sum / norm;
}

void SetColour(Rgb8Palette& rgb, int i, double r, double g, double b) {
  rgb[size_t(i) * 3 + 0] = uint8_t(RoundToInt(Clamp(r, 0, 1) * 255));
  rgb[size_t(i) * 3 + 1] = uint8_t(RoundToInt(Clamp(g, 0, 1) * 255));
  rgb[size_t(i) * 3 + 2] = uint8_t(RoundToInt(Clamp(b, 0, 1) * 255));
}

void Ramp(Rgb8Palette& rgb, int first, int count, const double a[3], const double b[3]) {
  for (int i = 0; i < count; ++i) {
    double t = count > 1 ? double(i) / (count - 1) : 0.0;
    SetColour(rgb, first + i, Lerp(a[0], b[0], t), Lerp(a[1], b[1], t), Lerp(a[2], b[2], t));
  }
}

void Canvas::Line(int x0, int y0, int x1, int y1, uint8_t c) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  // Integer error stepping that draws both end points. Both tests below use the same e2, so one
  // pass can step in x and y for a diagonal move.
  int err = dx + dy;
  for (;;) {
    Put(x0, y0, c);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

void Canvas::ThickLine(double x0, double y0, double x1, double y1, double radius, uint8_t c) {
  int minX = int(std::floor(std::min(x0, x1) - radius)), maxX = int(std::ceil(std::max(x0, x1) + radius));
  int minY = int(std::floor(std::min(y0, y1) - radius)), maxY = int(std::ceil(std::max(y0, y1) + radius));
  double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  for (int y = std::max(minY, 0); y <= std::min(maxY, height - 1); ++y) {
    for (int x = std::max(minX, 0); x <= std::min(maxX, width - 1); ++x) {
      double px = x + 0.5 - x0, py = y + 0.5 - y0;
      // Nearest point on the segment, as a fraction of its length. Clamping rounds the ends, and a
      // zero-length line becomes a disc.
      double t = len2 > 0 ? Clamp((px * dx + py * dy) / len2, 0, 1) : 0;
      double ex = px - t * dx, ey = py - t * dy;
      if (ex * ex + ey * ey <= radius * radius) Put(x, y, c);
    }
  }
}

void Canvas::Disc(double cx, double cy, double r, uint8_t c) {
  for (int y = int(std::floor(cy - r)); y <= int(std::ceil(cy + r)); ++y) {
    for (int x = int(std::floor(cx - r)); x <= int(std::ceil(cx + r)); ++x) {
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy <= r * r) Put(x, y, c);
    }
  }
}

void Canvas::FillRect(int x, int y, int w, int h, uint8_t c) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) Put(i, j, c);
}

// Fills one span per row between the outermost crossings, so the outline must be convex.
void Canvas::Polygon(const double* xs, const double* ys, int count, uint8_t c, uint8_t c2, double mix) {
  double minY = ys[0], maxY = ys[0];
  for (int i = 1; i < count; ++i) {
    minY = std::min(minY, ys[i]);
    maxY = std::max(maxY, ys[i]);
  }
  for (int y = std::max(0, int(std::floor(minY))); y <= std::min(height - 1, int(std::ceil(maxY))); ++y) {
    double sy = y + 0.5;
    double left = 1e9, right = -1e9;
    for (int i = 0; i < count; ++i) {
      int j = (i + 1) % count;
      double ya = ys[i], yb = ys[j];
      // The half-open test counts a vertex shared by two edges once and skips level edges, so yb -
      // ya is never zero.
      if ((sy >= ya && sy < yb) || (sy >= yb && sy < ya)) {
        double x = xs[i] + (sy - ya) * (xs[j] - xs[i]) / (yb - ya);
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    if (left > right) continue;
    // Fills pixels whose centres lie in the span: 10.2 to 20.4 covers 10 to 19.
    for (int x = std::max(0, int(std::ceil(left - 0.5))); x <= std::min(width - 1, int(std::floor(right - 0.5))); ++x)
      Put(x, y, mix > Bayer(x, y) ? c2 : c);
  }
}

}  // namespace demo
