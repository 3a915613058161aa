// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/frame_image.h"

#include <png.h>
#include <zlib.h>
#ifdef TESSALOC_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host {

// Checksums, copies, loads and resizes RGB24 pictures, stored as three bytes a pixel with no
// padding between rows. CopyFrame moves a machine frame's pixels into storage the caller owns, and
// FitFrame sends such a copy through ResizeNearest unless the size already matches. Both resizers
// give a black picture when the source has a zero side. The functions share no state, so they can
// be called in any order.
uint32_t Crc32(const uint8_t* data, size_t length) {
#ifdef TESSALOC_LIBDEFLATE
  // The same CRC-32 as zlib's, about three times as fast: the capture's log
  // takes one of every changed frame.
  return libdeflate_crc32(0, data, length);
#else
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt; feed large buffers in pieces.
  while (length > 0) {
    const uInt piece = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    crc = crc32(crc, data, piece);
    data += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(crc);
#endif
}

uint32_t FrameCrc(const machine::VgaFrame& frame) {
  // A frame without pixels gets the CRC of no bytes, which is 0, and not that of the black picture
  // CopyFrame makes for it.
  if (frame.rgb == nullptr) return Crc32(nullptr, 0);
  return Crc32(frame.rgb, static_cast<size_t>(frame.width) * frame.height * 3);
}

RgbImage CopyFrame(const machine::VgaFrame& frame) {
  RgbImage image;
  image.width = frame.width;
  image.height = frame.height;
  const size_t size = static_cast<size_t>(frame.width) * frame.height * 3;
  if (frame.rgb != nullptr) image.rgb.assign(frame.rgb, frame.rgb + size);
  else image.rgb.assign(size, 0);
  return image;
}

bool ReadPng(const std::string& path, RgbImage& image, std::string& error) {
  png_image reader;
  std::memset(&reader, 0, sizeof reader);
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&reader, path.c_str())) {
    error = path + ": " + reader.message;
    return false;
  }
  // Set between the two libpng calls: the first reads the header, the second converts to this
  // format, and PNG_IMAGE_SIZE depends on it.
  reader.format = PNG_FORMAT_RGB;
  image.width = reader.width;
  image.height = reader.height;
  // The zero fill matters for a PNG with transparency: given no background colour, libpng blends
  // it onto what the buffer holds, here black.
  image.rgb.assign(PNG_IMAGE_SIZE(reader), 0);
  if (!png_image_finish_read(&reader, nullptr, image.rgb.data(), 0, nullptr)) {
    // By now image has its new size and perhaps some rows, so its contents mean nothing after a
    // false return.
    error = path + ": " + reader.message;
    png_image_free(&reader);
    return false;
  }
  return true;
}

RgbImage ResizeNearest(const RgbImage& source, uint32_t width, uint32_t height) {
  RgbImage out;
  out.width = width;
  out.height = height;
  out.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  if (source.width == 0 || source.height == 0) return out;
  for (uint32_t y = 0; y < height; ++y) {
    // The target centre (y + 1/2) scaled to source rows, in whole numbers: 4 rows shrunk to 2 take
    // rows 1 and 3. The result stays below source.height even for the last y.
    const uint64_t sy = (static_cast<uint64_t>(y) * 2 + 1) * source.height / (2ull * height);
    const uint8_t* row = source.rgb.data() + sy * source.width * 3;
    uint8_t* dst = out.rgb.data() + static_cast<size_t>(y) * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      const uint64_t sx = (static_cast<uint64_t>(x) * 2 + 1) * source.width / (2ull * width);
      std::memcpy(dst + x * 3, row + sx * 3, 3);
    }
  }
  return out;
}

RgbImage ResizeArea(const RgbImage& source, uint32_t width, uint32_t height) {
  RgbImage out;
  out.width = width;
  out.height = height;
  out.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return out;
  // Coverage in units of 1 / (width * height) of a source pixel, exact in integers.
  for (uint32_t y = 0; y < height; ++y) {
    const uint64_t y0 = static_cast<uint64_t>(y) * source.height, y1 = y0 + source.height;  // in 1/height
    for (uint32_t x = 0; x < width; ++x) {
      // Shrinking 3 pixels to 2, target 0 spans 0 to 3 and each source pixel is 2 wide, so pixel 0
      // weighs 2 and pixel 1 weighs 1; values 0 and 30 average to 10.
      const uint64_t x0 = static_cast<uint64_t>(x) * source.width, x1 = x0 + source.width;  // in 1/width
      uint64_t sum[3] = {0, 0, 0};
      for (uint64_t sy = y0 / height; sy * height < y1; ++sy) {
        const uint64_t top = std::max<uint64_t>(y0, sy * height), bottom = std::min<uint64_t>(y1, (sy + 1) * height);
        for (uint64_t sx = x0 / width; sx * width < x1; ++sx) {
          const uint64_t left = std::max<uint64_t>(x0, sx * width), right = std::min<uint64_t>(x1, (sx + 1) * width);
          const uint64_t weight = (bottom - top) * (right - left);
          const uint8_t* p = source.rgb.data() + (sy * source.width + sx) * 3;
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * weight;
        }
      }
      // The weights of one target pixel add up to exactly this, so the mean cannot pass 255;
      // adding half of it rounds to nearest.
      const uint64_t total = static_cast<uint64_t>(source.width) * source.height;
      uint8_t* dst = out.rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
      for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>((sum[c] + total / 2) / total);
    }
  }
  return out;
}

RgbImage FitFrame(const machine::VgaFrame& frame, uint32_t width, uint32_t height) {
  if (frame.width == width && frame.height == height) return CopyFrame(frame);
  return ResizeNearest(CopyFrame(frame), width, height);
}

}  // namespace host
