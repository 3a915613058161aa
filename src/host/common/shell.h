// SPDX-License-Identifier: GPL-3.0-or-later
// Command lines for /bin/sh (ffmpeg and the tools the tests run).
#pragma once

#include <string>

namespace host {

// text as a single word, whatever it holds.
std::string Quote(const std::string& text);

}  // namespace host
