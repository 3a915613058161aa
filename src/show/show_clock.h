// SPDX-License-Identifier: GPL-3.0-or-later
// The show clock: the show's own IRQ 0 handler, and the keyboard handler
// that swallows every key.
#pragma once

#include <cstdint>

// Reload value of timer channel 0 while the show runs: about 71.03 ticks/s.
constexpr uint16_t ShowTickDivisor = 16799;
// PitUnits counted per tick: a tick is counted as 1/70 s.
constexpr uint32_t ShowTickUnits = 17046;

void ShowTimerIrq();
void KeyboardIrq();
void InstallShowTimer();
void RemoveShowTimer();
void InstallKeyboard();
void RemoveKeyboard();
