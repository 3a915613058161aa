// SPDX-License-Identifier: GPL-3.0-or-later
// Video BIOS, interrupt 10h.
//
// AH=00h   set mode AL (03h, 0Dh, 12h, 13h; bit 7 set keeps video memory):
//          loads the mode's default attribute registers and DAC table,
//          start address 0, map mask 0Fh, chain-4 in mode 13h
// AX=1000h attribute register BL <- BH
// AH=0Eh   teletype AL (page BH): CR returns the carriage, LF starts a new
//          line, so the host sees one '\n' a line; BEL only beeps
// Anything else: carry set, nothing done.
#include "platform/machine_internal.h"

namespace machine {

uint8_t biosVideoMode = 0x03;

namespace {

constexpr uint8_t EgaAttributes[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                       0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The VGA BIOS's 256-colour table: 16 EGA colours, 16 greys, then nine
// groups of 24 hues (three intensities, each at high, moderate and low
// saturation), then 8 blacks.
constexpr uint8_t EgaColours[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
constexpr uint8_t Greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                               0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
constexpr uint8_t HueLevels[9][5] = {
    {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
    {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
    {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
// Blue, round through magenta, red, yellow, green and cyan back to blue:
// the level (0-4) of red, green and blue for each of the 24 hues.
constexpr uint8_t HueSteps[24][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};

void LoadDefault256() {
  uint8_t* d = dac.values;
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) d[i * 3 + c] = EgaColours[i][c];
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) d[(16 + i) * 3 + c] = Greys[i];
  for (int group = 0; group < 9; ++group)
    for (int hue = 0; hue < 24; ++hue)
      for (int c = 0; c < 3; ++c) d[(32 + group * 24 + hue) * 3 + c] = HueLevels[group][HueSteps[hue][c]];
  for (int i = 248 * 3; i < 768; ++i) d[i] = 0;
}

// The 64-entry EGA table: bits 0-2 blue, green, red at 2/3, bits 3-5 at 1/3.
void LoadDefault64() {
  for (int i = 0; i < 64; ++i) {
    dac.values[i * 3 + 0] = static_cast<uint8_t>(((i >> 2) & 1) * 0x2A + ((i >> 5) & 1) * 0x15);
    dac.values[i * 3 + 1] = static_cast<uint8_t>(((i >> 1) & 1) * 0x2A + ((i >> 4) & 1) * 0x15);
    dac.values[i * 3 + 2] = static_cast<uint8_t>((i & 1) * 0x2A + ((i >> 3) & 1) * 0x15);
  }
}

void SetMode(uint8_t requested) {
  uint8_t mode = requested & 0x7F;
  if (mode != 0x03 && mode != 0x0D && mode != 0x12 && mode != 0x13) {
    realModeRegisters.flags |= CarryFlag;
    return;
  }
  biosVideoMode = mode;
  conventional[BiosDataArea + 0x49] = mode;
  SetDisplayTiming(mode);
  if (!(requested & 0x80)) ClearVideoMemory();
  sequencer.regs[2] = 0x0F;
  sequencer.regs[4] = mode == 0x13 ? 0x0E : (mode == 0x03 ? 0x02 : 0x06);
  crtc.regs[0x0C] = 0;
  crtc.regs[0x0D] = 0;
  if (mode == 0x13) {
    for (int i = 0; i < 16; ++i) dac.attribute[i] = static_cast<uint8_t>(i);
    dac.attribute[0x10] = 0x41;
    LoadDefault256();
  } else {
    for (int i = 0; i < 16; ++i) dac.attribute[i] = EgaAttributes[i];
    dac.attribute[0x10] = mode == 0x03 ? 0x0C : 0x01;
    LoadDefault64();
  }
  dac.attribute[0x12] = 0x0F;
  dac.attribute[0x14] = 0x00;
}

void TeletypeOut(uint8_t ch) {
  switch (ch) {
    case '\r': break;
    case 0x07: break;
    case '\n': CurrentHost()->Teletype('\n'); break;
    default: CurrentHost()->Teletype(static_cast<char>(ch)); break;
  }
}

}  // namespace

void VideoBiosCall() {
  uint16_t ax = static_cast<uint16_t>(realModeRegisters.eax);
  uint8_t ah = static_cast<uint8_t>(ax >> 8);
  uint8_t al = static_cast<uint8_t>(ax);
  uint8_t bl = static_cast<uint8_t>(realModeRegisters.ebx);
  uint8_t bh = static_cast<uint8_t>(realModeRegisters.ebx >> 8);
  if (ah == 0x00) pictureChanged = true;
  if (ax == 0x1000) coloursChanged = true;
  if (ah == 0x00) {
    SetMode(al);
  } else if (ax == 0x1000 && bl <= 0x14) {
    dac.attribute[bl] = bl < 16 ? static_cast<uint8_t>(bh & 0x3F) : bh;
  } else if (ah == 0x0E) {
    TeletypeOut(al);
  } else {
    realModeRegisters.flags |= CarryFlag;
  }
}

// More than values: power-on sets mode 03h through the devices, as the BIOS
// does.
void ResetVideoBios() {
  biosVideoMode = 0x03;
  SetMode(0x03);
}
const ResetAtLoad videoBiosAtLoad(ResetOrderVideoBios, ResetVideoBios);

uint8_t VideoMode() { return biosVideoMode; }

}  // namespace machine
