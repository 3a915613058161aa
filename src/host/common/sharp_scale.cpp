#include "host/common/sharp_scale.h"

#include <algorithm>
#include <cmath>

#include "host/common/window_layout.h"

namespace host {

namespace {

constexpr uint32_t MaxPrescale = 8;

// Where output pixel i of n samples a source of size m: texel-centre
// mapping, as the GPU's linear filter does.
struct Tap {
  uint32_t a, b;
  double f;
};

Tap TapFor(uint32_t i, uint32_t n, uint32_t m) {
  double at = (i + 0.5) * m / n - 0.5;
  at = std::clamp(at, 0.0, static_cast<double>(m - 1));
  const uint32_t a = static_cast<uint32_t>(at);
  return {a, std::min(a + 1, m - 1), at - a};
}

}  // namespace

RgbImage ScaleSharp(const RgbImage& image, uint32_t width, uint32_t height) {
  RgbImage out;
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return out;
  const uint32_t kx = PrescaleFactor(image.width, width, MaxPrescale);
  const uint32_t ky = PrescaleFactor(image.height, height, MaxPrescale);
  const uint32_t pw = image.width * kx, ph = image.height * ky;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * height * 3);
  // A texel of the pre-scaled picture is source pixel (x / kx, y / ky).
  auto texel = [&](uint32_t x, uint32_t y, int c) {
    return static_cast<double>(image.rgb[(static_cast<size_t>(y / ky) * image.width + x / kx) * 3 + c]);
  };
  for (uint32_t y = 0; y < height; ++y) {
    const Tap ty = TapFor(y, height, ph);
    for (uint32_t x = 0; x < width; ++x) {
      const Tap tx = TapFor(x, width, pw);
      for (int c = 0; c < 3; ++c) {
        const double top = texel(tx.a, ty.a, c) + (texel(tx.b, ty.a, c) - texel(tx.a, ty.a, c)) * tx.f;
        const double bottom = texel(tx.a, ty.b, c) + (texel(tx.b, ty.b, c) - texel(tx.a, ty.b, c)) * tx.f;
        out.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>(std::lround(top + (bottom - top) * ty.f));
      }
    }
  }
  return out;
}

}  // namespace host
