// SPDX-License-Identifier: GPL-3.0-or-later
// Frame pictures on the host: the CRC the capture log uses, and PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace host {

// zlib's CRC-32 of the frame's RGB24 bytes.
uint32_t FrameCrc(const machine::VgaFrame& frame);
uint32_t Crc32(const uint8_t* data, size_t length);

// An RGB24 picture owned by the host.
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

RgbImage CopyFrame(const machine::VgaFrame& frame);

// Any PNG libpng reads, converted to 8-bit RGB.
bool ReadPng(const std::string& path, RgbImage& image, std::string& error);

// Nearest-neighbour resampling to an exact size (each target pixel takes the
// source pixel under its centre).
RgbImage ResizeNearest(const RgbImage& source, uint32_t width, uint32_t height);

// Area-average resampling: every target pixel is the mean of the source area
// it covers (for shrinking, where nearest-neighbour drops detail).
RgbImage ResizeArea(const RgbImage& source, uint32_t width, uint32_t height);

// The picture as a VGA monitor shows it: any mode stretched to width x height
// (4:3 when the caller asks for it).
RgbImage FitFrame(const machine::VgaFrame& frame, uint32_t width, uint32_t height);

}  // namespace host
