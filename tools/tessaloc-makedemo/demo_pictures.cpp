// SPDX-License-Identifier: GPL-3.0-or-later
// The seven 320x200 256-colour pictures.
#include <algorithm>
#include <cmath>

#include "authoring/iff_writer.h"
#include "demo_content.h"

namespace demo {

namespace {

// Computes seven pictures, each as 64,000 palette indices with a palette of its own, and packs
// them through Finish. Each maker lays out its palette as ramps or cycles of neighbouring shades,
// then fills the pixels, so the index ranges in the pixel code must match the ramps set up before
// it. DitherShade depends on that layout, since it mixes a shade with the next entry. The makers
// share helpers but no state.
constexpr int W = 320;
constexpr int H = 200;

// A shade 0..1 spread over count entries with ordered dithering.
int DitherShade(double s, int count, int x, int y) {
  // With s = 0.5 and 64 entries, v is 31.5: pixels whose threshold is under 0.5 take entry 32, the
  // others 31, and the eye sees the shade between. The result stays within 0..count - 1.
  double v = Clamp(s, 0, 1) * (count - 1);
  int i = int(v);
  if (v - i > Bayer(x, y) && i < count - 1) ++i;
  return i;
}

// Cyclic gradient through key colours spread evenly over count entries.
void CyclicGradient(Rgb8Palette& rgb, int first, int count, const double keys[][3], int keyCount, bool wrap) {
  for (int i = 0; i < count; ++i) {
    // When wrapping, the last segment blends back to the first key: with 255 entries and 8 keys,
    // entry 254 has t = 7.97, between keys 7 and 0. Otherwise the last entry lands on the last
    // key, and count and keyCount must be at least 2, or the division by count - 1 or the segment
    // choice breaks.
    double t = double(i) / (wrap ? count : count - 1) * (wrap ? keyCount : keyCount - 1);
    int k = std::min(int(t), wrap ? keyCount - 1 : keyCount - 2);
    double f = SmoothStep(t - k);
    const double* a = keys[k];
    const double* b = keys[(k + 1) % keyCount];
    SetColour(rgb, first + i, Lerp(a[0], b[0], f), Lerp(a[1], b[1], f), Lerp(a[2], b[2], f));
  }
}

std::vector<uint8_t> Finish(const Pixels320& pixels, const Rgb8Palette& rgb) {
  return WritePicture320(pixels.data(), rgb.data());
}

// Smoothed escape count of z -> z^2 + c, or -1 inside.
double EscapeCount(double zr, double zi, double cr, double ci, int maxIter) {
  for (int n = 0; n < maxIter; ++n) {
    double r2 = zr * zr, i2 = zi * zi;
    // The logarithms turn the overshoot into a fraction that removes the steps between counts:
    // leaving at |z| = 16 gives n - 1, at 256 gives n - 2, just where the previous count began.
    // Callers read a negative result as inside, so no start point may escape in the first steps.
    if (r2 + i2 > 256.0) return n + 1 - Log2(0.5 * Log2(r2 + i2));
    // zi goes first because it needs the old zr; zr then uses the squares saved above.
    zi = 2 * zr * zi + ci;
    zr = r2 - i2 + cr;
  }
  return -1;
}

struct Vec {
  double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Normalise(Vec a) { return a * (1.0 / std::sqrt(Dot(a, a))); }

}  // namespace

std::vector<uint8_t> MakeMandelbrot() {
  Rgb8Palette rgb{};
  const double keys[][3] = {{0.0, 0.03, 0.20}, {0.05, 0.35, 0.75}, {0.55, 0.90, 1.0}, {1.0, 1.0, 0.92},
                            {1.0, 0.75, 0.10}, {0.80, 0.25, 0.02}, {0.35, 0.02, 0.20}, {0.10, 0.0, 0.25}};
  CyclicGradient(rgb, 1, 255, keys, 8, true);
  Pixels320 px(W * H);
  const double cx = -0.7436447, cy = 0.1318252, span = 0.0078;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The half samples pixel centres. Both axes divide by W, which keeps the scale equal across
      // and down.
      double cr = cx + (x - W / 2 + 0.5) * span / W;
      double ci = cy + (y - H / 2 + 0.5) * span / W;
      double mu = EscapeCount(0, 0, cr, ci, 900);
      // Entry 0 stays black for the inside, so escaping points cycle through 1..255: mu = 100
      // gives 251, and mu = 102 wraps to 1.
      px[y * W + x] = mu < 0 ? 0 : uint8_t(1 + int(mu * 2.5) % 255);
    }
  return Finish(px, rgb);
}

std::vector<uint8_t> MakeJulia() {
  Rgb8Palette rgb{};
  const double keys[][3] = {{0.02, 0.0, 0.0}, {0.50, 0.02, 0.0}, {0.95, 0.40, 0.02}, {1.0, 0.90, 0.35},
                            {1.0, 1.0, 1.0},  {0.45, 0.85, 1.0}, {0.05, 0.25, 0.70}, {0.02, 0.02, 0.15}};
  CyclicGradient(rgb, 1, 255, keys, 8, true);
  Pixels320 px(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Here the pixel is the starting z and c is fixed, the reverse of the Mandelbrot picture.
      double zr = (x - W / 2 + 0.5) * 3.3 / W;
      double zi = (y - H / 2 + 0.5) * 3.3 / W;
      double mu = EscapeCount(zr, zi, -0.7269, 0.1889, 400);
      px[y * W + x] = mu < 0 ? 0 : uint8_t(1 + int(mu * 5.0) % 255);
    }
  return Finish(px, rgb);
}

std::vector<uint8_t> MakeNewton() {
  // z^3 = 1 by Newton's method: one ramp per root, darker the slower.
  Rgb8Palette rgb{};
  const double bright[3][3] = {{0.30, 1.0, 0.85}, {1.0, 0.35, 0.75}, {1.0, 0.80, 0.25}};
  const double dark[3][3] = {{0.0, 0.08, 0.12}, {0.10, 0.0, 0.08}, {0.12, 0.05, 0.0}};
  for (int r = 0; r < 3; ++r) Ramp(rgb, 1 + r * 85, 85, bright[r], dark[r]);
  const double roots[3][2] = {{1, 0}, {-0.5, 0.8660254037844386}, {-0.5, -0.8660254037844386}};
  Pixels320 px(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double zr = (x - W / 2 + 0.5) * 3.2 / W + 0.05, zi = (y - H / 2 + 0.5) * 3.2 / W;
      uint8_t c = 0;
      for (int n = 0; n < 60 && c == 0; ++n) {
        for (int r = 0; r < 3; ++r) {
          double dr = zr - roots[r][0], di = zi - roots[r][1], d2 = dr * dr + di * di;
          if (d2 < 1e-6) {
            // Fraction of the last step for smooth bands.
            double f = Clamp(Log2(1e-6 / (d2 + 1e-30)) / 20.0, 0, 1);
            // Newton's method squares the error near a root, so d2 falls from 1e-6 to about 1e-12
            // in one step; Log2 of that ratio is about 20, which makes f run from 0 to 1. No pixel
            // of this view starts nearer than 0.005 to a root, so n is at least 1 here and n - f
            // is not negative. The cap of 84 keeps the shade in its root's ramp.
            c = uint8_t(1 + r * 85 + std::min(84, int((n - f) * 5.5)));
            break;
          }
        }
        // z - (z^3 - 1) / (3 z^2)
        double z2r = zr * zr - zi * zi, z2i = 2 * zr * zi;
        double z3r = z2r * zr - z2i * zi, z3i = z2r * zi + z2i * zr;
        double nr = z3r - 1, ni = z3i;
        double dr = 3 * z2r, di = 3 * z2i, dd = dr * dr + di * di;
        // At z = 0 the derivative vanishes and there is no next step; the pixel keeps entry 0, as
        // do those that do not settle in 60 rounds.
        if (dd == 0) break;
        // Complex division: the numerator times the conjugate of the denominator, over its squared
        // length.
        zr -= (nr * dr + ni * di) / dd;
        zi -= (ni * dr - nr * di) / dd;
      }
      px[y * W + x] = c;
    }
  return Finish(px, rgb);
}

std::vector<uint8_t> MakePlasmaPicture() {
  Rgb8Palette rgb{};
  for (int i = 0; i < 256; ++i) {
    // The sines below use whole multiples of a, so entry 255 runs on into entry 0 and the wrap in
    // the pixel loop shows no edge.
    double a = 2 * Pi * i / 256;
    SetColour(rgb, i, 0.5 + 0.5 * Sin(a), 0.5 + 0.5 * Sin(a + 2.1), 0.5 + 0.5 * Sin(2 * a + 4.2));
  }
  Pixels320 px(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double d1 = std::sqrt((x - 160.0) * (x - 160.0) + (y - 100.0) * (y - 100.0));
      double d2 = std::sqrt((x - 40.0) * (x - 40.0) + (y - 170.0) * (y - 170.0));
      double v = Sin(x * 0.045) + Sin(y * 0.06 + x * 0.03) + Sin(d1 * 0.07) + Sin(d2 * 0.05);
      // The sum of four sines lies in -4..4 and is spread over 0..511, so the palette is passed
      // through twice.
      px[y * W + x] = uint8_t(int((v + 4.0) / 8.0 * 511.0) & 255);
    }
  return Finish(px, rgb);
}

std::vector<uint8_t> MakeLandscape() {
  // 0-63 sky, 64-127 water, 128-255 sand, grass, rock and snow (32 shades each).
  Rgb8Palette rgb{};
  const double skyKeys[][3] = {{0.05, 0.10, 0.35}, {0.25, 0.45, 0.80}, {0.75, 0.80, 0.90}, {1.0, 0.80, 0.55}};
  CyclicGradient(rgb, 0, 64, skyKeys, 4, false);
  const double waterDark[3] = {0.0, 0.05, 0.15}, waterLight[3] = {0.45, 0.65, 0.85};
  Ramp(rgb, 64, 64, waterDark, waterLight);
  const double matDark[4][3] = {{0.25, 0.20, 0.10}, {0.02, 0.10, 0.02}, {0.12, 0.10, 0.10}, {0.35, 0.40, 0.55}};
  const double matLight[4][3] = {{0.95, 0.85, 0.55}, {0.45, 0.75, 0.20}, {0.70, 0.62, 0.55}, {1.0, 1.0, 1.0}};
  for (int m = 0; m < 4; ++m) Ramp(rgb, 128 + m * 32, 32, matDark[m], matLight[m]);

  auto height = [](double x, double y) {
    double f = Fbm(x / 80.0, y / 80.0, 7u, 5, 8);
    // Noise below 0.47 lies under water level 0; the possible heights run from about -155 to 175.
    double h = (f - 0.47) * 330.0;
    return h;
  };
  Pixels320 px(W * H);
  const int horizon = 62;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double dx = (x - 250.0) / 320.0, dy = (y - horizon + 8.0) / 120.0;
      double glow = Clamp(1.0 - std::sqrt(dx * dx + dy * dy) * 1.5, 0, 1);
      double v = Clamp(double(y) / (horizon + 40) + glow * 0.35, 0, 1);
      px[y * W + x] = uint8_t(DitherShade(v, 64, x, y));
    }
  const double camX = 130, camY = 0, camH = 120, focal = 160;
  for (int x = 0; x < W; ++x) {
    double a = (x - W / 2 + 0.5) / (W / 2.0) * 0.55;
    double dirX = Sin(a), dirY = Cos(a);
    // Rows from yBuffer down are already painted by nearer ground. Going front to back, each
    // sample may only paint above it, which hides what lies behind hills.
    int yBuffer = H;
    // Steps grow with distance, from about 0.4 near the camera to almost 9 at the far end, where a
    // step covers little of the screen.
    for (double z = 2.0; z < 700.0 && yBuffer > 0; z += 0.4 + z * 0.012) {
      double wx = camX + dirX * z, wy = camY + dirY * z;
      double h = height(wx, wy);
      bool water = h < 0;
      double ground = water ? 0 : h;
      // Cos(a) turns distance along the ray into depth, so flat ground is not bent at the sides.
      // On the centre ray, water at z = 320 lands on row 62 + 120 * 160 / 320 = 122.
      int screenY = int(horizon + (camH - ground) * focal / (z * Cos(a)));
      if (screenY >= yBuffer) continue;
      double fog = Clamp((z - 380.0) / 320.0, 0, 1);
      for (int y = std::max(screenY, 0); y < yBuffer; ++y) {
        int c;
        if (water) {
          double ripple = ValueNoise(wx * 0.3, wy * 0.05, 99u, 4096);
          double s = 0.25 + 0.45 * (1 - fog) * ripple + 0.3 * fog + 0.25 * Clamp(-h / 60.0, 0, 1) * 0;
          c = 64 + DitherShade(Clamp(s, 0, 1), 64, x, y);
        } else {
          // Ground that rises towards +x and +y is darker: a slope of 5 takes the light from 0.55
          // to 0.25. Fog then pulls it towards an even 0.6.
          double slope = height(wx + 1.5, wy + 1.5) - h;
          double light = Lerp(Clamp(0.55 - slope * 0.06, 0.05, 1.0), 0.6, fog * 0.7);
          double jitter = ValueNoise(wx * 0.7, wy * 0.7, 5u, 4096) * 14.0;
          // The jitter of up to 14 roughens the borders between materials: at height 60 it can
          // lift grass over the limit of 70 into rock.
          int m = h + jitter < 8 ? 0 : (h + jitter < 70 ? 1 : (h + jitter < 115 ? 2 : 3));
          c = 128 + m * 32 + DitherShade(light, 32, x, y);
        }
        px[y * W + x] = uint8_t(c);
      }
      yBuffer = std::max(screenY, 0);
    }
  }
  return Finish(px, rgb);
}

