// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/anim.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codecs/formats.h"
#include "codecs/picture.h"
#include "pack/data_pack.h"
#include "platform/load_values.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "screen/palette.h"
#include "screen/video.h"

AnimState animState;
const ResetAtLoad animAtLoad(ResetOrderAnim, ResetAnim);

namespace {

constexpr uint8_t AnimVideoMode = 0x0D;

// The copy to the screen moves 40 bytes per plane row, and four frames must
// fit into the FrameStore.
constexpr uint32_t PlaneRowBytes = AnimWidth / 8;
constexpr uint32_t VideoWindowSize = 0x10000;
// A plane's rows reach the window in batches gathered on the stack: every
// VideoCopy is a platform call with a cost of its own, so a 200-row frame
// goes as two copies a plane, and a batch stays at 4,000 bytes.
constexpr uint32_t BlitBatchRows = 100;
static_assert(MaxAnimFrameSize * AnimSlotCount == FrameStoreSize);

// Slots lie frameSize apart, so animState.frameSize must be set before a slot other than 0 is
// addressed.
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

// The text is cut at 159 characters and handed on as an argument, so a percent sign in it is not
// read as a format again.
void VReport(const char* prefix, const char* format, va_list args) {
  char text[160];
  std::vsnprintf(text, sizeof text, format, args);
  ReportBlobFault("ANIM", "%s%s", prefix, text);
}

// Bad data met in the ANIM being played, named in a diagnostic with the pack
// record it came from; the show plays on. This one: a rejection or a cut
// first frame.
__attribute__((format(printf, 1, 2))) void ReportAnimFault(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VReport("", format, args);
  va_end(args);
}

// The first faulty delta of the animation; later ones are not named again.
__attribute__((format(printf, 2, 3))) void ReportAnimDeltaFault(uint32_t delta, const char* format, ...) {
  if (deltaFaultReported) return;
  deltaFaultReported = 1;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "delta %u: ", unsigned{delta});
  va_list args;
  va_start(args, format);
  VReport(prefix, format, args);
  va_end(args);
}

// The DLTA tags of the ANIM being played, found once at its start: every
// frame step would otherwise search the blob from its start again. 4,096
// (16 KiB) is more than a BlobBuffer holds of the smallest frames the ANIM
// writer makes (a FORM of an ANHD and a DLTA of unchanged planes, 132 bytes:
// about 3,860 of them); the show's longest animation has 105 deltas. Only a
// hostile blob holds more, and past a full table the search carries on from
// its last tag: the size bounds the time saved, never what is played.
constexpr uint32_t DeltaTableCapacity = 4096;
uint32_t deltaTable[DeltaTableCapacity];
uint32_t deltaTableCount = 0;
// The blob the table was made for.
const uint8_t* deltaTableData = nullptr;
uint32_t deltaTableLength = 0;

// Delta i's tag: from the table while it holds it, else by the search.
uint32_t DeltaTag(const Blob& blob, uint32_t i) {
  const bool ours = blob.data == deltaTableData && blob.length == deltaTableLength;
  if (ours && i < deltaTableCount) return deltaTable[i];
  // Past a full table the search goes on from its last tag, by the same rule.
  if (ours && deltaTableCount == DeltaTableCapacity) {
    uint32_t tag = deltaTable[DeltaTableCapacity - 1];
    for (uint32_t k = DeltaTableCapacity - 1; k < i && tag != TagNotFound; ++k) tag = FindTag(blob, tag + 9, "DLTA");
    return tag;
  }
  if (ours) return TagNotFound;
  return FindAnimDelta(blob, i);
}

}  // namespace

void FindPlayedAnimDeltas() {
  const Blob blob = CurrentBlob();
  deltaTableCount = FindAnimDeltas(blob, deltaTable, DeltaTableCapacity);
  deltaTableData = blob.data;
  deltaTableLength = blob.length;
}

void ForgetPlayedAnimDeltas() {
  deltaTableCount = 0;
  deltaTableData = nullptr;
  deltaTableLength = 0;
}

void DecodeAnimDelta(uint8_t* frame, uint32_t i) {
  Blob blob = CurrentBlob();
  const uint32_t tag = DeltaTag(blob, i);
  // Too few DLTA tags: the frame stays as it is.
  if (tag == TagNotFound) {
    ReportAnimDeltaFault(i, "no such DLTA chunk: the frame is left as it is");
    return;
  }
  Faults faults;
  DecodeAnimDeltaAt(blob, tag, AnimGeometry{animState.width, animState.height, animState.planes}, frame, faults);
  for (uint32_t k = 0; k < faults.count; ++k) {
    const Fault& f = faults.items[k];
    switch (f.code) {
      case AnimDeltaOffsetsPastEnd: ReportAnimDeltaFault(i, "the plane offsets run past the blob's end"); break;
      case AnimDeltaOutside:
        ReportAnimDeltaFault(i, "plane %u's op list at %u lies outside the delta: the plane is left as it is",
                             unsigned{f.a}, unsigned{f.b});
        break;
      case AnimDeltaOpsPastEnd:
        ReportAnimDeltaFault(i, "plane %u's ops run past the blob's end: cut there", unsigned{f.a});
        break;
      case AnimDeltaPastLastRow:
        ReportAnimDeltaFault(i, "plane %u has ops past the last row %u: stopped there", unsigned{f.a}, unsigned{f.b});
        break;
      default: break;
    }
  }
}

