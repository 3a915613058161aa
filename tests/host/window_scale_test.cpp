// SPDX-License-Identifier: GPL-3.0-or-later
// The window's CPU draw (SurfaceScaler) against the texel rule it follows,
// whole and as it redraws what changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "host/common/sharp_scale.h"

namespace {

using host::WindowFilter;

// Output pixel i mixes source pixels a and b, b with weight w of 256.
struct Tap {
  uint32_t a = 0, b = 0, w = 0;
};

// A linear filter's texel-centre taps over the picture pre-scaled by whole
// pixels (sharp) or not (linear), weights rounded to 256ths; nearest takes
// the pixel under the centre.
std::vector<Tap> Taps(uint32_t source, uint32_t target, WindowFilter filter) {
  std::vector<Tap> taps(target);
  const uint32_t k = filter == host::WindowFilterSharp ? host::PrescaleFactor(source, target, 8) : 1;
  const uint32_t texels = source * k;
  for (uint32_t i = 0; i < target; ++i) {
    Tap& t = taps[i];
    if (filter == host::WindowFilterNearest) {
      t.a = t.b = std::min(static_cast<uint32_t>((2.0 * i + 1) * source / (2.0 * target)), source - 1);
      continue;
    }
    const double u = std::max(0.0, (i + 0.5) * texels / target - 0.5);
    const uint32_t t0 = std::min(static_cast<uint32_t>(u), texels - 1);
    const double f = t0 == texels - 1 ? 0 : u - t0;
    t.a = t0 / k;
    t.b = std::min(t0 + 1, texels - 1) / k;
    t.w = t.a == t.b ? 0 : static_cast<uint32_t>(std::lround(f * 256));
    if (t.w == 256) t.a = t.b;
    if (t.w == 0 || t.w == 256) t.b = t.a, t.w = 0;
  }
  return taps;
}

uint32_t Mix(uint32_t p, uint32_t q, uint32_t w) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = (((p >> shift) & 0xFF) * (256 - w) + ((q >> shift) & 0xFF) * w + 128) >> 8;
    out |= c << shift;
  }
  return out;
}

// A picture of random indices (below colours) with random colours.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> indices, palette = std::vector<uint8_t>(768);
  std::vector<uint8_t> Rgb() const {
    std::vector<uint8_t> rgb(indices.size() * 3);
    for (size_t i = 0; i < indices.size(); ++i) std::memcpy(&rgb[i * 3], &palette[indices[i] * 3], 3);
    return rgb;
  }
  uint32_t Xrgb(uint32_t x, uint32_t y) const {
    const uint8_t* c = &palette[indices[size_t{y} * width + x] * 3];
    return 0xFF000000u | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
  }
};

Picture RandomPicture(uint32_t width, uint32_t height, uint32_t colours, std::mt19937& random) {
  Picture p;
  p.width = width;
  p.height = height;
  p.indices.resize(size_t{width} * height);
  for (uint8_t& i : p.indices) i = static_cast<uint8_t>(random() % colours);
  for (uint8_t& c : p.palette) c = static_cast<uint8_t>(random());
  return p;
}

// The picture as the window shows it: across, then down, each step rounded.
std::vector<uint32_t> Reference(const Picture& p, uint32_t width, uint32_t height, WindowFilter filter) {
  const std::vector<Tap> across = Taps(p.width, width, filter), down = Taps(p.height, height, filter);
  std::vector<uint32_t> out(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const Tap& tx = across[x];
      const Tap& ty = down[y];
      const uint32_t top = Mix(p.Xrgb(tx.a, ty.a), p.Xrgb(tx.b, ty.a), tx.w);
      const uint32_t bottom = Mix(p.Xrgb(tx.a, ty.b), p.Xrgb(tx.b, ty.b), tx.w);
      out[size_t{y} * width + x] = Mix(top, bottom, ty.w);
    }
  return out;
}

// A window surface: the picture's rows inside wider rows, the rest a guard
// the scaler must leave alone.
constexpr uint32_t Guard = 0x5A5A5A5Au;

struct Surface {
  uint32_t width, height, stride;
  std::vector<uint32_t> pixels;
  Surface(uint32_t w, uint32_t h) : width(w), height(h), stride(w + 7), pixels(size_t{stride} * h, Guard) {}
  uint8_t* Out() { return reinterpret_cast<uint8_t*>(pixels.data()); }
  size_t Pitch() const { return size_t{stride} * 4; }
};

