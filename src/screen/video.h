// SPDX-License-Identifier: GPL-3.0-or-later
// Video modes, page flipping on mode 0Dh and the retrace that paces the show.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// BIOS number of the mode the display is in, as the show recorded it.
extern uint8_t currentVideoMode;
// The program's address of the VGA window at physical 0xA0000.
extern VideoPtr ScreenWindow;
// The mode 0Dh page the ANIM player draws the next frame into.
extern VideoPtr DrawPage;

// Byte offset of mode 0Dh's second page in the window.
constexpr uint32_t SecondPageOffset = 0x8000;

void SetVideoMode(uint8_t mode);
// The CRT controller shows the window from this byte offset on.
void SetDisplayStart(uint16_t start);
// Returns at the start of a vertical retrace (of the next one when called
// during a retrace).
void WaitRetrace();