void StartAnim() {
  SetVideoMode(AnimVideoMode);
  // A BODY that unpacks to less than a frame leaves the rest as cleared here, instead of showing
  // an earlier animation's bytes.
  std::memset(FrameStore, 0, FrameStoreSize);
  animState.rejected = 0;
  animState.frameIndex = 0;
  deltaFaultReported = 0;
  // The table is matched by the blob's address and length alone, which a new blob in the same
  // buffer can share.
  ForgetPlayedAnimDeltas();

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
    FindPlayedAnimDeltas();
    CopySlot(0, 1);
    DecodeAnimDelta(Slot(1), 0);
    CopySlot(0, 2);
    CopySlot(1, 3);
  }
  // Outside the check above, so a rejected ANIM gets here too, and after DecodeAnimFirstFrame,
  // which fills the palette shadow.
  LoadAnimPalette();
  animState.frameIndex = 0;
}

bool ParseAnim(const Blob& blob, AnimLayout& out) {
  out = AnimLayout{};
  // Counted first, so deltaTags and frameCount are filled in even when a fault ends the parse
  // early.
  out.deltaTags = CountAnimDeltas(blob);
  out.frameCount = out.deltaTags > 0 ? out.deltaTags - 1 : 0;
  out.form = FindTag(blob, 1, "FORM");
  if (out.form == TagNotFound) {
    out.faults.Add(AnimNoForm);
    return false;
  }
  // Blob reads past the end give 0, so without this check a cut header would pass for one with
  // zero sizes.
  if (!blob.Has(out.form, AnimFirstFrameHeaderBytes)) {
    out.faults.Add(AnimHeaderCut);
    return false;
  }
  out.planes = blob.Byte(out.form + 28);
  out.height = blob.Be16(out.form + 22);
  out.width = blob.Be16(out.form + 20);
  // Four planes of 320 x 200 give 4 * 40 * 200 = 32,000 bytes. The product can wrap only for
  // widths that the next check refuses.
  out.frameSize = uint32_t{out.planes} * (out.width / 8u) * out.height;
  // The size checks all run before the return, so each fault is recorded; a height of 0 is
  // recorded but does not stop the frame.
  bool sizeOk = true;
  if (out.width != AnimWidth) {
    out.faults.Add(AnimBadWidth, out.width);
    sizeOk = false;
  }
  if (out.planes == 0 || out.planes > MaxAnimPlanes) {
    out.faults.Add(AnimBadPlanes, out.planes);
    sizeOk = false;
  }
  if (out.height == 0) out.faults.Add(AnimNoHeight);
  if (out.frameSize > MaxAnimFrameSize) {
    out.faults.Add(AnimFrameTooLarge, out.frameSize, MaxAnimFrameSize);
    sizeOk = false;
  }
  if (!sizeOk) return false;

  uint32_t behindPalette = 0;
  out.hasPalette = FindPalette(blob, out.form + 1, out.palette, out.paletteBytes, behindPalette);
  if (!out.hasPalette) {
    out.faults.Add(AnimNoCmap);
    return false;
  }
  // Searched from behind the palette on: a BODY that lies only in front of the CMAP is not found.
  const uint32_t body = FindTag(blob, behindPalette, "BODY");
  if (body == TagNotFound) {
    out.faults.Add(AnimNoBody);
    return false;
  }
  out.body = body + 8;
  const uint32_t bodyLength = blob.Be32(body + 4);
  out.bodyEnd = blob.Has(out.body, bodyLength) ? out.body + bodyLength : blob.length;
  // A BODY that unpacks past the frame is cut at frameSize.
  uint32_t source = out.body;
  bool cut = false;
  ByteRun run;
  // A dry run of the loop in DecodeAnimFirstFrame: it counts the bytes without storing them.
  while (source < out.bodyEnd && out.unpacked < out.frameSize && UnpackRun(blob, source, run)) {
    uint32_t count = run.count;
    if (count > out.frameSize - out.unpacked) {
      count = out.frameSize - out.unpacked;
      cut = true;
    }
    out.unpacked += count;
  }
  // A BODY that fills the frame exactly but has bytes left before its end counts as too long as
  // well.
  if (cut || (out.unpacked == out.frameSize && source < out.bodyEnd)) out.faults.Add(AnimBodyLong, out.frameSize);
  if (out.unpacked < out.frameSize) out.faults.Add(AnimBodyShort, out.unpacked, out.frameSize);
  out.playable = true;
  // Not a reason to return false: the first frame itself is sound, and StartAnim rejects the
  // animation by its frameCount of 0.
  if (out.deltaTags < 2) out.faults.Add(AnimTooFewDeltas, out.deltaTags);
  return true;
}

