// SPDX-License-Identifier: GPL-3.0-or-later
// IFF writers for the two kinds of still picture.
#pragma once

#include <cstdint>
#include <vector>

// Appends tag, big-endian length, data and the pad byte of an odd length.
void AppendIffChunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& data);
// FORM <type> around chunks already laid out.
std::vector<uint8_t> WrapIffForm(const char* type, const std::vector<uint8_t>& chunks);
void AppendBe16(std::vector<uint8_t>& out, uint16_t v);
void AppendBe32(std::vector<uint8_t>& out, uint32_t v);
// BMHD of an unmasked ByteRun1 picture at the origin, page the size of the
// picture.
std::vector<uint8_t> BitmapHeader(uint16_t width, uint16_t height, uint8_t planes, uint8_t xAspect,
                                  uint8_t yAspect);

// 320x200 PBM with 256 colours: pixels are 64,000 colour indices, rgb is 768
// 8-bit values.
std::vector<uint8_t> WritePicture320(const uint8_t* pixels, const uint8_t* rgb);
// 640x480 ILBM with two planes: pixels are 307,200 colour indices 0-3, rgb is
// 12 8-bit values.
std::vector<uint8_t> WritePicture640(const uint8_t* pixels, const uint8_t* rgb);
// Row-interleaved ILBM bit planes (no mask) of a chunky picture; width a
// multiple of 8.
std::vector<uint8_t> ChunkyToPlanar(const uint8_t* pixels, int width, int height, int planes);
