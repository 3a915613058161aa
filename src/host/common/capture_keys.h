// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's keys: NAME@MS, a key pressed at a time of the machine's
// clock, as the command line's --key and the page's capture give them.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct CaptureKey {
  std::string name;
  uint8_t code = 0;     // set-1 make code
  uint64_t atMs = 0;    // machine time of the press
};

// The longest the built-in show can last (its script and a fade per entry)
// and the most frames it can hand over in that time: the bounds of key
// times and frame numbers on the command line.
uint64_t ShowLimitMs();
uint64_t ShowLimitFrames();

// One NAME@MS; a time past limitMs is refused. On failure error says what
// is wrong, in the words of the --key option.
bool ParseKeyValue(const std::string& text, uint64_t limitMs, CaptureKey& key, std::string& error);

}  // namespace host
