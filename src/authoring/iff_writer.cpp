// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/iff_writer.h"

#include "codecs/formats.h"

#include "authoring/byterun1.h"

namespace {

// Builds IFF pictures in memory from the inside out: rows are packed into a body, the header,
// palette and body become chunks in that order, and a FORM is wrapped around them last, since each
// length stands ahead of its data. Numbers go out high byte first. The 320-wide picture packs its
// one-byte pixels as they are, while the 640-wide one is split into bit planes first. A tag must
// have at least four characters, as exactly four are read.
void AppendTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

std::vector<uint8_t> BitmapHeader(uint16_t width, uint16_t height, uint8_t planes, uint8_t xAspect,
                                  uint8_t yAspect) {
  std::vector<uint8_t> bmhd;
  AppendBe16(bmhd, width);
  AppendBe16(bmhd, height);
  AppendBe16(bmhd, 0);  // x
  AppendBe16(bmhd, 0);  // y
  bmhd.push_back(planes);
  bmhd.push_back(0);    // no mask
  // Rows of the BODY that goes with this header must therefore be packed with AppendByteRun1.
  bmhd.push_back(1);    // ByteRun1
  bmhd.push_back(0);    // pad
  AppendBe16(bmhd, 0);  // transparent colour
  bmhd.push_back(xAspect);
  bmhd.push_back(yAspect);
  AppendBe16(bmhd, width);  // page size
  AppendBe16(bmhd, height);
  return bmhd;
}

void AppendBe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void AppendBe32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void AppendIffChunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& data) {
  AppendTag(out, tag);
  AppendBe32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  // The pad keeps the next chunk at an even offset and is not counted in the length above.
  if (data.size() & 1) out.push_back(0);
}

std::vector<uint8_t> WrapIffForm(const char* type, const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> form;
  form.reserve(chunks.size() + 12);
  AppendTag(form, "FORM");
  // The length takes in the type but not the eight bytes before it: 100 bytes of chunks give 104
  // here and 112 in all.
  AppendBe32(form, static_cast<uint32_t>(chunks.size() + 4));
  AppendTag(form, type);
  form.insert(form.end(), chunks.begin(), chunks.end());
  return form;
}

std::vector<uint8_t> WritePicture320(const uint8_t* pixels, const uint8_t* rgb) {
  constexpr int Width = 320;
  constexpr int Height = 200;
  std::vector<uint8_t> body;
  for (int y = 0; y < Height; ++y) AppendByteRun1(body, pixels + y * Width, Width);
  std::vector<uint8_t> chunks;
  AppendIffChunk(chunks, "BMHD", BitmapHeader(Width, Height, 8, 5, 6));
  AppendIffChunk(chunks, "CMAP", std::vector<uint8_t>(rgb, rgb + PaletteBytes));
  AppendIffChunk(chunks, "BODY", body);
  return WrapIffForm("PBM ", chunks);
}

std::vector<uint8_t> WritePicture640(const uint8_t* pixels, const uint8_t* rgb) {
  constexpr int Width = Picture640RowBytes * 8;
  constexpr int Height = Picture640Rows;
  constexpr int Planes = Picture640Planes;
  constexpr int RowBytes = Picture640RowBytes;
  std::vector<uint8_t> planar = ChunkyToPlanar(pixels, Width, Height, Planes);
  std::vector<uint8_t> body;
  // Each plane's line is packed as a row of its own; with two planes, r = 5 is plane 1 of picture
  // row 2.
  for (int r = 0; r < Height * Planes; ++r) AppendByteRun1(body, planar.data() + r * RowBytes, RowBytes);
  std::vector<uint8_t> chunks;
  AppendIffChunk(chunks, "BMHD", BitmapHeader(Width, Height, Planes, 1, 1));
  AppendIffChunk(chunks, "CMAP", std::vector<uint8_t>(rgb, rgb + 12));
  AppendIffChunk(chunks, "BODY", body);
  return WrapIffForm("ILBM", chunks);
}

std::vector<uint8_t> ChunkyToPlanar(const uint8_t* pixels, int width, int height, int planes) {
  const int rowBytes = width / 8;
  std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * height * planes, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * width;
    // A picture row takes planes * rowBytes bytes, plane 0 first: at 640 pixels and two planes,
    // row 3 starts at 3 * 2 * 80 = 480.
    uint8_t* line = out.data() + static_cast<size_t>(y) * planes * rowBytes;
    for (int b = 0; b < rowBytes; ++b) {
      // Eight pixels at once, the first in the low byte.
      const uint8_t* px = row + b * 8;
      uint64_t eight = 0;
      for (int i = 7; i >= 0; --i) eight = eight << 8 | px[i];
      // Higher bits of a pixel are dropped: with two planes, index 5 is stored as 1.
      for (int p = 0; p < planes; ++p) {
        // Bit p of each pixel at the bottom of its byte; the multiply moves
        // pixel i's to bit 63 - i, carrying nothing, so the top byte holds
        // the eight in screen order.
        const uint64_t bits = eight >> p & 0x0101010101010101u;
        // With only pixel 0 set, bits is 1 and the top byte 0x80; with only pixel 7 set, it is
        // 0x01.
        line[static_cast<size_t>(p) * rowBytes + b] = static_cast<uint8_t>(bits * 0x8040201008040201u >> 56);
      }
    }
  }
  return out;
}
