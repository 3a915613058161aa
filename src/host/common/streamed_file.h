// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's streamed outputs (the log, the WAV): files that readers
// follow while the show runs, so written in place rather than under a
// temporary name. Opened without ever waiting on a FIFO or writing through
// a symbolic link, and emptied only once known to be no file the capture
// reads or writes otherwise.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

namespace host {

// Whether the file at info may be this output: false with error naming
// what it is already (the show's pack, another output).
using FileClaim = std::function<bool(const struct stat& info, std::string& error)>;

// The system's names of the process's own descriptors (/dev/stdout and the
// like): links the user did not make, and what the shell redirected them
// to, a file too, is where the user asked an output to go.
bool NamesOwnDescriptor(const std::string& path);

// Opens path for writing (made when missing). pipeOrDevice: a FIFO with a
// reader or a character device is taken too, also through a link (as
// /dev/stdout is), and through /dev/stdout and the like a regular file the
// shell redirected it to; else only a regular file, never a link. claim, when
// given, is asked before a regular file is emptied. The descriptor, or -1
// with error ("path: why").
int OpenStreamed(const std::string& path, bool pipeOrDevice, const FileClaim& claim, bool& regular,
                 std::string& error);

}  // namespace host
