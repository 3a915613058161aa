// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/scan_codes.h"

#include <cctype>
#include <cstring>

namespace host {

namespace {

// One constant table ties a key's USB usage and browser code to its set-1 scan code and, for some
// keys, to names a user can type. Three lookups scan it from the top, each by a different column,
// and stop at the first match. They write their result only on a match, so on false the caller's
// variable is unchanged.
struct KeyEntry {
  uint16_t usage;        // USB HID keyboard usage
  const char* browser;   // the browser's KeyboardEvent.code
  // Kept below 0x80, as in set 1 the top bit marks a release: A is 0x1E going down and 0x9E coming
  // up.
  uint8_t code;          // set-1 make code
  // True for the keys whose set-1 code follows an 0xE0 prefix. The code alone does not tell keys
  // apart: 0x48 is ArrowUp with the flag and Numpad8 without it.
  bool extended;
  // In lower case, as the lookup lowers only what the user typed; a capital here would not match.
  const char* name;      // for --key, or nullptr
  // A second name for the same row, such as return for enter or ctrl for lctrl, or nullptr.
  const char* alias;
};

// The rows stand in order of usage, but the lookups do not rely on it. F11, F12 and Pause (68, 69
// and 72) have no row, so a lookup for them returns false.
constexpr KeyEntry Keys[] = {
    {4, "KeyA", 0x1E, false, "a", nullptr},   {5, "KeyB", 0x30, false, "b", nullptr},   {6, "KeyC", 0x2E, false, "c", nullptr},
    {7, "KeyD", 0x20, false, "d", nullptr},   {8, "KeyE", 0x12, false, "e", nullptr},   {9, "KeyF", 0x21, false, "f", nullptr},
    {10, "KeyG", 0x22, false, "g", nullptr},  {11, "KeyH", 0x23, false, "h", nullptr},  {12, "KeyI", 0x17, false, "i", nullptr},
    {13, "KeyJ", 0x24, false, "j", nullptr},  {14, "KeyK", 0x25, false, "k", nullptr},  {15, "KeyL", 0x26, false, "l", nullptr},
    {16, "KeyM", 0x32, false, "m", nullptr},  {17, "KeyN", 0x31, false, "n", nullptr},  {18, "KeyO", 0x18, false, "o", nullptr},
    {19, "KeyP", 0x19, false, "p", nullptr},  {20, "KeyQ", 0x10, false, "q", nullptr},  {21, "KeyR", 0x13, false, "r", nullptr},
    {22, "KeyS", 0x1F, false, "s", nullptr},  {23, "KeyT", 0x14, false, "t", nullptr},  {24, "KeyU", 0x16, false, "u", nullptr},
    {25, "KeyV", 0x2F, false, "v", nullptr},  {26, "KeyW", 0x11, false, "w", nullptr},  {27, "KeyX", 0x2D, false, "x", nullptr},
    {28, "KeyY", 0x15, false, "y", nullptr},  {29, "KeyZ", 0x2C, false, "z", nullptr},
    {30, "Digit1", 0x02, false, "1", nullptr},  {31, "Digit2", 0x03, false, "2", nullptr},  {32, "Digit3", 0x04, false, "3", nullptr},
    {33, "Digit4", 0x05, false, "4", nullptr},  {34, "Digit5", 0x06, false, "5", nullptr},  {35, "Digit6", 0x07, false, "6", nullptr},
    {36, "Digit7", 0x08, false, "7", nullptr},  {37, "Digit8", 0x09, false, "8", nullptr},  {38, "Digit9", 0x0A, false, "9", nullptr},
    {39, "Digit0", 0x0B, false, "0", nullptr},
    {40, "Enter", 0x1C, false, "enter", "return"},
    {41, "Escape", 0x01, false, "esc", "escape"},
    {42, "Backspace", 0x0E, false, "backspace", nullptr},
    {43, "Tab", 0x0F, false, "tab", nullptr},
    {44, "Space", 0x39, false, "space", nullptr},
    {45, "Minus", 0x0C, false, "minus", nullptr},
    {46, "Equal", 0x0D, false, "equals", nullptr},
    {47, "BracketLeft", 0x1A, false, nullptr, nullptr},  // [
    {48, "BracketRight", 0x1B, false, nullptr, nullptr},  // ]
    {49, "Backslash", 0x2B, false, nullptr, nullptr},  // backslash
    {51, "Semicolon", 0x27, false, nullptr, nullptr},  // ;
    {52, "Quote", 0x28, false, nullptr, nullptr},  // '
    {53, "Backquote", 0x29, false, nullptr, nullptr},  // `
    {54, "Comma", 0x33, false, nullptr, nullptr},  // ,
    {55, "Period", 0x34, false, nullptr, nullptr},  // .
    {56, "Slash", 0x35, false, nullptr, nullptr},  // /
    {57, "CapsLock", 0x3A, false, nullptr, nullptr},  // caps lock
    {58, "F1", 0x3B, false, "f1", nullptr},  {59, "F2", 0x3C, false, "f2", nullptr},  {60, "F3", 0x3D, false, "f3", nullptr},
    {61, "F4", 0x3E, false, "f4", nullptr},  {62, "F5", 0x3F, false, "f5", nullptr},  {63, "F6", 0x40, false, "f6", nullptr},
    {64, "F7", 0x41, false, "f7", nullptr},  {65, "F8", 0x42, false, "f8", nullptr},  {66, "F9", 0x43, false, "f9", nullptr},
    {67, "F10", 0x44, false, "f10", nullptr},
    {71, "ScrollLock", 0x46, false, nullptr, nullptr},  // scroll lock
    {73, "Insert", 0x52, true, nullptr, nullptr},   // insert
    {74, "Home", 0x47, true, nullptr, nullptr},   // home
    {75, "PageUp", 0x49, true, nullptr, nullptr},   // page up
    {76, "Delete", 0x53, true, nullptr, nullptr},   // delete
    {77, "End", 0x4F, true, nullptr, nullptr},   // end
    {78, "PageDown", 0x51, true, nullptr, nullptr},   // page down
    {79, "ArrowRight", 0x4D, true, nullptr, nullptr},   // right
    {80, "ArrowLeft", 0x4B, true, nullptr, nullptr},   // left
    {81, "ArrowDown", 0x50, true, nullptr, nullptr},   // down
    {82, "ArrowUp", 0x48, true, nullptr, nullptr},   // up
    {83, "NumLock", 0x45, false, nullptr, nullptr},  // num lock
    {84, "NumpadDivide", 0x35, true, nullptr, nullptr},   // keypad /
    {85, "NumpadMultiply", 0x37, false, nullptr, nullptr},  // keypad *
    {86, "NumpadSubtract", 0x4A, false, nullptr, nullptr},  // keypad -
    {87, "NumpadAdd", 0x4E, false, nullptr, nullptr},  // keypad +
    {88, "NumpadEnter", 0x1C, true, nullptr, nullptr},   // keypad enter
    {89, "Numpad1", 0x4F, false, nullptr, nullptr},  {90, "Numpad2", 0x50, false, nullptr, nullptr},  {91, "Numpad3", 0x51, false, nullptr, nullptr},
    {92, "Numpad4", 0x4B, false, nullptr, nullptr},  {93, "Numpad5", 0x4C, false, nullptr, nullptr},  {94, "Numpad6", 0x4D, false, nullptr, nullptr},
    {95, "Numpad7", 0x47, false, nullptr, nullptr},  {96, "Numpad8", 0x48, false, nullptr, nullptr},  {97, "Numpad9", 0x49, false, nullptr, nullptr},
    {98, "Numpad0", 0x52, false, nullptr, nullptr},  // keypad 0
    {99, "NumpadDecimal", 0x53, false, nullptr, nullptr},  // keypad .
    {100, "IntlBackslash", 0x56, false, nullptr, nullptr}, // the key beside left shift on ISO keyboards
    {224, "ControlLeft", 0x1D, false, "lctrl", "ctrl"},
    {225, "ShiftLeft", 0x2A, false, "lshift", nullptr},
    {226, "AltLeft", 0x38, false, "lalt", "alt"},
    {228, "ControlRight", 0x1D, true, nullptr, nullptr},  // right ctrl
    {229, "ShiftRight", 0x36, false, "rshift", nullptr},
    {230, "AltRight", 0x38, true, nullptr, nullptr},  // right alt
};

}  // namespace

// Gives the code without the extended flag, which loses nothing as long as the rows with a name
// all have extended false, as they do now. Naming an extended key, say ArrowUp, would yield the
// code of Numpad8 here.
bool ScanCodeForKeyName(const std::string& name, uint8_t& code) {
  if (name.empty()) return false;
  std::string lower;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, and a plain char above 0x7F can be negative.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const KeyEntry& key : Keys) {
    // The null tests come first, since comparing a std::string with a null pointer is undefined
    // and many rows have no name or alias.
    if ((key.name != nullptr && lower == key.name) || (key.alias != nullptr && lower == key.alias)) {
      code = key.code;
      return true;
    }
  }
  return false;
}

bool PcKeyForUsage(uint32_t usage, PcKey& key) {
  for (const KeyEntry& entry : Keys) {
    // Compared at the full 32 bits, so a usage beyond the column's 16 bits matches nothing:
    // 0x10004 is not taken for KeyA, which is 4.
    if (entry.usage != usage) continue;
    key.code = entry.code;
    key.extended = entry.extended;
    return true;
  }
  return false;
}

// code must not be null, as it goes straight to strcmp. Unlike the names typed by a user, it is
// matched with its case: KeyA is found, keya is not.
bool PcKeyForBrowserCode(const char* code, PcKey& key) {
  for (const KeyEntry& entry : Keys) {
    if (std::strcmp(entry.browser, code) != 0) continue;
    key.code = entry.code;
    // Needed beside the code: Enter and NumpadEnter both give 0x1C, and only this flag, false for
    // the first and true for the second, separates them.
    key.extended = entry.extended;
    return true;
  }
  return false;
}

}  // namespace host
