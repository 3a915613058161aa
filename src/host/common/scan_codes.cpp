/*
 * Looks keys up in one constant table that ties a USB HID keyboard usage to a set-1 make code, an
 * extended flag and, for some keys, a name. ScanCodeForKeyName goes from a typed name to the code;
 * PcKeyForUsage goes from a usage number to the code and its flag. Both scan from the top and take
 * the first match. They keep no state between calls, and when nothing matches they return false
 * and leave the output as it was.
 */
#include "host/common/scan_codes.h"

#include <cctype>

namespace host {

namespace {

struct KeyEntry {
  uint16_t usage;        // USB HID keyboard usage
  uint8_t code;          // set-1 make code
  // True for keys whose set-1 code follows an E0 prefix byte. It tells apart keys that share a
  // code, such as enter (usage 40) and keypad enter (usage 88), both 0x1C.
  bool extended;
  // Must be lower case, as the lookup lowers the typed name and compares exactly. A key with
  // nullptr here can still be found by usage.
  const char* name;      // for --key, or nullptr
  const char* alias;
};

// In order of usage but with gaps (50, 68 to 70, 72, 227), so a usage is not an index into it.
// Each usage has one row. The named rows all have extended false, which matters because
// ScanCodeForKeyName returns the code alone: a name on an extended key would lose its flag.
constexpr KeyEntry Keys[] = {
    {4, 0x1E, false, "a", nullptr},   {5, 0x30, false, "b", nullptr},   {6, 0x2E, false, "c", nullptr},
    {7, 0x20, false, "d", nullptr},   {8, 0x12, false, "e", nullptr},   {9, 0x21, false, "f", nullptr},
    {10, 0x22, false, "g", nullptr},  {11, 0x23, false, "h", nullptr},  {12, 0x17, false, "i", nullptr},
    {13, 0x24, false, "j", nullptr},  {14, 0x25, false, "k", nullptr},  {15, 0x26, false, "l", nullptr},
    {16, 0x32, false, "m", nullptr},  {17, 0x31, false, "n", nullptr},  {18, 0x18, false, "o", nullptr},
    {19, 0x19, false, "p", nullptr},  {20, 0x10, false, "q", nullptr},  {21, 0x13, false, "r", nullptr},
    {22, 0x1F, false, "s", nullptr},  {23, 0x14, false, "t", nullptr},  {24, 0x16, false, "u", nullptr},
    {25, 0x2F, false, "v", nullptr},  {26, 0x11, false, "w", nullptr},  {27, 0x2D, false, "x", nullptr},
    {28, 0x15, false, "y", nullptr},  {29, 0x2C, false, "z", nullptr},
    {30, 0x02, false, "1", nullptr},  {31, 0x03, false, "2", nullptr},  {32, 0x04, false, "3", nullptr},
    {33, 0x05, false, "4", nullptr},  {34, 0x06, false, "5", nullptr},  {35, 0x07, false, "6", nullptr},
    {36, 0x08, false, "7", nullptr},  {37, 0x09, false, "8", nullptr},  {38, 0x0A, false, "9", nullptr},
    {39, 0x0B, false, "0", nullptr},
    {40, 0x1C, false, "enter", "return"},
    {41, 0x01, false, "esc", "escape"},
    {42, 0x0E, false, "backspace", nullptr},
    {43, 0x0F, false, "tab", nullptr},
    {44, 0x39, false, "space", nullptr},
    {45, 0x0C, false, "minus", nullptr},
    {46, 0x0D, false, "equals", nullptr},
    {47, 0x1A, false, nullptr, nullptr},  // [
    {48, 0x1B, false, nullptr, nullptr},  // ]
    {49, 0x2B, false, nullptr, nullptr},  // backslash
    {51, 0x27, false, nullptr, nullptr},  // ;
    {52, 0x28, false, nullptr, nullptr},  // '
    {53, 0x29, false, nullptr, nullptr},  // `
    {54, 0x33, false, nullptr, nullptr},  // ,
    {55, 0x34, false, nullptr, nullptr},  // .
    {56, 0x35, false, nullptr, nullptr},  // /
    {57, 0x3A, false, nullptr, nullptr},  // caps lock
    {58, 0x3B, false, "f1", nullptr},  {59, 0x3C, false, "f2", nullptr},  {60, 0x3D, false, "f3", nullptr},
    {61, 0x3E, false, "f4", nullptr},  {62, 0x3F, false, "f5", nullptr},  {63, 0x40, false, "f6", nullptr},
    {64, 0x41, false, "f7", nullptr},  {65, 0x42, false, "f8", nullptr},  {66, 0x43, false, "f9", nullptr},
    {67, 0x44, false, "f10", nullptr},
    {71, 0x46, false, nullptr, nullptr},  // scroll lock
    {73, 0x52, true, nullptr, nullptr},   // insert
    {74, 0x47, true, nullptr, nullptr},   // home
    {75, 0x49, true, nullptr, nullptr},   // page up
    {76, 0x53, true, nullptr, nullptr},   // delete
    {77, 0x4F, true, nullptr, nullptr},   // end
    {78, 0x51, true, nullptr, nullptr},   // page down
    {79, 0x4D, true, nullptr, nullptr},   // right
    {80, 0x4B, true, nullptr, nullptr},   // left
    {81, 0x50, true, nullptr, nullptr},   // down
    {82, 0x48, true, nullptr, nullptr},   // up
    {83, 0x45, false, nullptr, nullptr},  // num lock
    {84, 0x35, true, nullptr, nullptr},   // keypad /
    {85, 0x37, false, nullptr, nullptr},  // keypad *
    {86, 0x4A, false, nullptr, nullptr},  // keypad -
    {87, 0x4E, false, nullptr, nullptr},  // keypad +
    {88, 0x1C, true, nullptr, nullptr},   // keypad enter
    {89, 0x4F, false, nullptr, nullptr},  {90, 0x50, false, nullptr, nullptr},  {91, 0x51, false, nullptr, nullptr},
    {92, 0x4B, false, nullptr, nullptr},  {93, 0x4C, false, nullptr, nullptr},  {94, 0x4D, false, nullptr, nullptr},
    {95, 0x47, false, nullptr, nullptr},  {96, 0x48, false, nullptr, nullptr},  {97, 0x49, false, nullptr, nullptr},
    {98, 0x52, false, nullptr, nullptr},  // keypad 0
    {99, 0x53, false, nullptr, nullptr},  // keypad .
    {100, 0x56, false, nullptr, nullptr}, // the key beside left shift on ISO keyboards
    {224, 0x1D, false, "lctrl", "ctrl"},
    {225, 0x2A, false, "lshift", nullptr},
    {226, 0x38, false, "lalt", "alt"},
    {228, 0x1D, true, nullptr, nullptr},  // right ctrl
    {229, 0x36, false, "rshift", nullptr},
    {230, 0x38, true, nullptr, nullptr},  // right alt
};

}  // namespace

// Case does not matter: "Escape" is lowered to "escape", matches the alias of usage 41 and gives
// 0x01.
bool ScanCodeForKeyName(const std::string& name, uint8_t& code) {
  if (name.empty()) return false;
  std::string lower;
  // tolower is undefined for negative values other than EOF, and bytes above 0x7F are negative
  // where char is signed, hence the cast first.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const KeyEntry& key : Keys) {
    // The null checks come first because comparing a string with a null pointer is undefined.
    if ((key.name != nullptr && lower == key.name) || (key.alias != nullptr && lower == key.alias)) {
      code = key.code;
      return true;
    }
  }
  return false;
}

// The caller needs both fields: usage 82 (up) and usage 96 on the keypad both give 0x48, and only
// the first is extended.
bool PcKeyForUsage(uint32_t usage, PcKey& key) {
  for (const KeyEntry& entry : Keys) {
    // Compared at 32 bits, so a large number such as 0x10004 does not pass for usage 4.
    if (entry.usage != usage) continue;
    key.code = entry.code;
    key.extended = entry.extended;
    return true;
  }
  return false;
}

}  // namespace host
