// The palette shadow and the fades between black or white and it.
#pragma once

#include <cstdint>

// 256 colours as red, green, blue six-bit DAC values, in DAC order.
extern uint8_t PaletteShadow[768];

void FadeInStep();
void FillPalette(uint8_t value);
void FadeOut();
void LoadAnimPalette();
void ResetPalette();
