// SPDX-License-Identifier: GPL-3.0-or-later
// The display step of the main loop: the script decides which page is shown
// and how the entry's palette comes in.
#include "codecs/anim.h"
#include "screen/palette.h"
#include "screen/video.h"
#include "show/show.h"
#include "show/show_state.h"

bool OnFirstEntry() { return showState.scriptPos <= FirstEntryScriptPos; }

void DisplayFrameStep() {
  ++showState.entryFrames;
  uint16_t start = 0x0000;
  uint8_t mode = showState.showMode;
  if (mode == ModeAnim || mode == ModeAnimStill) {
    // The frame drawn last is shown; the next one is drawn on the other page.
    if (animState.frameIndex & 1) {
      start = SecondPageOffset;
      DrawPage = ScreenWindow;
    } else {
      DrawPage = ScreenWindow + SecondPageOffset;
    }
  }
  SetDisplayStart(start);
  WaitRetrace();
  FadeInStep();
}

void FadeInStep() {
  FadeKind kind = FadeNone;
  const uint8_t mode = showState.showMode;
  if (mode == ModePicture && showState.entryRate != CutRate) {
    // The first picture comes up from black, every later one down from white.
    kind = OnFirstEntry() ? FadeFromBlack16 : FadeFromWhite16;
  } else if (mode == ModeFade) {
    kind = FadeFromBlack64;
  }
  FadeStep(kind, showState.entryFrames);
}
