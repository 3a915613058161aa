#include "screen/palette.h"

#include "screen/video.h"
#include "show/show_state.h"

uint8_t PaletteShadow[768] = {};

namespace {

constexpr uint16_t DacWriteIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;
constexpr uint32_t PictureFadeSteps = 16;
constexpr uint32_t HiResFadeSteps = 64;
constexpr uint32_t CutRate = 11;
// scriptPos already points past the entry being shown.
constexpr uint32_t FirstEntryScriptPos = 5;

void StartDacWrite() { OutPortByte(DacWriteIndexPort, 0); }

}  // namespace

void FadeInStep() {
  uint32_t n = showState.entryFrames;
  uint8_t mode = showState.showMode;
  if (mode == ModePicture && showState.entryRate != CutRate && n <= PictureFadeSteps) {
    StartDacWrite();
    if (showState.scriptPos <= FirstEntryScriptPos) {
      for (uint8_t v : PaletteShadow) OutPortByte(DacDataPort, static_cast<uint8_t>((v * n) >> 4));
    } else {
      for (uint8_t v : PaletteShadow)
        OutPortByte(DacDataPort, static_cast<uint8_t>(63 - (((63u - v) * n) >> 4)));
    }
  } else if (mode == ModeFade && n <= HiResFadeSteps) {
    StartDacWrite();
    for (uint8_t v : PaletteShadow) OutPortByte(DacDataPort, static_cast<uint8_t>((v * n) >> 6));
  }
}

void FillPalette(uint8_t value) {
  WaitRetrace();
  StartDacWrite();
  for (int i = 0; i < 768; ++i) OutPortByte(DacDataPort, value);
}

void FadeOut() {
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

void ResetPalette() {
  for (uint8_t& v : PaletteShadow) v = 0;
}
