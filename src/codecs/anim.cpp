#include "codecs/anim.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codecs/anim_faults.h"
#include "codecs/picture.h"
#include "pack/data_pack.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "screen/palette.h"
#include "screen/video.h"

AnimState animState;

namespace {

constexpr uint8_t AnimVideoMode = 0x0D;

// The copy to the screen moves 40 bytes per plane row, and four frames must
// fit into the FrameStore.
constexpr uint16_t AnimWidth = 320;
constexpr uint32_t PlaneRowBytes = AnimWidth / 8;
constexpr uint8_t MaxAnimPlanes = 4;
constexpr uint32_t SlotCount = 4;
constexpr uint32_t MaxFrameSize = FrameStoreSize / SlotCount;  // 40,960
constexpr uint32_t VideoWindowSize = 0x10000;
constexpr uint32_t BlitBatchRows = 100;

uint8_t* Slot(uint32_t slot) { return FrameStore + slot * animState.frameSize; }

// Slot holding frame k of the loop: frames 0 and 1 stay in slots 0 and 1, the
// later ones alternate between 2 (even) and 3 (odd).
uint32_t SlotOfFrame(uint32_t k) {
  if (k < 2) return k;
  return (k & 1) ? 3 : 2;
}

void CopySlot(uint32_t from, uint32_t to) {
  std::memcpy(Slot(to), Slot(from), animState.frameSize);
}

// One report of a faulty delta per animation: a bad delta is met again at
// every loop.
uint8_t deltaFaultReported = 0;

void VReport(const char* prefix, const char* format, va_list args) {
  char text[160];
  std::vsnprintf(text, sizeof text, format, args);
  ReportBlobFault("ANIM", "%s%s", prefix, text);
}

}  // namespace

void ReportAnimFault(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VReport("", format, args);
  va_end(args);
}

void ReportAnimDeltaFault(uint32_t delta, const char* format, ...) {
  if (deltaFaultReported) return;
  deltaFaultReported = 1;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "delta %u: ", unsigned{delta});
  va_list args;
  va_start(args, format);
  VReport(prefix, format, args);
  va_end(args);
}

void StartAnim() {
  SetVideoMode(AnimVideoMode);
  std::memset(FrameStore, 0, FrameStoreSize);
  animState.rejected = 0;
  animState.frameIndex = 0;
  deltaFaultReported = 0;

  Blob blob = CurrentBlob();
  if (!DecodeAnimFirstFrame(blob)) {
    animState.rejected = 1;
  } else {
    CountAnimFrames();
    if (animState.frameCount == 0) {
      animState.rejected = 1;
      ReportAnimFault("fewer than two DLTA chunks: not played, the entry shows a cleared screen");
    }
  }

  if (!animState.rejected) {
    CopySlot(0, 1);
    DecodeAnimDelta(Slot(1), 0);
    CopySlot(0, 2);
    CopySlot(1, 3);
  }
  LoadAnimPalette();
  animState.frameIndex = 0;
}

