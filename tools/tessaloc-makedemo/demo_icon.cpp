// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon: a screen of the show's tessellated triangles in a
// palette of its pictures, drawn at any size (4x4 supersampled).
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "demo_content.h"
#include "host/common/output_file.h"

namespace demo {

namespace {

struct Colour {
  double r, g, b;
};

// Dusk blues to amber, as the default show's pictures go.
constexpr Colour Palette[] = {
    {0.10, 0.12, 0.35}, {0.16, 0.24, 0.55}, {0.22, 0.42, 0.72}, {0.36, 0.62, 0.82},
    {0.95, 0.72, 0.30}, {0.90, 0.50, 0.22}, {0.70, 0.28, 0.30}, {0.40, 0.18, 0.40},
};

// Colour of the picture at (u, v) in [0,1): triangles of a tilted grid.
Colour Tile(double u, double v) {
  const double cells = 4.0;
  const double x = u * cells + v * 0.5 * cells, y = v * cells;
  const int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
  const bool upper = (x - cx) + (y - cy) > 1.0;
  const int index = ((cx * 3 + cy * 5 + (upper ? 1 : 0) * 7) % 8 + 8) % 8;
  // Brighter towards the top left, like light on glass.
  const double light = 1.0 - 0.25 * (u + v) / 2;
  const Colour c = Palette[index];
  return {c.r * light, c.g * light, c.b * light};
}

// Signed distance to a rounded square of half-size h and corner radius r.
double RoundedBox(double x, double y, double h, double r) {
  const double qx = std::fabs(x) - h + r, qy = std::fabs(y) - h + r;
  const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
}

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + length);
}

void FlushPng(png_structp) {}

// Encoded in memory, then written whole under its name (host::OutputFile).
bool WritePngRgba(const std::string& path, uint32_t size, const std::vector<uint8_t>& rgba, std::string& error) {
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = path + ": PNG write failed";
    return false;
  }
  png_set_write_fn(png, &bytes, AppendPng, FlushPng);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < size; ++y) png_write_row(png, rgba.data() + static_cast<size_t>(y) * size * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  host::OutputFile out;
  return out.Create(path, error) && out.Write(bytes.data(), bytes.size(), error) && out.Commit(true, error);
}

}  // namespace

bool WriteIcon(uint32_t size, const std::string& path, std::string& error) {
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  constexpr int Samples = 4;
  for (uint32_t py = 0; py < size; ++py) {
    for (uint32_t px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < Samples; ++sy) {
        for (int sx = 0; sx < Samples; ++sx) {
          // Centred coordinates in [-1, 1].
          const double x = ((px + (sx + 0.5) / Samples) / size) * 2 - 1;
          const double y = ((py + (sy + 0.5) / Samples) / size) * 2 - 1;
          const double frame = RoundedBox(x, y, 0.94, 0.18);
          if (frame > 0) continue;
          a += 1;
          if (RoundedBox(x, y, 0.80, 0.08) > 0) {
            r += 0.08, g += 0.08, b += 0.10;  // the bezel
            continue;
          }
          const Colour c = Tile((x + 0.8) / 1.6, (y + 0.8) / 1.6);
          r += c.r, g += c.g, b += c.b;
        }
      }
      uint8_t* out = rgba.data() + (static_cast<size_t>(py) * size + px) * 4;
      // The sums cover only the samples inside the icon: PNG is not premultiplied.
      const double cover = a / (Samples * Samples);
      out[0] = static_cast<uint8_t>(std::lround(a > 0 ? 255 * r / a : 0));
      out[1] = static_cast<uint8_t>(std::lround(a > 0 ? 255 * g / a : 0));
      out[2] = static_cast<uint8_t>(std::lround(a > 0 ? 255 * b / a : 0));
      out[3] = static_cast<uint8_t>(std::lround(255 * cover));
    }
  }
  return WritePngRgba(path, size, rgba, error);
}

}  // namespace demo
