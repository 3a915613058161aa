// SPDX-License-Identifier: GPL-3.0-or-later
#include "screen/video.h"
#include "platform/load_values.h"
#include "platform/ports.h"

#define VIDEO_GLOBALS(X)                  \
  X(uint8_t, currentVideoMode, 0)         \
  X(VideoPtr, ScreenWindow, VideoPtr{})   \
  X(VideoPtr, DrawPage, VideoPtr{})

VIDEO_GLOBALS(DEFINE_AT_LOAD)

namespace {

void ResetVideo() { VIDEO_GLOBALS(RESTORE_AT_LOAD) }
const ResetAtLoad videoAtLoad(ResetOrderVideo, ResetVideo);

constexpr uint8_t VideoInterrupt = 0x10;
constexpr uint32_t ScreenWindowSize = 0x10000;

}  // namespace

void SetVideoMode(uint8_t mode) {
  if (mode != currentVideoMode) {
    currentVideoMode = mode;
    SetAx(mode);  // AH = 00h set mode; bit 7 clear: the BIOS clears the screen
    RealModeCall(VideoInterrupt);
    // Mode 13h keeps the BIOS's own clear and its default DAC.
    if (mode == 0x13) return;
    // Identity attribute registers, so that pixel value i selects DAC entry i.
    for (uint16_t i = 0; i < 16; ++i) {
      SetAx(0x1000);
      SetBx(static_cast<uint16_t>(i << 8 | i));
      RealModeCall(VideoInterrupt);
    }
    OutPortByte(DacWriteIndexPort, 0);
    for (int i = 0; i < 768; ++i) OutPortByte(DacDataPort, 0);
  }
  OutPortByte(SequencerIndexPort, SequencerMapMask);
  OutPortByte(SequencerDataPort, 0x0F);
  for (uint32_t at = 0; at < ScreenWindowSize; at += 4) VideoStoreDword(ScreenWindow + at, 0);
}

void SetDisplayStart(uint16_t start) {
  OutPortByte(CrtIndexPort, CrtStartHigh);
  OutPortByte(CrtDataPort, static_cast<uint8_t>(start >> 8));
  OutPortByte(CrtIndexPort, CrtStartLow);
  OutPortByte(CrtDataPort, static_cast<uint8_t>(start & 0xFF));
}

void WaitRetrace() {
  while (InPortByte(InputStatusPort) & VerticalRetraceBit) {
  }
  while (!(InPortByte(InputStatusPort) & VerticalRetraceBit)) {
  }
}
