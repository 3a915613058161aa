#include "screen/video.h"

#include "codecs/anim.h"
#include "screen/palette.h"
#include "show/show_state.h"

uint8_t currentVideoMode = 0;
VideoPtr ScreenWindow{};
VideoPtr DrawPage{};

namespace {

constexpr uint16_t SequencerIndexPort = 0x3C4;
constexpr uint16_t SequencerDataPort = 0x3C5;
constexpr uint8_t SequencerMapMask = 0x02;
constexpr uint16_t DacWriteIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;
constexpr uint16_t CrtIndexPort = 0x3D4;
constexpr uint16_t CrtDataPort = 0x3D5;
constexpr uint8_t CrtStartHigh = 0x0C;
constexpr uint8_t CrtStartLow = 0x0D;
constexpr uint16_t InputStatusPort = 0x3DA;
constexpr uint8_t VerticalRetraceBit = 0x08;

constexpr uint8_t VideoInterrupt = 0x10;
constexpr uint32_t ScreenWindowSize = 0x10000;
constexpr uint32_t SecondPage = 0x8000;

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

void DisplayFrameStep() {
  ++showState.entryFrames;
  uint16_t start = 0x0000;
  uint8_t mode = showState.showMode;
  if (mode == ModeAnim || mode == ModeAnimStill) {
    if (animState.frameIndex & 1) {
      start = SecondPage;
      DrawPage = ScreenWindow;
    } else {
      DrawPage = ScreenWindow + SecondPage;
    }
  }
  OutPortByte(CrtIndexPort, CrtStartHigh);
  OutPortByte(CrtDataPort, static_cast<uint8_t>(start >> 8));
  OutPortByte(CrtIndexPort, CrtStartLow);
  OutPortByte(CrtDataPort, static_cast<uint8_t>(start & 0xFF));
  WaitRetrace();
  FadeInStep();
}

void WaitRetrace() {
  while (InPortByte(InputStatusPort) & VerticalRetraceBit) {
  }
  while (!(InPortByte(InputStatusPort) & VerticalRetraceBit)) {
  }
}

void ResetVideo() {
  currentVideoMode = 0;
  ScreenWindow = VideoPtr{};
  DrawPage = VideoPtr{};
}
