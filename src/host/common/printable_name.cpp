// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/printable_name.h"

#include <cstdio>

namespace host {

// Goes through the name byte by byte, copying what is printable and turning control bytes into a
// letter escape where C has one, else into two hex digits. Bytes from 0x80 up are copied, apart
// from the C1 pairs.
std::string PrintableName(const std::string& name) {
  std::string shown;
  shown.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // C1 controls in UTF-8 (U+0080 to U+009F: 0xC2 0x80..0x9F) drive
    // terminals as well.
    const bool c1 = c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    if (c >= 0x20 && c != 0x7F && !c1) {
      shown += static_cast<char>(c);
      continue;
    }
    switch (c) {
      // continue goes on with the for loop, so only default reaches the hex form below.
      case '\a': shown += "\\a"; continue;
      case '\b': shown += "\\b"; continue;
      case '\t': shown += "\\t"; continue;
      case '\n': shown += "\\n"; continue;
      case '\v': shown += "\\v"; continue;
      case '\f': shown += "\\f"; continue;
      case '\r': shown += "\\r"; continue;
      default: break;
    }
    char escape[16];
    if (c1) {
      // Takes the second byte as well, which would otherwise be copied raw in the next round.
      std::snprintf(escape, sizeof escape, "\\x%02x\\x%02x", c, static_cast<unsigned char>(name[++i]));
    } else {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
    }
    shown += escape;
  }
  return shown;
}

}  // namespace host
