// SPDX-License-Identifier: GPL-3.0-or-later
// Still pictures: 320x200 with 256 colours (mode 13h) and 640x480 with two
// bit planes (mode 12h), unpacked straight into video memory.
#pragma once

#include <cstdint>

#include "codecs/blob.h"
#include "codecs/faults.h"
#include "platform/platform.h"

// ---------------------------------------------------------------------------
// The pure part: where a picture's palette and pixels are, and what is
// wrong with them. The decoders write only the destination they are given.

enum PictureFault : uint8_t {
  PictureNoCmap = 1,
  PictureCmapPastEnd,   // a: the CMAP's stated length
  PictureCmapTooLong,   // a: the CMAP's stated length (only PaletteBytes are used)
  PictureNoBody,
  PictureBodyShort,     // a: bytes the BODY unpacks to, b: bytes the picture needs
};

struct PictureLayout {
  uint32_t cmap = TagNotFound;    // the CMAP tag, the first behind byte 0
  uint32_t cmapLength = 0;        // as stated
  uint32_t palette = 0;           // first palette byte
  uint32_t paletteBytes = 0;      // palette bytes inside the blob, at most PaletteBytes
  uint32_t body = TagNotFound;    // first byte of the BODY's ByteRun1 stream
  uint32_t unpacked = 0;          // bytes the stream gives, whole runs, up to the need
  Faults faults;
};

// The picture in blob, for a screen of needed bytes (Picture320Bytes or
// Picture640Bytes). The CMAP is the first one behind byte 0; the BODY is
// searched behind the whole stated palette. False without a BODY.
bool ParsePicture(const Blob& blob, uint32_t needed, PictureLayout& out);

// The first CMAP at or behind from: its palette bytes (count of them inside
// the blob, at most PaletteBytes) and the position behind the whole stated
// palette (the blob's length when it runs to or past the end). False
// without a CMAP.
bool FindPalette(const Blob& blob, uint32_t from, uint32_t& palette, uint32_t& count, uint32_t& behind);

// Copies count palette bytes into dac (PaletteBytes of room), each >> 2
// (6-bit DAC values).
void ReadPalette(const Blob& blob, uint32_t palette, uint32_t count, uint8_t* dac);

// Unpacks the stream at layout.body into the mode 13h window at screen; a
// run crossing byte 64,000 is completed in the undisplayed rest.
void DecodePicture320(const Blob& blob, const PictureLayout& layout, VideoPtr screen);

// Where the 640x480 decoder stands: plane bits 01010101b rotate left once
// per plane row, so that plane 0 and plane 1 take turns.
struct HiResCursor {
  uint32_t column = 0;
  uint32_t row = 0;
  uint8_t plane = 0x55;

  // count bytes of value, or from bytes, at the cursor into the mode 12h
  // window at screen, a plane row's piece at a time; the cursor moves on, to
  // the next plane and row every 80 bytes, the map mask with it.
  void Fill(VideoPtr screen, uint8_t value, uint32_t count);
  void Copy(VideoPtr screen, const uint8_t* bytes, uint32_t count);
  // n bytes on, n at most what is left of the plane row.
  void Advance(uint32_t n);
};

// Unpacks the stream into the two planes of mode 12h at screen, plane row
// by plane row through the sequencer's map mask (the way into the planes);
// where it stopped.
HiResCursor DecodePicture640(const Blob& blob, const PictureLayout& layout, VideoPtr screen);

// ---------------------------------------------------------------------------
// The player: shows the picture of the blob, naming its faults in diagnostics.

// Where the 640x480 decoder stopped in the last picture it showed.
extern uint32_t hiResColumn;
extern uint32_t hiResRow;
extern uint8_t hiResPlane;

void ShowPicture320(const Blob& blob);
void ShowPicture640(const Blob& blob);
void ResetPicture();
