// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/picture.h"
#include "platform/ports.h"

#include "codecs/formats.h"
#include "platform/load_values.h"
#include "screen/palette.h"
#include "screen/video.h"

// Where the last 640x480 picture's decoder stopped.
#define PICTURE_GLOBALS(X)       \
  X(uint32_t, hiResColumn, 0)    \
  X(uint32_t, hiResRow, 0)       \
  X(uint8_t, hiResPlane, 0x55)

// Puts a still picture on the screen in two passes over the blob. ParsePicture finds the palette
// and pixel stream and unpacks the runs once just to count their bytes, so faults are known before
// any pixel is written. Prepare reports those faults and loads PaletteShadow, then the 320 or 640
// decoder walks the same runs again into video memory. The 640 path goes through HiResCursor,
// whose column, row and plane must stay in step with the map mask, and its final position is kept
// in the hiRes globals.
PICTURE_GLOBALS(DEFINE_AT_LOAD)
const ResetAtLoad pictureAtLoad(ResetOrderPicture, ResetPicture);

namespace {

// The index port selects which sequencer register the data port reaches, so the index has to be
// written first.
void SetMapMask(uint8_t mask) {
  OutPortByte(SequencerIndexPort, SequencerMapMask);
  OutPortByte(SequencerDataPort, mask);
}

constexpr char LowResKind[] = "picture";
constexpr char HiResKind[] = "640x480 picture";

// The parser's faults in the player's words, then the palette, as the show
// has always loaded it: also when no BODY follows.
bool Prepare(const Blob& blob, uint32_t needed, const char* kind, PictureLayout& layout) {
  const bool hasBody = ParsePicture(blob, needed, layout);
  for (uint32_t i = 0; i < layout.faults.count; ++i) {
    const Fault& f = layout.faults.items[i];
    // PictureBodyShort falls through to default here: the two Show functions report it after
    // decoding, the 640 one with the row reached.
    switch (f.code) {
      case PictureNoCmap: ReportBlobFault(kind, "no CMAP: the previous palette is kept"); break;
      case PictureCmapPastEnd:
        ReportBlobFault(kind, "the CMAP of %u bytes runs past the blob's end", unsigned{f.a});
        break;
      case PictureCmapTooLong:
        ReportBlobFault(kind, "a CMAP of %u bytes: only the first %u are used", unsigned{f.a},
                        unsigned{PaletteBytes});
        break;
      case PictureNoBody: ReportBlobFault(kind, "no BODY behind the palette: the screen stays cleared"); break;
      default: break;
    }
  }
  if (layout.cmap != TagNotFound) ReadPalette(blob, layout.palette, layout.paletteBytes, PaletteShadow);
  return hasBody;
}

}  // namespace

bool FindPalette(const Blob& blob, uint32_t from, uint32_t& palette, uint32_t& count, uint32_t& behind) {
  const uint32_t cmap = FindTag(blob, from, "CMAP");
  if (cmap == TagNotFound) return false;
  const uint32_t length = blob.Be32(cmap + 4);
  palette = cmap + 8;
  // Only what lies inside the blob and fits the palette is used; what comes
  // next is searched behind the whole stated palette.
  const uint32_t available = palette <= blob.length ? blob.length - palette : 0;
  count = length;
  if (count > PaletteBytes) count = PaletteBytes;
  if (count > available) count = available;
  // Comparing with available first keeps palette + length from wrapping around 32 bits on a huge
  // stated length.
  behind = length >= available ? blob.length : palette + length;
  return true;
}

bool ParsePicture(const Blob& blob, uint32_t needed, PictureLayout& out) {
  out = PictureLayout{};
  // Without a CMAP the search for the BODY starts here, at byte 1.
  uint32_t from = 1;
  out.cmap = FindTag(blob, 1, "CMAP");
  if (out.cmap == TagNotFound) {
    out.faults.Add(PictureNoCmap);
  } else {
    out.cmapLength = blob.Be32(out.cmap + 4);
    // A CMAP that is both too long and cut off gets the past-end fault alone.
    if (!blob.Has(out.cmap + 8, out.cmapLength))
      out.faults.Add(PictureCmapPastEnd, out.cmapLength);
    else if (out.cmapLength > PaletteBytes)
      out.faults.Add(PictureCmapTooLong, out.cmapLength);
    FindPalette(blob, out.cmap, out.palette, out.paletteBytes, from);
  }
  const uint32_t body = FindTag(blob, from, "BODY");
  if (body == TagNotFound) {
    out.faults.Add(PictureNoBody);
    return false;
  }
  out.body = body + 8;
  uint32_t source = out.body;
  ByteRun run;
  while (out.unpacked < needed && UnpackRun(blob, source, run)) out.unpacked += run.count;
  // Whole runs are counted, so unpacked may exceed needed: 63,990 plus a run of 20 gives 64,010,
  // which is no fault. A short BODY still returns true and is shown as far as it goes.
  if (out.unpacked < needed) out.faults.Add(PictureBodyShort, out.unpacked, needed);
  return true;
}

