/*
 * Builds IFF pictures in memory from the inside out: chunks are appended to a buffer, and
 * WrapIffForm then puts the FORM header in front, since its length depends on the finished chunks.
 * The 320-wide picture keeps one byte per pixel, while the 640-wide one first goes through
 * ChunkyToPlanar. Both pack their rows with AppendByteRun1.
 */
#include "authoring/iff_writer.h"

#include "codecs/formats.h"

#include "authoring/byterun1.h"

namespace {

// Reads exactly four characters, so a shorter name needs trailing spaces, as in "PBM ".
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
  // The pad byte keeps the next chunk at an even offset but is not counted in the length: 5 data
  // bytes store a length of 5 and take 14 bytes in all.
  if (data.size() & 1) out.push_back(0);
}

std::vector<uint8_t> WrapIffForm(const char* type, const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> form;
  form.reserve(chunks.size() + 12);
  AppendTag(form, "FORM");
  // The length covers the type tag and the chunks, not the word FORM or the length field.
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
  // Each plane's part of a row is packed separately, so no run crosses from one plane to the next.
  for (int r = 0; r < Height * Planes; ++r) AppendByteRun1(body, planar.data() + r * RowBytes, RowBytes);
  std::vector<uint8_t> chunks;
  AppendIffChunk(chunks, "BMHD", BitmapHeader(Width, Height, Planes, 1, 1));
  // Two planes give four colours of three bytes.
  AppendIffChunk(chunks, "CMAP", std::vector<uint8_t>(rgb, rgb + 12));
  AppendIffChunk(chunks, "BODY", body);
  return WrapIffForm("ILBM", chunks);
}

std::vector<uint8_t> ChunkyToPlanar(const uint8_t* pixels, int width, int height, int planes) {
  const int rowBytes = width / 8;
  std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * height * planes, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * width;
    for (int p = 0; p < planes; ++p) {
      // All planes of a row come before the next row: with 2 planes, plane 1 of row 3 is buffer
      // row 7.
      uint8_t* dest = out.data() + (static_cast<size_t>(y) * planes + p) * rowBytes;
      // The leftmost pixel is the top bit, so x = 10 sets 0x20 in byte 1. Setting bits with OR
      // relies on the zeroed buffer.
      for (int x = 0; x < rowBytes * 8; ++x)
        if (row[x] >> p & 1) dest[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  return out;
}
