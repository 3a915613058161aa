// SPDX-License-Identifier: GPL-3.0-or-later
// One DLTA application on its own. Input: planes (1-4), height (16-bit
// big-endian, cut to what fits a 40,960-byte slot), the delta index, the slot
// (0-3), then the blob.
#include <cstddef>
#include <cstdint>

#include "codecs/anim.h"
#include "harness.h"
#include "pack/data_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  harness::PowerOn();
  const uint8_t planes = static_cast<uint8_t>(data[0] % 4 + 1);
  uint32_t height = (uint32_t{data[1]} << 8 | data[2]) % 1025;
  const uint32_t maxHeight = 40960 / (40u * planes);
  if (height == 0) height = 1;
  if (height > maxHeight) height = maxHeight;
  animState.width = 320;
  animState.planes = planes;
  animState.height = static_cast<uint16_t>(height);
  animState.frameSize = 40u * planes * height;
  const uint32_t delta = data[3];
  const uint32_t slot = data[4] % 4;
  harness::LoadBlob(data + 5, size - 5);
  uint8_t* frame = FrameStore + slot * animState.frameSize;
  harness::Poison(FrameStore, frame - FrameStore);
  harness::Poison(frame + animState.frameSize, FrameStore + FrameStoreSize - (frame + animState.frameSize));
  DecodeAnimDelta(frame, delta);
  harness::EndInput();
  return 0;
}
