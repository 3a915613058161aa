// SPDX-License-Identifier: GPL-3.0-or-later
// PC keyboard scan codes (set 1): the one table of keys the front ends know,
// by the capture's key names, by USB HID usage (which SDL's scancodes are)
// and by the browser's KeyboardEvent.code (the page's keys).
#pragma once

#include <cstdint>
#include <string>

namespace host {

constexpr uint8_t ScanCodeEsc = 0x01;
constexpr uint8_t ScanCodeBreakBit = 0x80;
constexpr uint8_t ScanCodeExtendedPrefix = 0xE0;

struct PcKey {
  uint8_t code = 0;        // set-1 make code
  bool extended = false;   // sent after an E0h prefix
};

// Lowercase names: esc, enter, space, tab, backspace, a-z, 0-9, f1-f10,
// minus, equals, lshift, rshift, lctrl, lalt. False for any other name.
bool ScanCodeForKeyName(const std::string& name, uint8_t& code);

// The key of a USB HID keyboard usage; false for a key the PC keyboard
// does not have (or that the front ends keep for themselves).
bool PcKeyForUsage(uint32_t usage, PcKey& key);
// The key of a KeyboardEvent.code ("KeyA", "ArrowLeft"); false as above.
bool PcKeyForBrowserCode(const char* code, PcKey& key);

}  // namespace host
