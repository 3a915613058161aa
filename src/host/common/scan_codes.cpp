#include "host/common/scan_codes.h"

#include <cctype>

namespace host {

namespace {

struct NamedKey {
  const char* name;
  uint8_t code;
};

constexpr NamedKey NamedKeys[] = {
    {"esc", 0x01},       {"escape", 0x01},   {"enter", 0x1C},  {"return", 0x1C},
    {"space", 0x39},     {"tab", 0x0F},      {"backspace", 0x0E},
    {"minus", 0x0C},     {"equals", 0x0D},   {"lshift", 0x2A}, {"rshift", 0x36},
    {"lctrl", 0x1D},     {"ctrl", 0x1D},     {"lalt", 0x38},   {"alt", 0x38},
    {"f1", 0x3B},        {"f2", 0x3C},       {"f3", 0x3D},     {"f4", 0x3E},
    {"f5", 0x3F},        {"f6", 0x40},       {"f7", 0x41},     {"f8", 0x42},
    {"f9", 0x43},        {"f10", 0x44},
};

// Set-1 make codes of the letters a-z and the digits 1-9, 0.
constexpr uint8_t LetterCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

}  // namespace

bool ScanCodeForKeyName(const std::string& name, uint8_t& code) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.size() == 1) {
    const char c = lower[0];
    if (c >= 'a' && c <= 'z') {
      code = LetterCodes[c - 'a'];
      return true;
    }
    if (c >= '1' && c <= '9') {
      code = static_cast<uint8_t>(0x02 + (c - '1'));
      return true;
    }
    if (c == '0') {
      code = 0x0B;
      return true;
    }
  }
  for (const NamedKey& key : NamedKeys) {
    if (lower == key.name) {
      code = key.code;
      return true;
    }
  }
  return false;
}

}  // namespace host
