// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstring>

#include "codecs/anim.h"
#include "codecs/blob.h"
#include "codecs/fli.h"
#include "codecs/picture.h"
#include "pack/data_pack.h"
#include "screen/palette.h"
#include "screen/video.h"
#include "show/show.h"
#include "show/show_state.h"

namespace {

// Moves the show on to its next script entry. It resets the per-entry state, reads timing and
// control, steps scriptPos past them, then hands the entry's blob to the decoder that fits. The
// main loop ends the show on true, which a stopping fade or a pack fault returns.
constexpr uint32_t MillisecondsPerSecond = 1000;
constexpr uint8_t PrefillBlack = 0;
constexpr uint8_t PrefillWhite = 63;

bool IsAnimBlob(const Blob& blob) {
  return blob.Has(8, 4) && std::memcmp(blob.data + 8, "ANIM", 4) == 0;
}

}  // namespace

bool StartNextEntry() {
  showState.entryFrames = 0;
  showState.frameDue = 1;
  showState.needNextEntry = 0;

  uint32_t timing = ScriptTimingAt(showState.scriptPos);
  uint8_t control = ScriptControlAt(showState.scriptPos);
  showState.scriptPos += 5;

  // Low half milliseconds, high half rate: 0x000A07D0 is 2000 ms at rate 10.
  uint32_t duration = timing & 0xFFFF;
  uint32_t units = static_cast<uint32_t>(uint64_t{duration} * PitUnitsPerSecond / MillisecondsPerSecond);
  // Added to the planned end, not to the elapsed time, so one late entry does not delay the later
  // ones.
  showState.scheduledEnd += units;
  showState.entryEnd = showState.scheduledEnd;

  uint8_t mode = control & ShowModeMask;
  showState.showMode = mode;
  showState.entryControl = control;
  showState.frameTime = 0;

  uint32_t rate = timing >> 16;
  // Rate 0 keeps the earlier period and avoids a division by zero.
  if (rate != 0) showState.framePeriod = PitUnitsPerSecond / rate;
  showState.entryRate = rate;

  if (mode == ModeFade && (control & StopBit)) {
    FadeOut();
    return true;
  }

  // The main loop may have read this blob ahead; the check below also catches a fault from that
  // read.
  if (!showState.blobReady) ReadNextBlob();
  showState.blobReady = 0;
  if (packFault != PackFaultNone) {
    showState.stoppedOnPackFault = 1;
    return true;
  }

  switch (mode) {
    case ModeFli:
      StartFli();
      return false;
    case ModeFade:
      FadeOut();
      SetVideoMode(0x12);
      ShowPicture640(CurrentBlob());
      showState.entryFrames = 0;
      return false;
    default:
      break;
  }
  Blob blob = CurrentBlob();
  if (IsAnimBlob(blob)) {
    StartAnim();
    return false;
  }
  SetVideoMode(0x13);
  // The same colour FadeInStep starts from, so the fade begins without a jump.
  if (showState.entryRate != CutRate) FillPalette(OnFirstEntry() ? PrefillBlack : PrefillWhite);
  ShowPicture320(blob);
  // The fade-in and the read-ahead count from the picture being on screen.
  showState.entryFrames = 0;
  return false;
}