std::vector<uint8_t> MakeRaytrace() {
  // Eight ramps of 32 shades: sky, two floor tiles, five spheres.
  Rgb8Palette rgb{};
  const double base[8][3] = {{0.35, 0.55, 0.95}, {0.95, 0.92, 0.85}, {0.25, 0.28, 0.35}, {0.90, 0.12, 0.10},
                             {0.50, 0.60, 0.80}, {1.0, 0.75, 0.15},  {0.15, 0.80, 0.35}, {0.60, 0.25, 0.90}};
  for (int r = 0; r < 8; ++r)
    for (int s = 0; s < 32; ++s) {
      double t = s / 31.0;
      // The lower 80% of a ramp climbs from black to the base colour, the rest on to white. Full
      // light without a highlight gives 0.12 + 0.68 = 0.8, so only highlights reach the white
      // part.
      double k = Clamp(t / 0.8, 0, 1), w = Clamp((t - 0.8) / 0.2, 0, 1);
      if (r == 0) {  // sky: pale horizon to deep zenith
        SetColour(rgb, s, Lerp(0.90, 0.08, t), Lerp(0.85, 0.18, t), Lerp(0.80, 0.55, t));
        continue;
      }
      SetColour(rgb, r * 32 + s, Lerp(base[r][0] * k, 1, w), Lerp(base[r][1] * k, 1, w), Lerp(base[r][2] * k, 1, w));
    }
  struct Sphere {
    Vec c;
    double r;
    int ramp;
    bool mirror;
  };
  const Sphere spheres[] = {{{-1.7, 0.85, 0.6}, 0.85, 3, false}, {{0.35, 1.05, 1.1}, 1.05, 4, true},
                            {{2.0, 0.6, -0.2}, 0.6, 5, false},   {{-0.45, 0.38, -1.2}, 0.38, 6, false},
                            {{1.05, 0.28, -1.7}, 0.28, 7, false}};
  const Vec light = Normalise({-0.55, 0.85, -0.45});
  struct Hit {
    double t;
    int sphere;  // -1 floor, -2 none
  };
  auto intersect = [&](Vec o, Vec d) {
    Hit best{1e30, -2};
    for (int i = 0; i < 5; ++i) {
      Vec oc = o - spheres[i].c;
      // d must have unit length, since the quadratic leaves out its leading factor. Only the
      // nearer root is tried, so a ray starting inside a sphere does not see it.
      double b = Dot(oc, d), c = Dot(oc, oc) - spheres[i].r * spheres[i].r, disc = b * b - c;
      if (disc < 0) continue;
      double t = -b - std::sqrt(disc);
      if (t > 1e-4 && t < best.t) best = {t, i};
    }
    // Only a falling ray can reach the floor at y = 0; the test also rules out division by zero.
    if (d.y < 0) {
      double t = -o.y / d.y;
      if (t > 1e-4 && t < best.t) best = {t, -1};
    }
    return best;
  };
  // Returns ramp * 1000 + shade in [0, 1] packed as a pair.
  struct Shade {
    int ramp;
    double s;
  };
  // The lambda receives itself as self, because it cannot call itself by name while its return
  // value is being defined.
  auto trace = [&](Vec o, Vec d, int depth, auto& self) -> Shade {
    Hit h = intersect(o, d);
    if (h.sphere == -2) return {0, Clamp(d.y * 1.6, 0, 1)};
    Vec p = o + d * h.t;
    Vec n;
    int ramp;
    if (h.sphere == -1) {
      n = {0, 1, 0};
      ramp = ((int(Floor(p.x * 0.9)) + int(Floor(p.z * 0.9))) & 1) ? 1 : 2;
    } else {
      n = Normalise(p - spheres[h.sphere].c);
      ramp = spheres[h.sphere].ramp;
    }
    double diff = std::max(0.0, Dot(n, light));
    // The shadow ray starts slightly off the surface, or rounding could make the point shade
    // itself.
    if (diff > 0 && intersect(p + n * 1e-3, light).sphere != -2) diff = 0;
    Vec refl = d - n * (2 * Dot(d, n));
    double spec = std::max(0.0, Dot(refl, light));
    // Squaring three times gives the power 8 and the cube below makes 24, a tight highlight built
    // from exact-rounding multiplications alone.
    spec = spec * spec;
    spec = spec * spec;
    spec = spec * spec;
    spec = spec * spec * spec;
    double s = 0.12 + 0.68 * diff + (diff > 0 ? 0.3 * spec : 0);
    if (h.sphere == -1) {
      double dist = h.t;
      s *= Clamp(1.15 - dist / 40.0, 0.2, 1);
    }
    // A ray leaving a sphere outwards cannot meet it again, so with one mirror the recursion ends
    // after a bounce. The depth limit matters once two mirrors face each other.
    if (h.sphere >= 0 && spheres[h.sphere].mirror && depth < 3) {
      Shade r = self(p + n * 1e-3, refl, depth + 1, self);
      // A pixel can use one ramp only, so the mirror takes over the ramp of what it reflects,
      // slightly darkened.
      return {r.ramp, Clamp(r.s * 0.85 + spec * 0.3, 0, 1)};
    }
    return {ramp, Clamp(s, 0, 1)};
  };
  Pixels320 px(W * H);
  const Vec eye = {0, 1.5, -6.0};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Screen rows count downwards, hence the minus; the 0.08 tilts the view down a little.
      Vec d = Normalise({(x - W / 2 + 0.5) / 240.0, -(y - H / 2 + 0.5) / 240.0 - 0.08, 1.0});
      Shade sh = trace(eye, d, 0, trace);
      px[y * W + x] = uint8_t(sh.ramp * 32 + DitherShade(sh.s, 32, x, y));
    }
  return Finish(px, rgb);
}

