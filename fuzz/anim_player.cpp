// SPDX-License-Identifier: GPL-3.0-or-later
// An ANIM blob through StartAnim and the main loop's frame steps. The first
// input byte is the entry's control: bit 0 sets the StopBit.
#include <cstddef>
#include <cstdint>

#include "codecs/anim.h"
#include "harness.h"
#include "pack/data_pack.h"
#include "screen/video.h"
#include "show/show.h"
#include "show/show_state.h"

namespace {

constexpr int FrameSteps = 300;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  harness::PowerOn();
  harness::LoadBlob(data + 1, size - 1);
  showState.showMode = ModeAnim;
  showState.entryControl = static_cast<uint8_t>(ModeAnim | ((data[0] & 1) ? StopBit : 0));
  StartAnim();
  if (!animState.rejected) {
    // The four slots are all of the FrameStore the player may use.
    uint64_t used = uint64_t{4} * animState.frameSize;
    if (used > FrameStoreSize) __builtin_trap();
    harness::Poison(FrameStore + used, FrameStoreSize - used);
  }
  // Deltas write where their ops say, whatever the slot holds: after two
  // rounds of the ring the steps repeat what was already done.
  uint32_t steps = FrameSteps;
  if (!animState.rejected && animState.frameCount < FrameSteps / 2) steps = 2 * animState.frameCount + 4;
  for (uint32_t i = 0; i < steps; ++i) {
    showState.frameDue = 1;
    DisplayFrameStep();
    AnimFrameStep();
  }
  harness::EndInput();
  return 0;
}
