// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/shell.h"

namespace host {

// Single-quotes text, closing and reopening around each inner quote: it's becomes 'it'\''s', and
// empty text becomes ''.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

}  // namespace host