uint32_t CountAnimDeltas(const Blob& blob) {
  // The length at byte 4 is used as an offset from the blob's start. In a blob of fewer than 8
  // bytes it reads as 0, and no delta is counted.
  const uint32_t formEnd = blob.Be32(4);
  uint32_t count = 0;
  for (uint32_t t = FindTag(blob, 1, "DLTA"); t != TagNotFound && t < formEnd; t = FindTag(blob, t + 1, "DLTA"))
    ++count;
  return count;
}

bool DecodeAnimFirstFrame(const Blob& blob) {
  AnimLayout layout;
  const bool playable = ParseAnim(blob, layout);
  animState.width = layout.width;
  animState.height = layout.height;
  animState.planes = layout.planes;
  animState.frameSize = layout.frameSize;

  // A palette found is loaded also when no BODY follows: the cleared screen
  // of a rejected ANIM shows its colour 0.
  if (layout.hasPalette) ReadPalette(blob, layout.palette, layout.paletteBytes, PaletteShadow);
  const char* notPlayed = ": not played, the entry shows a cleared screen";
  if (!playable) {
    // The first fault that stops the frame is the one named.
    for (uint32_t i = 0; i < layout.faults.count; ++i) {
      const Fault& f = layout.faults.items[i];
      switch (f.code) {
        case AnimNoForm: ReportAnimFault("no FORM of a first frame%s", notPlayed); return false;
        case AnimHeaderCut: ReportAnimFault("the first frame's header is cut short%s", notPlayed); return false;
        case AnimBadWidth: ReportAnimFault("width %u, not 320%s", unsigned{f.a}, notPlayed); return false;
        case AnimBadPlanes: ReportAnimFault("%u bit planes, not 1 to 4%s", unsigned{f.a}, notPlayed); return false;
        case AnimFrameTooLarge:
          ReportAnimFault("frames of %u bytes, more than the %u of a slot%s", unsigned{f.a}, unsigned{f.b}, notPlayed);
          return false;
        case AnimNoCmap: ReportAnimFault("no CMAP%s", notPlayed); return false;
        case AnimNoBody: ReportAnimFault("no BODY behind the CMAP%s", notPlayed); return false;
        default: break;
      }
    }
    return false;
  }

  uint8_t* frame = Slot(0);
  uint32_t source = layout.body;
  uint32_t written = 0;
  ByteRun run;
  while (source < layout.bodyEnd && written < layout.frameSize && UnpackRun(blob, source, run)) {
    const uint32_t count = run.count < layout.frameSize - written ? run.count : layout.frameSize - written;
    if (run.repeat)
      std::memset(frame + written, run.value, count);
    else
      std::memcpy(frame + written, run.literal, count);
    written += count;
  }
  if (layout.faults.Find(AnimBodyLong))
    ReportAnimFault("the first frame's BODY holds more than its %u bytes: cut there", unsigned{layout.frameSize});
  return true;
}

void CountAnimFrames() {
  const uint32_t count = CountAnimDeltas(CurrentBlob());
  // Five DLTA tags give frames 0 to 3; frame 3 is made with delta 2, and deltas 3 and 4 are not
  // applied.
  animState.frameCount = count > 0 ? count - 1 : 0;
}

void BlitAnimFrame() {
  if (animState.rejected || animState.frameCount == 0) return;
  const uint8_t* source = Slot(SlotOfFrame(animState.frameIndex % animState.frameCount));
  // A frame row holds that row of each plane in turn: with four planes the step is 160, and row 5
  // of plane 2 starts at 5 * 160 + 2 * 40 = 880.
  const uint32_t rowStep = uint32_t{animState.planes} * PlaneRowBytes;
  // Rows that would lie past the 64 KiB window are not drawn.
  uint32_t rows = animState.height;
  uint32_t room = DrawPage.offset < VideoWindowSize ? (VideoWindowSize - DrawPage.offset) / PlaneRowBytes : 0;
  if (rows > room) rows = room;

  // The index is selected once, and the loop then writes only the mask, 1, 2, 4 and 8 for four
  // planes. The mask is not restored afterwards.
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

// Frame j is frame j - 2 changed by delta j - 1, and the slot written is not the one being shown.
// In a loop of six with frameIndex 3, slot 3 is shown and slot 2 still holds frame 2; delta 3
// turns it into frame 4. Skipping a step would leave a later frame with the wrong base.
void PrepareNextAnimFrame() {
  if (animState.rejected || animState.frameCount == 0) return;
  uint32_t k = animState.frameIndex % animState.frameCount;
  uint32_t j = (animState.frameIndex + 1) % animState.frameCount;
  uint32_t target = (k & 1) ? 2 : 3;
  // Frames 0 and 1 stay untouched in their slots, so the wrap to the loop's start needs no
  // decoding.
  if (j < 2) return;
  // After a loop, slots 2 and 3 hold its last frames, so frames 2 and 3 start from fresh copies of
  // frames 0 and 1.
  if (j < 4) CopySlot(j - 2, target);
  DecodeAnimDelta(Slot(target), j - 1);
}

void ResetAnim() {
  // A frameCount of 0 makes BlitAnimFrame and PrepareNextAnimFrame return at once until the next
  // StartAnim.
  animState = AnimState{};
  deltaFaultReported = 0;
  ForgetPlayedAnimDeltas();
}
