// SPDX-License-Identifier: GPL-3.0-or-later
// The numbers of the three blob formats, shared by the decoders, the pack
// tool and the encoders that write them.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// FLI: a 128-byte header, then frames of chunks, little-endian.
constexpr uint16_t FliMagic = 0xAF11;
constexpr uint16_t FlcMagic = 0xAF12;          // the later variant, which the show does not play
constexpr uint16_t FliFrameMagic = 0xF1FA;
constexpr uint32_t FliHeaderSize = 128;
constexpr uint32_t FliFrameHeaderSize = 16;
constexpr uint32_t FliChunkHeaderSize = 6;
constexpr uint16_t FliChunkColor = 11;         // 64-level palette packets
constexpr uint16_t FliChunkLc = 12;            // line-compressed delta
constexpr uint16_t FliChunkBlack = 13;         // the screen cleared
constexpr uint16_t FliChunkBrun = 15;          // byte-run of the whole screen
constexpr uint16_t FliChunkCopy = 16;          // the screen's bytes uncompressed
constexpr uint32_t FliWidth = 320;
constexpr uint32_t FliHeight = 200;
constexpr uint32_t FliScreenBytes = FliWidth * FliHeight;

// ---------------------------------------------------------------------------
// IFF pictures: a FORM of PBM (one byte a pixel) or ILBM (bit planes).
constexpr uint32_t Picture320Bytes = 320 * 200;      // mode 13h, a byte a pixel
constexpr uint32_t Picture640RowBytes = 640 / 8;     // one plane row
constexpr uint32_t Picture640Rows = 480;
constexpr uint32_t Picture640Planes = 2;
constexpr uint32_t Picture640Bytes = Picture640Rows * Picture640Planes * Picture640RowBytes;
constexpr uint32_t PaletteBytes = 768;               // 256 colours of red, green, blue

// ---------------------------------------------------------------------------
// IFF ANIM: frames 320 pixels wide of 1 to 4 bit planes, four of which fit
// into the FrameStore.
constexpr uint16_t AnimWidth = 320;
constexpr uint8_t MaxAnimPlanes = 4;
constexpr uint32_t AnimSlotCount = 4;
// A bitmap header ends at byte 29 of its FORM: the player needs that much.
constexpr uint32_t AnimFirstFrameHeaderBytes = 29;
// A quarter of the FrameStore (pack/data_pack.h); written out so that the
// encoders need no pack header. codecs/anim.cpp checks that it still is.
constexpr uint32_t MaxAnimFrameSize = 40960;
