// SPDX-License-Identifier: GPL-3.0-or-later
// The palette shadow and the fades between black or white and it.
#pragma once

#include <cstdint>

// 256 colours as red, green, blue six-bit DAC values, in DAC order.
extern uint8_t PaletteShadow[768];

// How one display step brings the DAC towards PaletteShadow.
enum FadeKind : uint8_t {
  FadeNone = 0,
  FadeFromBlack16,  // 16 steps up from black
  FadeFromWhite16,  // 16 steps down from white
  FadeFromBlack64,  // 64 steps up from black
};

// Step n of the fade (1 is the first); nothing past its last step.
void FadeStep(FadeKind kind, uint32_t n);
void FillPalette(uint8_t value);
void FadeOut();
void LoadAnimPalette();
