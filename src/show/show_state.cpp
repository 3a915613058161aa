// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/show_state.h"

#include "platform/load_values.h"

// Each entry: timing (little-endian), control. Entry 19 fades to black and
// ends the show; the end mark after it is never reached.
const uint8_t ShowScript[ShowScriptSize] = {
    0xEF, 0x1D, 0x00, 0x00, 0x00,  // 0: picture
    0x18, 0x1D, 0x00, 0x00, 0x00,  // 1: picture
    0xC9, 0x1E, 0x00, 0x00, 0x00,  // 2: picture
    0xFC, 0x1D, 0x00, 0x00, 0x00,  // 3: picture
    0x0D, 0x1D, 0x00, 0x00, 0x00,  // 4: picture
    0xCF, 0x1D, 0x00, 0x00, 0x00,  // 5: picture
    0x62, 0x0F, 0x11, 0x00, 0x81,  // 6: ANIM at 17 fps, holds its last frame
    0x87, 0x0E, 0x11, 0x00, 0x01,  // 7: ANIM at 17 fps
    0xF5, 0x0E, 0x11, 0x00, 0x81,  // 8: ANIM at 17 fps, holds its last frame
    0xCB, 0x0E, 0x11, 0x00, 0x01,  // 9: ANIM at 17 fps
    0xC3, 0x1D, 0x11, 0x00, 0x01,  // 10: ANIM at 17 fps
    0xC2, 0x1D, 0x00, 0x00, 0x03,  // 11: FLI
    0xB0, 0x1D, 0x23, 0x00, 0x01,  // 12: ANIM at 35 fps
    0x2A, 0x1D, 0x00, 0x00, 0x03,  // 13: FLI
    0xD0, 0x39, 0x23, 0x00, 0x01,  // 14: ANIM at 35 fps
    0xB8, 0x0B, 0x00, 0x00, 0x00,  // 15: picture
    0xB9, 0x0B, 0x00, 0x00, 0x04,  // 16: fade, 640x480 picture
    0xA0, 0x0F, 0x00, 0x00, 0x04,  // 17: fade, 640x480 picture
    0x40, 0x1F, 0x00, 0x00, 0x04,  // 18: fade, 640x480 picture
    0x00, 0x00, 0x00, 0x00, 0x84,  // 19: fade to black, end of the show
    0xFF, 0xFF, 0xFF, 0xFF,        // ScriptEnd
};

ShowState showState;
const ResetAtLoad showStateAtLoad(ResetOrderShowState, showState);

uint32_t ScriptTimingAt(uint32_t offset) {
  const uint32_t size = showState.activeScriptSize;
  if (offset > size || size - offset < 4) return ScriptEnd;
  const uint8_t* p = showState.activeScript + offset;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint8_t ScriptControlAt(uint32_t offset) {
  // The end mark has no control byte; activating it would read past the script.
  const uint32_t size = showState.activeScriptSize;
  if (offset > size || size - offset < 5) return 0;
  return showState.activeScript[offset + 4];
}
