// The user's PNG pictures on their way to the show's screens: read, fitted
// to the screen's size and quantized to the screen's colours.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace packtool {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4
};

// False with a message naming the file when it cannot be read as a PNG.
bool ReadPng(const std::string& path, RgbaImage& image, std::string& error);

// The picture on an opaque screen of width x height: as it is when it has
// that size, else scaled by area averaging, keeping its proportions on the
// 4:3 display (stretch: filling the screen) and centred on black.
struct Fit {
  uint32_t width, height;  // of the scaled picture
  uint32_t left, top;      // where it lies on the screen
};
Fit FitSize(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height, bool stretch);
RgbaImage FitToScreen(const RgbaImage& image, uint32_t width, uint32_t height, bool stretch);

struct Quantized {
  std::vector<std::vector<uint8_t>> pixels;  // colour indices, one per image
  std::vector<uint8_t> rgb;                  // 3 * colours 8-bit values, six-bit exact
  uint32_t colours = 0;                      // palette entries the images use at most
};

// One palette of at most `colours` for all images (all of one size), in the
// DAC's six bits per channel.
bool Quantize(const std::vector<RgbaImage>& images, uint32_t colours, bool dither, Quantized& out, std::string& error);

}  // namespace packtool
