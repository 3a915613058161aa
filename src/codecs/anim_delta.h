// SPDX-License-Identifier: GPL-3.0-or-later
// The ANIM's byte-vertical deltas: where they are in the blob and what one
// does to a frame. Pure: a blob in, the frame given and a list of faults out.
#pragma once

#include <cstdint>

#include "codecs/blob.h"
#include "codecs/faults.h"

// The position of delta i's DLTA tag: the first tag behind byte 0, then each
// next one searched from 9 bytes behind the last. TagNotFound when there are
// fewer.
uint32_t FindAnimDelta(const Blob& blob, uint32_t i);
// The tags of deltas 0, 1, ... by that rule, at most capacity of them; how
// many were found.
uint32_t FindAnimDeltas(const Blob& blob, uint32_t* positions, uint32_t capacity);

// The frame's shape as the delta decoder needs it.
struct AnimGeometry {
  uint16_t width;
  uint16_t height;
  uint8_t planes;
};

enum AnimDeltaFault : uint8_t {
  AnimDeltaOffsetsPastEnd = 1,   // the plane offsets run past the blob's end
  AnimDeltaOutside,              // a: plane, b: its op list's offset, outside the delta
  AnimDeltaOpsPastEnd,           // a: plane
  AnimDeltaPastLastRow,          // a: plane, b: the last row
};

// Applies the delta whose DLTA tag is at tag to frame (interleaved plane
// rows, planes * width / 8 bytes a row), the only memory it writes; what is
// wrong goes into faults.
void DecodeAnimDeltaAt(const Blob& blob, uint32_t tag, const AnimGeometry& geometry, uint8_t* frame,
                       Faults& faults);
