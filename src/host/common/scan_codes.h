// Key names of the capture's --key option as PC keyboard scan codes (set 1).
#pragma once

#include <cstdint>
#include <string>

namespace host {

constexpr uint8_t ScanCodeEsc = 0x01;
constexpr uint8_t ScanCodeBreakBit = 0x80;

// Lowercase names: esc, enter, space, tab, backspace, a-z, 0-9, f1-f10,
// minus, equals, lshift, rshift, lctrl, lalt. False for any other name.
bool ScanCodeForKeyName(const std::string& name, uint8_t& code);

}  // namespace host