// Where surface and expected differ, in words; "" when they do not.
std::string Difference(const Surface& s, const std::vector<uint32_t>& expected) {
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.stride; ++x) {
      const uint32_t got = s.pixels[size_t{y} * s.stride + x];
      const uint32_t want = x < s.width ? expected[size_t{y} * s.width + x] : Guard;
      if (got != want) {
        char text[96];
        std::snprintf(text, sizeof text, "pixel (%u, %u): %08X, expected %08X", x, y, got, want);
        return text;
      }
    }
  return "";
}

std::set<uint32_t> DrawnRows(const host::SurfaceScaler& scaler) {
  std::set<uint32_t> rows;
  for (const host::RowSpan& span : scaler.Drawn())
    for (uint32_t i = 0; i < span.count; ++i) rows.insert(span.first + i);
  return rows;
}

// The output rows that read any of the source rows.
std::set<uint32_t> RowsReading(const std::set<uint32_t>& sources, uint32_t sourceHeight, uint32_t height,
                               WindowFilter filter) {
  std::set<uint32_t> rows;
  const std::vector<Tap> down = Taps(sourceHeight, height, filter);
  for (uint32_t y = 0; y < height; ++y)
    if (sources.count(down[y].a) != 0 || (down[y].w != 0 && sources.count(down[y].b) != 0)) rows.insert(y);
  return rows;
}

host::PictureSource Source(const Picture& p, const std::vector<uint8_t>* rgb, bool sameIndices = false,
                           bool sixteen = false) {
  host::PictureSource source;
  source.width = p.width;
  source.height = p.height;
  if (rgb != nullptr) {
    source.rgb = rgb->data();
  } else {
    source.indices = p.indices.data();
    source.palette = p.palette.data();
    source.sameIndices = sameIndices;
    source.sixteen = sixteen;
  }
  return source;
}

const char* FilterName(WindowFilter filter) {
  return filter == host::WindowFilterSharp ? "sharp" : filter == host::WindowFilterLinear ? "linear" : "nearest";
}

struct Size {
  uint32_t sourceWidth, sourceHeight, width, height;
  WindowFilter filter;
};

// The show's modes at the default window and at others, each axis by a
// kernel of its own (whole repeats, halves between pixel pairs) or the
// general one, rows by copy, halves or other weights.
const Size Sizes[] = {
    {640, 480, 960, 720, host::WindowFilterSharp},    // 1.5 both ways
    {320, 200, 960, 720, host::WindowFilterSharp},    // 3 across, 3.6 down
    {640, 480, 1280, 960, host::WindowFilterSharp},   // 2 both ways
    {320, 200, 1280, 960, host::WindowFilterSharp},   // 4 across
    {720, 400, 960, 720, host::WindowFilterSharp},    // text mode
    {640, 480, 800, 600, host::WindowFilterSharp},
    {320, 200, 1440, 1080, host::WindowFilterSharp},
    {642, 6, 963, 9, host::WindowFilterSharp},        // 1.5 with pairs past the last four
    {640, 480, 600, 450, host::WindowFilterSharp},    // smaller than the picture
    {320, 200, 640, 480, host::WindowFilterLinear},
    {640, 480, 960, 720, host::WindowFilterLinear},
    {320, 200, 700, 525, host::WindowFilterNearest},
    {640, 480, 960, 720, host::WindowFilterNearest},
};

TEST(SurfaceScaler, DrawsTheTexelRuleAtEverySizeFromRgbAndFromIndices) {
  std::mt19937 random(7);
  // Colours: 0 RGB; else indices below this many.
  for (const Size& size : Sizes) {
    for (const uint32_t colours : {0u, 256u, 16u}) {
      SCOPED_TRACE(std::to_string(size.sourceWidth) + "x" + std::to_string(size.sourceHeight) + " to " +
                   std::to_string(size.width) + "x" + std::to_string(size.height) + " " + FilterName(size.filter) +
                   " from " + (colours == 0 ? "RGB" : std::to_string(colours) + " colours"));
      const Picture picture = RandomPicture(size.sourceWidth, size.sourceHeight, colours == 0 ? 256 : colours, random);
      const std::vector<uint8_t> rgb = picture.Rgb();
      host::SurfaceScaler scaler(size.filter);
      Surface surface(size.width, size.height);
      scaler.Draw(Source(picture, colours == 0 ? &rgb : nullptr, false, colours == 16), surface.Out(), surface.Pitch(),
                  size.width, size.height, false);
      EXPECT_EQ(Difference(surface, Reference(picture, size.width, size.height, size.filter)), "");
      ASSERT_EQ(scaler.Drawn().size(), 1u);
      EXPECT_EQ(scaler.Drawn()[0].first, 0u);
      EXPECT_EQ(scaler.Drawn()[0].count, size.height);
    }
  }
}

