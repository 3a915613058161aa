// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/show_status.h"

#include "codecs/anim.h"
#include "show/show_state.h"

// Copies the show's and the ANIM player's globals into a plain snapshot, and measures the active
// script by walking its records; neither changes the show.
ShowStatus CurrentShowStatus() {
  ShowStatus status;
  // scriptPos points past the entry being shown.
  const uint32_t pos = showState.scriptPos;
  // Position 5 gives entry 0; 0, before any activation, gives NoShowEntry.
  status.entry = pos >= sizeof(ShowEntry) ? pos / sizeof(ShowEntry) - 1 : NoShowEntry;
  status.control = showState.entryControl;
  status.entryFrames = showState.entryFrames;
  status.animFrame = animState.frameIndex;
  status.elapsed = showState.elapsedTime.load();
  status.entryEnd = showState.entryEnd;
  return status;
}

uint64_t ScriptMilliseconds(uint64_t* entries) {
  uint64_t total = 0;
  uint64_t count = 0;
  for (uint32_t offset = 0; offset < showState.activeScriptSize; offset += sizeof(ShowEntry)) {
    const uint32_t timing = ScriptTimingAt(offset);
    // In the built-in script this stops at offset 100, leaving the end mark uncounted.
    if (timing == ScriptEnd) break;
    // The upper half is the frame rate: 0x00110F62 adds 0x0F62, 3938 ms.
    total += timing & 0xFFFFu;
    ++count;
  }
  if (entries != nullptr) *entries = count;
  return total;
}