std::vector<uint8_t> MakeLogoPicture() {
  // 0-95 evening sky, 96-127 sun, 128-191 chrome letters, 192 outline,
  // 193 floor, 194 grid, 224-231 stars.
  Rgb8Palette rgb{};
  const double skyKeys[][3] = {{0.02, 0.0, 0.10}, {0.20, 0.02, 0.35}, {0.75, 0.15, 0.45}, {1.0, 0.55, 0.30}};
  CyclicGradient(rgb, 0, 96, skyKeys, 4, false);
  const double sunTop[3] = {1.0, 0.95, 0.40}, sunBottom[3] = {1.0, 0.25, 0.55};
  Ramp(rgb, 96, 32, sunTop, sunBottom);
  const double chromeKeys[][3] = {{0.55, 0.85, 1.0}, {1.0, 1.0, 1.0}, {0.20, 0.25, 0.55}, {0.95, 0.70, 0.95},
                                  {0.45, 0.20, 0.50}};
  CyclicGradient(rgb, 128, 64, chromeKeys, 5, false);
  SetColour(rgb, 192, 0.05, 0.0, 0.10);
  SetColour(rgb, 193, 0.03, 0.0, 0.08);
  SetColour(rgb, 194, 0.10, 0.85, 0.95);
  for (int i = 0; i < 8; ++i) SetColour(rgb, 224 + i, 0.4 + i * 0.08, 0.4 + i * 0.08, 0.5 + i * 0.07);

  Pixels320 px(W * H);
  const int horizon = 130;
  Rng rng(4242u);
  for (int y = 0; y < horizon; ++y)
    for (int x = 0; x < W; ++x) px[y * W + x] = uint8_t(DitherShade(double(y) / horizon, 96, x, y));
  // Stars come after the sky and before the sun, which covers those behind it. One more draw from
  // rng would move all the stars that follow.
  for (int i = 0; i < 140; ++i) {
    int x = rng.Range(0, W - 1), y = rng.Range(0, 70);
    px[y * W + x] = uint8_t(224 + rng.Range(0, 7));
  }
  // The sun, cut by widening bands towards the horizon.
  for (int y = 40; y < horizon; ++y)
    for (int x = 100; x < 220; ++x) {
      double dx = x - 160 + 0.5, dy = y - 100 + 0.5;
      if (dx * dx + dy * dy > 58.0 * 58.0) continue;
      int band = (horizon - y);
      // Of every 9 rows the gap takes 2 at row 93 and 5 next to the horizon. Skipped rows keep the
      // sky painted before.
      if (y > 92 && (band % 9) < (9 - band / 5) / 2 + 1) continue;
      px[y * W + x] = uint8_t(96 + DitherShade((y - 42.0) / 88.0, 32, x, y));
    }
  // The floor: a perspective grid.
  for (int y = horizon; y < H; ++y) {
    // Depth runs from 100 at the horizon to 8 on the bottom row; the 6 keeps the divisor above
    // zero.
    double z = 600.0 / (y - horizon + 6);
    bool row = Frac(z / 8.0 + 0.0) < 0.16 * (10.0 / z + 0.3);
    for (int x = 0; x < W; ++x) {
      double wx = (x - 160 + 0.5) * z / 160.0;
      bool col = Frac(wx / 8.0) < 0.06 * (40.0 / z + 0.5);
      px[y * W + x] = (row || col) ? 194 : 193;
    }
  }
  // The name, with an outline and a chrome gradient.
  const std::string name = "TESSALOC";
  const int scale = 6, tw = TextWidth(name, scale), tx = (W - tw) / 2, ty = 100;
  // The letters go to a separate mask because the outline must tell letter pixels from the picture
  // around them. Get returns 0 outside the canvas, so the search below needs no bounds checks.
  Canvas mask(W, H, 0);
  DrawText(mask, name, tx, ty, scale, 1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (mask.Get(x, y)) {
        px[y * W + x] = uint8_t(128 + DitherShade((y - ty) / (7.0 * scale), 64, x, y));
      } else {
        bool near = false;
        // The outline reaches 2 pixels up and left but 3 down and right, which gives the letters a
        // slight shadow.
        for (int dy = -2; dy <= 3 && !near; ++dy)
          for (int dx = -2; dx <= 3 && !near; ++dx) near = mask.Get(x - dx, y - dy) != 0;
        if (near) px[y * W + x] = 192;
      }
    }
  return Finish(px, rgb);
}

}  // namespace demo
