// SPDX-License-Identifier: GPL-3.0-or-later
// The IFF ANIM: its parser and its player, which applies the deltas of
// codecs/anim_delta.h.
#pragma once

#include <cstdint>

#include "codecs/anim_delta.h"
#include "codecs/blob.h"
#include "codecs/faults.h"

// ---------------------------------------------------------------------------
// The pure part: the first frame's geometry, palette and BODY, the deltas
// (codecs/anim_delta.h), and what is wrong with them. No state; the decoders
// write only the destination they are given.

enum AnimFault : uint8_t {
  AnimNoForm = 1,        // no FORM of a first frame behind byte 0
  AnimHeaderCut,         // its bitmap header is cut short
  AnimBadWidth,          // a: the width
  AnimBadPlanes,         // a: the planes
  AnimNoHeight,          // height 0 (played, but nothing to see)
  AnimFrameTooLarge,     // a: the frame size, b: a slot's size
  AnimNoCmap,
  AnimNoBody,
  AnimBodyLong,          // the BODY unpacks past the frame: cut there (a: the frame size)
  AnimBodyShort,         // a: bytes the BODY unpacks to, b: the frame size
  AnimTooFewDeltas,      // a: the DLTA tags in the FORM (at least 2 are needed)
};

struct AnimLayout {
  uint32_t form = TagNotFound;   // the first frame's FORM
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t planes = 0;
  uint32_t frameSize = 0;        // planes * width / 8 * height
  uint32_t palette = 0;          // first palette byte and how many are used
  uint32_t paletteBytes = 0;
  bool hasPalette = false;
  uint32_t body = TagNotFound;   // first byte of the first frame's stream
  uint32_t bodyEnd = 0;          // its stated end, bounded by the blob
  uint32_t unpacked = 0;         // bytes it gives, up to the frame size
  uint32_t deltaTags = 0;        // DLTA tags inside the FORM
  uint32_t frameCount = 0;       // frames of the loop: deltaTags - 1
  bool playable = false;         // the first frame can be played
  Faults faults;
};

// The ANIM in blob as the player takes it. Faults that stop the first frame
// come first, in the order the player meets them.
bool ParseAnim(const Blob& blob, AnimLayout& out);
// DLTA tags at offsets 1 to the FORM's stated end.
uint32_t CountAnimDeltas(const Blob& blob);

// ---------------------------------------------------------------------------
// The player.

struct AnimState {
  uint16_t width;
  uint16_t height;
  uint8_t planes;
  uint32_t frameSize;
  uint32_t frameCount;
  uint32_t frameIndex;
  // The animation could not be played safely: nothing is drawn, no frame
  // steps are taken, the entry shows the cleared screen for its time.
  uint8_t rejected;
};

extern AnimState animState;

void StartAnim();
// False when the first frame cannot be played (missing chunks, bad size).
bool DecodeAnimFirstFrame(const Blob& blob);
void CountAnimFrames();
void BlitAnimFrame();
void PrepareNextAnimFrame();
// Applies delta i of the blob now in BlobBuffer to frame.
void DecodeAnimDelta(uint8_t* frame, uint32_t i);
// The player's table of the current blob's deltas, made at the entry's
// start (the blob does not change while an ANIM plays), and forgotten.
void FindPlayedAnimDeltas();
void ForgetPlayedAnimDeltas();
void ResetAnim();
