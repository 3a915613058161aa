// SPDX-License-Identifier: GPL-3.0-or-later
// A file name as a message shows it: control characters as C escapes
// ("\n", "\x1b"), so that a name can neither break a line nor drive the
// terminal. The rest, UTF-8 included, as it is.
#pragma once

#include <string>

namespace host {

// Also for a whole message: what it escapes has no escape of its own, so
// the result is the same when done twice.
std::string PrintableName(const std::string& name);

}  // namespace host
