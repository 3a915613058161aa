// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "host/common/output_file.h"

namespace host {

namespace {

// Encodes a picture with libpng wholly into memory, and only then creates and commits the output
// file, so an encoding error touches no file. One PngWriting serves both libpng callbacks,
// collecting the bytes and keeping the error message.
struct PngWriting {
  std::vector<uint8_t> bytes;
  char message[256] = {};
};

// libpng requires that its error handler does not return. The text is copied into PngWriting
// first, as it has to outlive the jump back to the setjmp in EncodePng.
void PngError(png_structp png, png_const_charp message) {
  auto* writing = static_cast<PngWriting*>(png_get_error_ptr(png));
  std::snprintf(writing->message, sizeof writing->message, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngAppend(png_structp png, png_bytep data, png_size_t length) {
  auto* writing = static_cast<PngWriting*>(png_get_io_ptr(png));
  writing->bytes.insert(writing->bytes.end(), data, data + length);
}

// Does nothing, as the bytes go to a vector, but must be passed: given a null flush function,
// libpng may fall back on its own, which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

// One PNG into memory, written to the file in one piece; false with the
// reason in error.
bool EncodePng(PngWriting& writing, uint32_t width, uint32_t height, const uint8_t* rgb, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writing, PngError, PngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory for the PNG writer";
    return false;
  }
  // An error in the libpng calls below comes back here. A jump runs no destructors, so nothing
  // that owns memory should be declared between here and the end.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = writing.message;
    return false;
  }
  png_set_write_fn(png, &writing, PngAppend, PngFlush);
  // Fast deflate and one filter for every row (the adaptive choice tries all
  // five): the capture writes thousands of frames.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    // Rows are packed at 3 bytes a pixel with no padding: at width 320, row 2 starts at byte 1920.
    png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb,
              std::string& error, bool replace, bool sync) {
  if (width == 0 || height == 0 || rgb == nullptr) {
    error = path + ": empty picture";
    return false;
  }
  PngWriting writing;
  std::string why;
  if (!EncodePng(writing, width, height, rgb, why)) {
    error = path + ": " + why;
    return false;
  }
  OutputFile out;
  return out.Create(path, error) && out.Write(writing.bytes.data(), writing.bytes.size(), error) &&
         out.Commit(replace, error, sync);
}

bool ReusePng(const std::string& from, const std::string& path, std::string& error) {
  return LinkOutput(from, path, error);
}

}  // namespace host
