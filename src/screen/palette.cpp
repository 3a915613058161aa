// SPDX-License-Identifier: GPL-3.0-or-later
#include "screen/palette.h"
#include "platform/load_values.h"
#include "platform/ports.h"

#include "screen/video.h"

// Drives the VGA DAC from a six-bit palette copy that the fades only read, so the full colours
// survive a fade to black. Writing starts at DAC index 0 and streams bytes from there, as the DAC
// advances by itself. FadeStep and LoadAnimPalette leave the wait for the retrace to the caller.
uint8_t PaletteShadow[768] = {};

namespace {

const ResetAtLoad paletteAtLoad(ResetOrderPalette, PaletteShadow);

constexpr uint32_t PictureFadeSteps = 16;
constexpr uint32_t HiResFadeSteps = 64;

void StartDacWrite() { OutPortByte(DacWriteIndexPort, 0); }

}  // namespace

void FadeStep(FadeKind kind, uint32_t n) {
  switch (kind) {
    case FadeFromBlack16:
      if (n > PictureFadeSteps) return;
      StartDacWrite();
      for (uint8_t v : PaletteShadow) OutPortByte(DacDataPort, static_cast<uint8_t>((v * n) >> 4));
      return;
    case FadeFromWhite16:
      if (n > PictureFadeSteps) return;
      StartDacWrite();
      // Scales the distance from white: v = 20 at n = 4 gives 63 - (43 * 4 >> 4) = 53, and n = 16
      // gives v itself.
      for (uint8_t v : PaletteShadow) OutPortByte(DacDataPort, static_cast<uint8_t>(63 - (((63u - v) * n) >> 4)));
      return;
    case FadeFromBlack64:
      if (n > HiResFadeSteps) return;
      StartDacWrite();
      for (uint8_t v : PaletteShadow) OutPortByte(DacDataPort, static_cast<uint8_t>((v * n) >> 6));
      return;
    case FadeNone:
      return;
  }
}

void FillPalette(uint8_t value) {
  WaitRetrace();
  StartDacWrite();
  for (int i = 0; i < 768; ++i) OutPortByte(DacDataPort, value);
}

void FadeOut() {
  // The factor is k - 1, so the last pass writes black.
  for (uint32_t k = 64; k >= 1; --k) {
    WaitRetrace();
    StartDacWrite();
    for (uint8_t v : PaletteShadow) OutPortByte(DacDataPort, static_cast<uint8_t>((v * (k - 1)) >> 6));
  }
}

void LoadAnimPalette() {
  StartDacWrite();
  for (int i = 0; i < 48; ++i) OutPortByte(DacDataPort, PaletteShadow[i]);
}
