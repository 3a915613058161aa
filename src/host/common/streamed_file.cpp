// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/streamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/common/printable_name.h"

namespace host {

namespace {

int Refuse(int fd, const std::string& path, const std::string& why, std::string& error) {
  if (fd >= 0) close(fd);
  error = PrintableName(path) + ": " + why;
  return -1;
}

}  // namespace

bool NamesOwnDescriptor(const std::string& path) {
  return path == "/dev/stdout" || path == "/dev/stderr" || path.rfind("/dev/fd/", 0) == 0 ||
         path.rfind("/proc/self/fd/", 0) == 0;
}

int OpenStreamed(const std::string& path, bool pipeOrDevice, const FileClaim& claim, bool& regular,
                 std::string& error) {
  regular = false;
  // No O_TRUNC: what is there is emptied only once it is known to be ours.
  // O_NONBLOCK: a FIFO no one reads is refused (ENXIO), never waited on.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ELOOP) {
    if (!pipeOrDevice) return Refuse(-1, path, "a symbolic link; an output is never written through one", error);
    // A link to a pipe or a device (/dev/stdout): nothing is made through
    // it, and a regular file behind it is refused, but for the process's own
    // descriptors (--log /dev/stdout > frames.log).
    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && !NamesOwnDescriptor(path)) {
      struct stat info;
      if (fstat(fd, &info) != 0 || S_ISREG(info.st_mode)) {
        return Refuse(fd, path, "a symbolic link to a file; an output is never written through one", error);
      }
    }
  }
  if (fd < 0) {
    // ENXIO: a FIFO without a reader.
    if (errno == ENXIO) return Refuse(-1, path, pipeOrDevice ? "nothing reads from it" : "not a regular file", error);
    return Refuse(-1, path, std::strerror(errno), error);
  }
  struct stat info;
  if (fstat(fd, &info) != 0) return Refuse(fd, path, std::strerror(errno), error);
  regular = S_ISREG(info.st_mode);
  if (!regular) {
    if (!pipeOrDevice) return Refuse(fd, path, "not a regular file", error);
    if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) {
      return Refuse(fd, path, "neither a file, a pipe nor a device", error);
    }
  }
  if (claim && !claim(info, error)) {
    close(fd);
    return -1;
  }
  if (regular && info.st_size != 0 && ftruncate(fd, 0) != 0) return Refuse(fd, path, std::strerror(errno), error);
  // Writes wait for a slow reader as they always did.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace host