// Each step changes the picture (or not) and says how; the scaler must
// redraw exactly the rows that read changed source rows, and the surface
// must then show the new picture.
TEST(SurfaceScaler, RedrawsExactlyTheRowsThatReadWhatChanged) {
  const Size sizes[] = {Sizes[0], Sizes[1], Sizes[5], Sizes[11]};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.sourceWidth) + "x" + std::to_string(size.sourceHeight) + " to " +
                 std::to_string(size.width) + "x" + std::to_string(size.height) + " " + FilterName(size.filter));
    std::mt19937 random(11);
    // Sixteen colours: index 14 only in rows 30-39, index 15 nowhere.
    Picture picture = RandomPicture(size.sourceWidth, size.sourceHeight, 14, random);
    for (uint32_t y = 30; y < 40; ++y) picture.indices[size_t{y} * picture.width + y] = 14;
    host::SurfaceScaler scaler(size.filter);
    Surface surface(size.width, size.height);
    scaler.Draw(Source(picture, nullptr), surface.Out(), surface.Pitch(), size.width, size.height, false);
    std::vector<uint8_t> rgb;

    constexpr uint32_t Last = ~0u;  // the picture's last row
    struct Step {
      const char* what;
      void (*change)(Picture&);
      bool fromRgb, sameIndices, fresh;
      std::set<uint32_t> sourceRows;  // that changed; all of them when empty and anything is redrawn
      bool nothing;                   // nothing is redrawn
    };
    const Step steps[] = {
        {"the same picture", [](Picture&) {}, false, true, false, {}, true},
        {"the same indices, unsaid", [](Picture&) {}, false, false, false, {}, true},
        {"one pixel", [](Picture& p) { p.indices[size_t{17} * p.width + 5] ^= 1; }, false, false, false, {17}, false},
        {"a colour of some rows", [](Picture& p) { p.palette[14 * 3 + 1] ^= 0x40; }, false, true, false,
         {30, 31, 32, 33, 34, 35, 36, 37, 38, 39}, false},
        {"a colour no pixel has", [](Picture& p) { p.palette[15 * 3] ^= 0x40; }, false, true, false, {}, true},
        {"the last row and a colour", [](Picture& p) {
           p.indices[size_t{p.height - 1} * p.width] = 14;
           p.palette[14 * 3] ^= 0x08;
         }, false, false, false, {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, Last}, false},
        {"that colour again", [](Picture& p) { p.palette[14 * 3 + 2] ^= 0x10; }, false, true, false,
         {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, Last}, false},
        {"every colour", [](Picture& p) { for (uint8_t& c : p.palette) c = static_cast<uint8_t>(c * 7 + 1); }, false,
         true, false, {}, false},
        {"from RGB, the same picture", [](Picture&) {}, true, false, false, {}, false},
        {"from RGB, one pixel", [](Picture& p) { p.indices[size_t{3} * p.width + 1] ^= 2; }, true, false, false, {3},
         false},
        {"from RGB, unchanged", [](Picture&) {}, true, false, false, {}, true},
        {"a surface that lost the picture", [](Picture&) {}, true, false, true, {}, false},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.change(picture);
      rgb = picture.Rgb();
      if (step.fresh) std::fill(surface.pixels.begin(), surface.pixels.end(), Guard);
      std::set<uint32_t> sources;
      for (uint32_t y : step.sourceRows) sources.insert(y == Last ? picture.height - 1 : y);
      scaler.Draw(Source(picture, step.fromRgb ? &rgb : nullptr, step.sameIndices, true), surface.Out(),
                  surface.Pitch(), size.width, size.height, step.fresh);
      EXPECT_EQ(Difference(surface, Reference(picture, size.width, size.height, size.filter)), "");
      std::set<uint32_t> expected;
      if (!step.nothing) {
        if (sources.empty())
          for (uint32_t y = 0; y < picture.height; ++y) sources.insert(y);
        expected = RowsReading(sources, picture.height, size.height, size.filter);
      }
      EXPECT_EQ(DrawnRows(scaler), expected);
    }
  }
}

}  // namespace
