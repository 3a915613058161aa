#include "codecs/picture.h"
#include "platform/ports.h"

#include "platform/load_values.h"
#include "screen/palette.h"
#include "screen/video.h"

// The 640x480 cursor: plane bits 01010101b rotate left once per plane row.
#define PICTURE_GLOBALS(X)       \
  X(uint32_t, hiResColumn, 0)    \
  X(uint32_t, hiResRow, 0)       \
  X(uint8_t, hiResPlane, 0x55)

PICTURE_GLOBALS(DEFINE_AT_LOAD)

namespace {


constexpr uint32_t LowResBytes = 64000;
constexpr uint32_t HiResRowBytes = 80;
constexpr uint32_t HiResRows = 480;

void SetMapMask(uint8_t mask) {
  OutPortByte(SequencerIndexPort, SequencerMapMask);
  OutPortByte(SequencerDataPort, mask);
}

// Palette, then the start of the BODY's ByteRun1 stream; TagNotFound when the
// picture has no BODY. Without a CMAP the previous palette stays.
uint32_t FindPictureBody(const Blob& blob, const char* kind) {
  uint32_t cmap = FindTag(blob, 1, "CMAP");
  if (cmap == TagNotFound) {
    ReportBlobFault(kind, "no CMAP: the previous palette is kept");
  } else {
    uint32_t length = blob.Be32(cmap + 4);
    if (!blob.Has(cmap + 8, length))
      ReportBlobFault(kind, "the CMAP of %u bytes runs past the blob's end", unsigned{length});
    else if (length > sizeof(PaletteShadow))
      ReportBlobFault(kind, "a CMAP of %u bytes: only the first %u are used", unsigned{length},
                      unsigned{sizeof(PaletteShadow)});
  }
  uint32_t from = ReadCmap(blob, 1);
  if (from == TagNotFound) from = 1;
  uint32_t body = FindTag(blob, from, "BODY");
  if (body == TagNotFound) {
    ReportBlobFault(kind, "no BODY behind the palette: the screen stays cleared");
    return TagNotFound;
  }
  return body + 8;
}

constexpr char LowResKind[] = "picture";
constexpr char HiResKind[] = "640x480 picture";

}  // namespace

uint32_t ReadCmap(const Blob& blob, uint32_t from) {
  uint32_t cmap = FindTag(blob, from, "CMAP");
  if (cmap == TagNotFound) return TagNotFound;
  uint32_t length = blob.Be32(cmap + 4);
  uint32_t data = cmap + 8;
  // Only what lies inside the blob and fits the shadow is copied; the BODY
  // search still starts behind the whole stated palette.
  uint32_t available = data <= blob.length ? blob.length - data : 0;
  uint32_t count = length;
  if (count > sizeof(PaletteShadow)) count = sizeof(PaletteShadow);
  if (count > available) count = available;
  for (uint32_t i = 0; i < count; ++i) PaletteShadow[i] = static_cast<uint8_t>(blob.data[data + i] >> 2);
  if (length >= available) return blob.length;
  return data + length;
}

void ShowPicture320(const Blob& blob) {
  uint32_t source = FindPictureBody(blob, LowResKind);
  if (source == TagNotFound) return;
  uint32_t written = 0;
  ByteRun run;
  // A run crossing byte 64,000 is completed in the undisplayed rest of the window.
  while (written < LowResBytes && UnpackRun(blob, source, run)) {
    if (run.repeat)
      VideoFill(ScreenWindow + written, run.value, run.count);
    else
      VideoCopy(ScreenWindow + written, run.literal, run.count);
    written += run.count;
  }
  if (written < LowResBytes)
    ReportBlobFault(LowResKind, "the BODY ends after %u of %u bytes: the rest stays cleared", unsigned{written},
                    unsigned{LowResBytes});
}

void ShowPicture640(const Blob& blob) {
  uint32_t source = FindPictureBody(blob, HiResKind);
  if (source == TagNotFound) return;
  SetMapMask(1);
  ResetPicture();
  ByteRun run;
  while (hiResRow < HiResRows && UnpackRun(blob, source, run)) {
    if (run.repeat) {
      for (uint32_t i = 0; i < run.count; ++i) PutHiResByte(run.value);
    } else {
      for (uint32_t i = 0; i < run.count; ++i) PutHiResByte(run.literal[i]);
    }
  }
  if (hiResRow < HiResRows)
    ReportBlobFault(HiResKind, "the BODY ends in row %u of %u: the rest stays cleared", unsigned{hiResRow},
                    unsigned{HiResRows});
}

void PutHiResByte(uint8_t value) {
  VideoStoreByte(ScreenWindow + (HiResRowBytes * hiResRow + hiResColumn), value);
  ++hiResColumn;
  if (hiResColumn == HiResRowBytes) {
    hiResColumn = 0;
    hiResPlane = static_cast<uint8_t>(hiResPlane << 1 | hiResPlane >> 7);
    SetMapMask(hiResPlane & 0x03);
    if (hiResPlane & 0x01) ++hiResRow;
  }
}

void ResetPicture() { PICTURE_GLOBALS(RESTORE_AT_LOAD) }
