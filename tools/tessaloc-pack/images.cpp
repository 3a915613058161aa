#include "images.h"

#include <libimagequant.h>
#include <png.h>

#include <algorithm>
#include <cmath>

namespace packtool {

bool ReadPng(const std::string& path, RgbaImage& image, std::string& error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = path + ": not a readable PNG (" + png.message + ")";
    return false;
  }
  png.format = PNG_FORMAT_RGBA;
  image.width = png.width;
  image.height = png.height;
  image.rgba.assign(PNG_IMAGE_SIZE(png), 0);
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    error = path + ": damaged PNG (" + png.message + ")";
    png_image_free(&png);
    return false;
  }
  // Transparent parts show the black of the screen.
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    uint32_t a = image.rgba[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) image.rgba[i + c] = static_cast<uint8_t>((image.rgba[i + c] * a + 127) / 255);
    image.rgba[i + 3] = 255;
  }
  return true;
}

namespace {

// Source span [begin, end) of each target pixel along one axis, in source pixels.
struct Span {
  double begin, end;
};

std::vector<Span> Spans(uint32_t from, uint32_t to) {
  std::vector<Span> spans(to);
  double step = double(from) / to;
  for (uint32_t i = 0; i < to; ++i) spans[i] = {i * step, (i + 1) * step};
  return spans;
}

// Area average of one axis: out[t] = mean of in over spans[t], channel by channel.
void Resample(const float* in, size_t inStride, float* out, size_t outStride, const std::vector<Span>& spans,
              uint32_t inCount) {
  for (size_t t = 0; t < spans.size(); ++t) {
    double sum[4] = {0, 0, 0, 0}, weight = 0;
    uint32_t first = static_cast<uint32_t>(spans[t].begin);
    for (uint32_t s = first; s < inCount && s < spans[t].end; ++s) {
      double w = std::min<double>(s + 1, spans[t].end) - std::max<double>(s, spans[t].begin);
      if (w <= 0) continue;
      for (int c = 0; c < 4; ++c) sum[c] += w * in[s * inStride + c];
      weight += w;
    }
    for (int c = 0; c < 4; ++c) out[t * outStride + c] = weight > 0 ? float(sum[c] / weight) : 0.0f;
  }
}

RgbaImage Scale(const RgbaImage& image, uint32_t width, uint32_t height) {
  const uint32_t sw = image.width, sh = image.height;
  std::vector<float> source(image.rgba.begin(), image.rgba.end());
  // Rows first, then columns.
  std::vector<float> across(size_t{width} * sh * 4);
  std::vector<Span> spansX = Spans(sw, width), spansY = Spans(sh, height);
  for (uint32_t y = 0; y < sh; ++y)
    Resample(source.data() + size_t{y} * sw * 4, 4, across.data() + size_t{y} * width * 4, 4, spansX, sw);
  std::vector<float> down(size_t{width} * height * 4);
  for (uint32_t x = 0; x < width; ++x)
    Resample(across.data() + size_t{x} * 4, size_t{width} * 4, down.data() + size_t{x} * 4, size_t{width} * 4,
             spansY, sh);
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.rgba.resize(down.size());
  for (size_t i = 0; i < down.size(); ++i) out.rgba[i] = static_cast<uint8_t>(std::lround(std::clamp(down[i], 0.0f, 255.0f)));
  return out;
}

}  // namespace

Fit FitSize(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height, bool stretch) {
  uint32_t w = width, h = height;
  if (!stretch && (sourceWidth != width || sourceHeight != height)) {
    // Square source pixels on a 4:3 display.
    double aspect = double(sourceWidth) / sourceHeight;
    if (aspect > 4.0 / 3.0)
      h = static_cast<uint32_t>(std::lround(height * (4.0 / 3.0) / aspect));
    else
      w = static_cast<uint32_t>(std::lround(width * aspect / (4.0 / 3.0)));
    w = std::clamp<uint32_t>(w, 1, width);
    h = std::clamp<uint32_t>(h, 1, height);
  }
  return Fit{w, h, (width - w) / 2, (height - h) / 2};
}

RgbaImage FitToScreen(const RgbaImage& image, uint32_t width, uint32_t height, bool stretch) {
  if (image.width == width && image.height == height) return image;
  Fit fit = FitSize(image.width, image.height, width, height, stretch);
  uint32_t w = fit.width, h = fit.height;
  RgbaImage scaled = Scale(image, w, h);
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.rgba.assign(size_t{width} * height * 4, 0);
  uint32_t left = fit.left, top = fit.top;
  for (uint32_t y = 0; y < h; ++y)
    std::copy_n(scaled.rgba.begin() + long(size_t{y} * w * 4), size_t{w} * 4,
                out.rgba.begin() + long((size_t{top + y} * width + left) * 4));
  for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  return out;
}

bool Quantize(const std::vector<RgbaImage>& images, uint32_t colours, bool dither, Quantized& out, std::string& error) {
  liq_attr* attr = liq_attr_create();
  liq_set_max_colors(attr, static_cast<int>(colours));
  // The DAC keeps six bits of each channel.
  liq_set_min_posterization(attr, 2);
  liq_histogram* histogram = liq_histogram_create(attr);
  std::vector<liq_image*> liqImages;
  for (const RgbaImage& image : images) {
    liq_image* li = liq_image_create_rgba(attr, image.rgba.data(), static_cast<int>(image.width),
                                          static_cast<int>(image.height), 0);
    liqImages.push_back(li);
    if (li == nullptr || liq_histogram_add_image(histogram, attr, li) != LIQ_OK) break;
  }
  liq_result* result = nullptr;
  bool ok = liqImages.size() == images.size() && liqImages.back() != nullptr &&
            liq_histogram_quantize(histogram, attr, &result) == LIQ_OK;
  if (ok) {
    liq_set_dithering_level(result, dither ? 1.0f : 0.0f);
    out.pixels.clear();
    for (size_t i = 0; ok && i < images.size(); ++i) {
      std::vector<uint8_t> pixels(size_t{images[i].width} * images[i].height);
      ok = liq_write_remapped_image(result, liqImages[i], pixels.data(), pixels.size()) == LIQ_OK;
      out.pixels.push_back(std::move(pixels));
    }
  }
  if (ok) {
    const liq_palette* palette = liq_get_palette(result);
    out.colours = palette->count;
    out.rgb.assign(size_t{colours} * 3, 0);
    for (uint32_t i = 0; i < palette->count && i < colours; ++i) {
      out.rgb[i * 3] = palette->entries[i].r;
      out.rgb[i * 3 + 1] = palette->entries[i].g;
      out.rgb[i * 3 + 2] = palette->entries[i].b;
    }
  } else {
    error = "the colour quantizer failed";
  }
  if (result != nullptr) liq_result_destroy(result);
  for (liq_image* li : liqImages)
    if (li != nullptr) liq_image_destroy(li);
  liq_histogram_destroy(histogram);
  liq_attr_destroy(attr);
  return ok;
}

}  // namespace packtool