void ReadPalette(const Blob& blob, uint32_t palette, uint32_t count, uint8_t* dac) {
  // A short palette changes just its first entries; the rest of dac keeps its old values. The
  // shift turns 255 into 63.
  for (uint32_t i = 0; i < count && i < PaletteBytes && blob.Has(palette + i, 1); ++i)
    dac[i] = static_cast<uint8_t>(blob.data[palette + i] >> 2);
}

void DecodePicture320(const Blob& blob, const PictureLayout& layout, VideoPtr screen) {
  if (layout.body == TagNotFound) return;
  uint32_t source = layout.body;
  uint32_t written = 0;
  ByteRun run;
  while (written < Picture320Bytes && UnpackRun(blob, source, run)) {
    if (run.repeat)
      VideoFill(screen + written, run.value, run.count);
    else
      VideoCopy(screen + written, run.literal, run.count);
    written += run.count;
  }
}

HiResCursor DecodePicture640(const Blob& blob, const PictureLayout& layout, VideoPtr screen) {
  HiResCursor cursor;
  if (layout.body == TagNotFound) return cursor;
  uint32_t source = layout.body;
  // Matches the cursor's starting plane (0x55 & 3 is 1); Advance sets the mask only when a plane
  // row ends.
  SetMapMask(1);
  ByteRun run;
  while (cursor.row < Picture640Rows && UnpackRun(blob, source, run)) {
    if (run.repeat)
      cursor.Fill(screen, run.value, run.count);
    else
      cursor.Copy(screen, run.literal, run.count);
  }
  return cursor;
}

void ShowPicture320(const Blob& blob) {
  PictureLayout layout;
  if (!Prepare(blob, Picture320Bytes, LowResKind, layout)) return;
  DecodePicture320(blob, layout, ScreenWindow);
  if (const Fault* f = layout.faults.Find(PictureBodyShort))
    ReportBlobFault(LowResKind, "the BODY ends after %u of %u bytes: the rest stays cleared", unsigned{f->a},
                    unsigned{f->b});
}

void ShowPicture640(const Blob& blob) {
  PictureLayout layout;
  if (!Prepare(blob, Picture640Bytes, HiResKind, layout)) return;
  const HiResCursor end = DecodePicture640(blob, layout, ScreenWindow);
  // Reached only with a BODY; otherwise the globals keep the previous picture's position.
  hiResColumn = end.column;
  hiResRow = end.row;
  hiResPlane = end.plane;
  if (layout.faults.Find(PictureBodyShort))
    ReportBlobFault(HiResKind, "the BODY ends in row %u of %u: the rest stays cleared", unsigned{hiResRow},
                    unsigned{Picture640Rows});
}

void HiResCursor::Advance(uint32_t n) {
  column += n;
  // Tests for equality, so n must not step over the row's end. From 0x55 the rotation gives 0xAA,
  // mask 2, same row; the next gives 0x55, mask 1, and row goes up.
  if (column == Picture640RowBytes) {
    column = 0;
    plane = static_cast<uint8_t>(plane << 1 | plane >> 7);
    SetMapMask(plane & 0x03);
    if (plane & 0x01) ++row;
  }
}

void HiResCursor::Fill(VideoPtr screen, uint8_t value, uint32_t count) {
  // Each piece stops at a plane row's end because the next needs another mask: at column 70, 100
  // bytes go out as 10, 80 and 10. A run crossing the last row's end is finished in row 480, as
  // the decoder checks the row between runs.
  while (count != 0) {
    const uint32_t room = Picture640RowBytes - column;
    const uint32_t n = count < room ? count : room;
    VideoFill(screen + (Picture640RowBytes * row + column), value, n);
    Advance(n);
    count -= n;
  }
}

void HiResCursor::Copy(VideoPtr screen, const uint8_t* bytes, uint32_t count) {
  while (count != 0) {
    const uint32_t room = Picture640RowBytes - column;
    const uint32_t n = count < room ? count : room;
    VideoCopy(screen + (Picture640RowBytes * row + column), bytes, n);
    Advance(n);
    bytes += n;
    count -= n;
  }
}

// Uses the same list that defines the globals, so an entry added there is reset too.
void ResetPicture() { PICTURE_GLOBALS(RESTORE_AT_LOAD) }
