// SPDX-License-Identifier: GPL-3.0-or-later
// The user's PNG pictures on their way to the show's screens: read, fitted
// to the screen's size and quantized to the screen's colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct liq_attr;
struct liq_histogram;
struct liq_result;

namespace host {
class InputFile;
}

namespace packtool {

using host::InputFile;

// Larger pictures are refused from their header, before any pixel is read.
constexpr uint32_t MaxPngSide = 8192;

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4
};

// Where a picture of another size lies on the screen: scaled keeping its
// proportions on the 4:3 display (stretch: filling the screen), centred.
struct Fit {
  uint32_t width, height;  // of the scaled picture
  uint32_t left, top;      // where it lies on the screen
};
Fit FitSize(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height, bool stretch);

// The PNG in file on an opaque width x height screen: as it is when it has
// that size, else scaled by area averaging as FitSize places it, on black.
// Read row by row: besides the result, only a row of the source is held.
// False with a message naming the file when it is no PNG, is damaged or is
// larger than MaxPngSide. sourceWidth and sourceHeight are the PNG's own.
bool ReadFittedPng(InputFile& file, uint32_t width, uint32_t height, bool stretch, RgbaImage& image,
                   uint32_t& sourceWidth, uint32_t& sourceHeight, std::string& error);

// One palette for pictures handed over one at a time (all of one size): Add
// each, Quantize once, then Remap each. At most `colours`, in the DAC's six
// bits per channel.
class SharedPalette {
 public:
  SharedPalette(uint32_t colours, bool dither);
  ~SharedPalette();
  SharedPalette(const SharedPalette&) = delete;
  SharedPalette& operator=(const SharedPalette&) = delete;

  bool Add(const RgbaImage& image, std::string& error);
  bool Quantize(std::string& error);
  bool Remap(const RgbaImage& image, std::vector<uint8_t>& pixels, std::string& error);
  // Whether the Remaps after it dither; the palette stays as it is.
  void SetDither(bool dither);
  // After Quantize: a palette of at most colours drawn from this one, in
  // rgb (3 * colours values); false with error.
  bool Fewer(uint32_t colours, std::vector<uint8_t>& rgb, std::string& error);

  const std::vector<uint8_t>& Rgb() const { return rgb_; }  // 3 * colours 8-bit values, six-bit exact
  uint32_t Colours() const { return used_; }                // palette entries the pictures use at most

 private:
  liq_attr* attr_;
  liq_histogram* histogram_;
  liq_result* result_ = nullptr;
  uint32_t colours_;
  bool dither_;
  std::vector<uint8_t> rgb_;
  uint32_t used_ = 0;
};

}  // namespace packtool
