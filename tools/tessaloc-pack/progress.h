// SPDX-License-Identifier: GPL-3.0-or-later
// How far a long conversion has come, as one line on the terminal rewritten
// in place. Nothing at all is written when standard error is no terminal,
// so what a script or a test reads never changes.
#pragma once

#include <cstddef>
#include <string>

namespace packtool {

// Starts the clock for the work of what (the command's name): the line
// shows only once the work has taken about a second.
void ProgressBegin(const std::string& what);
// done of total frames through phase ("palette", "encoding").
void ProgressStep(const char* phase, size_t done, size_t total);
// Erases the line, if one shows: before any other message, and at the end
// of the work. A later step draws it again.
void ProgressClear();

}  // namespace packtool