bool DecodeAnimFirstFrame(const Blob& blob) {
  animState.width = 0;
  animState.height = 0;
  animState.planes = 0;
  animState.frameSize = 0;

  const char* notPlayed = ": not played, the entry shows a cleared screen";
  uint32_t form = FindTag(blob, 1, "FORM");
  if (form == TagNotFound) {
    ReportAnimFault("no FORM of a first frame%s", notPlayed);
    return false;
  }
  if (!blob.Has(form, 29)) {
    ReportAnimFault("the first frame's header is cut short%s", notPlayed);
    return false;
  }
  animState.planes = blob.Byte(form + 28);
  animState.height = blob.Be16(form + 22);
  animState.width = blob.Be16(form + 20);
  animState.frameSize = uint32_t{animState.planes} * (animState.width / 8u) * animState.height;
  if (animState.width != AnimWidth) {
    ReportAnimFault("width %u, not 320%s", unsigned{animState.width}, notPlayed);
    return false;
  }
  if (animState.planes == 0 || animState.planes > MaxAnimPlanes) {
    ReportAnimFault("%u bit planes, not 1 to 4%s", unsigned{animState.planes}, notPlayed);
    return false;
  }
  if (animState.frameSize > MaxFrameSize) {
    ReportAnimFault("frames of %u bytes, more than the %u of a slot%s", unsigned{animState.frameSize},
                    unsigned{MaxFrameSize}, notPlayed);
    return false;
  }

  uint32_t behindPalette = ReadCmap(blob, form + 1);
  if (behindPalette == TagNotFound) {
    ReportAnimFault("no CMAP%s", notPlayed);
    return false;
  }

  uint32_t body = FindTag(blob, behindPalette, "BODY");
  if (body == TagNotFound) {
    ReportAnimFault("no BODY behind the CMAP%s", notPlayed);
    return false;
  }
  uint32_t source = body + 8;
  uint32_t bodyLength = blob.Be32(body + 4);
  uint32_t end = blob.Has(source, bodyLength) ? source + bodyLength : blob.length;

  // A BODY that unpacks past the frame is cut at frameSize.
  uint8_t* frame = Slot(0);
  uint32_t written = 0;
  bool cut = false;
  ByteRun run;
  while (source < end && written < animState.frameSize && UnpackRun(blob, source, run)) {
    uint32_t count = run.count;
    if (count > animState.frameSize - written) {
      count = animState.frameSize - written;
      cut = true;
    }
    if (run.repeat)
      std::memset(frame + written, run.value, count);
    else
      std::memcpy(frame + written, run.literal, count);
    written += count;
  }
  if (cut || (written == animState.frameSize && source < end))
    ReportAnimFault("the first frame's BODY holds more than its %u bytes: cut there", unsigned{animState.frameSize});
  return true;
}

void CountAnimFrames() {
  Blob blob = CurrentBlob();
  uint32_t formEnd = blob.Be32(4);
  uint32_t count = 0;
  // Tags starting at offsets 1 to L - 1.
  for (uint32_t t = FindTag(blob, 1, "DLTA"); t != TagNotFound && t < formEnd;
       t = FindTag(blob, t + 1, "DLTA"))
    ++count;
  animState.frameCount = count > 0 ? count - 1 : 0;
}

void BlitAnimFrame() {
  if (animState.rejected || animState.frameCount == 0) return;
  const uint8_t* source = Slot(SlotOfFrame(animState.frameIndex % animState.frameCount));
  const uint32_t rowStep = uint32_t{animState.planes} * PlaneRowBytes;
  // Rows that would lie past the 64 KiB window are not drawn.
  uint32_t rows = animState.height;
  uint32_t room = DrawPage.offset < VideoWindowSize ? (VideoWindowSize - DrawPage.offset) / PlaneRowBytes : 0;
  if (rows > room) rows = room;

  OutPortByte(SequencerIndexPort, SequencerMapMask);
  for (uint32_t p = 0; p < animState.planes; ++p) {
    OutPortByte(SequencerDataPort, static_cast<uint8_t>(1u << p));
    // The plane's rows follow one another on the screen: gathered from the
    // interleaved frame, a batch of them is one copy into the window.
    uint8_t batch[BlitBatchRows * PlaneRowBytes];
    for (uint32_t first = 0; first < rows; first += BlitBatchRows) {
      const uint32_t count = rows - first < BlitBatchRows ? rows - first : BlitBatchRows;
      for (uint32_t r = 0; r < count; ++r)
        std::memcpy(batch + r * PlaneRowBytes, source + (first + r) * rowStep + p * PlaneRowBytes, PlaneRowBytes);
      VideoCopy(DrawPage + first * PlaneRowBytes, batch, count * PlaneRowBytes);
    }
  }
}

void PrepareNextAnimFrame() {
  if (animState.rejected || animState.frameCount == 0) return;
  uint32_t k = animState.frameIndex % animState.frameCount;
  uint32_t j = (animState.frameIndex + 1) % animState.frameCount;
  uint32_t target = (k & 1) ? 2 : 3;
  if (j < 2) return;
  if (j < 4) CopySlot(j - 2, target);
  DecodeAnimDelta(Slot(target), j - 1);
}

void ResetAnim() {
  animState = AnimState{};
  deltaFaultReported = 0;
}
