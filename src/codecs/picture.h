// Still pictures: 320x200 with 256 colours (mode 13h) and 640x480 with two
// bit planes (mode 12h), unpacked straight into video memory.
#pragma once

#include <cstdint>

#include "codecs/blob.h"

// Cursor of the 640x480 decoder, reset at the start of every picture.
extern uint32_t hiResColumn;
extern uint32_t hiResRow;
extern uint8_t hiResPlane;

void ShowPicture320(const Blob& blob);
void ShowPicture640(const Blob& blob);
void PutHiResByte(uint8_t value);
// Copies a CMAP's data into PaletteShadow (each byte >> 2, at most 768).
// Returns the position behind the palette data, or TagNotFound without CMAP.
uint32_t ReadCmap(const Blob& blob, uint32_t from);
void ResetPicture();
