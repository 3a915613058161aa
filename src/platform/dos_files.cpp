// SPDX-License-Identifier: GPL-3.0-or-later
// DOS, interrupt 21h: the three file functions a program that only reads
// needs. Files live in the machine's DOS directory (Config::directory) and
// nowhere else.
//
// AH=3Dh  open DS:DX (zero-terminated name, no path), AX = handle; host files
//         are opened read-only whatever access mode AL asks for (this DOS has
//         no write function); names match case-insensitively, as on a FAT disk
// AH=3Fh  read CX bytes from handle BX to DS:DX, AX = bytes read (short at
//         the end of the file)
// AH=3Eh  close handle BX
// Errors set carry with AX: 1 unknown function, 2 file not found, 3 path not
// found (a name with a path in it, no folder), 4 too many open files, 5 access
// denied (also anything that is not a regular file, and a folder that cannot
// be read), 6 invalid handle. The host's own reason for a failed open is kept
// for the message the program prints (LastOpenFailure).
//
// Only regular files are opened, and never in a way that can wait: a FIFO or
// a device under the name is refused from its stat before any open, and the
// open itself does not block should the name change in between.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine_internal.h"

namespace machine {

namespace {

constexpr uint16_t FirstHandle = 5;  // 0-4: the standard devices
constexpr uint16_t HandleCount = 20;
constexpr uint32_t MaxNameLength = 127;

// The host descriptor behind each DOS handle, -1 when none.
constexpr std::array<int, HandleCount> NoFiles() {
  std::array<int, HandleCount> none{};
  none.fill(-1);
  return none;
}
std::array<int, HandleCount> files = NoFiles();

// The last open's failure as a line for the user; empty when it opened or
// when the DOS code says it all.
char openFailure[200];

void SetOpenFailure(const char* format, const std::string& name, const char* detail = "") {
  std::snprintf(openFailure, sizeof openFailure, format, name.c_str(), detail);
}

// strerror's text with a lower-case start, to sit inside a sentence.
std::string Reason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
    text[0] = static_cast<char>(text[0] + 32);
  return text;
}

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

uint32_t DsDx() {
  return (static_cast<uint32_t>(realModeRegisters.ds) << 4) + static_cast<uint16_t>(realModeRegisters.edx);
}

void Fail(uint16_t error) {
  SetAx(error);
  realModeRegisters.flags |= CarryFlag;
}

// The host name of the DOS name in the show's folder (FindDosName). A
// folder that may be searched but not listed gives the exact name only.
bool FindInDirectory(const std::string& name, std::string& hostName, uint16_t& error) {
  int why = 0;
  if (FindDosName(CurrentConfig().directory, name, hostName, why)) return true;
  if (why == 0) {
    error = 2;
    return false;
  }
  struct stat info;
  if (why == EACCES && stat((CurrentConfig().directory + "/" + name).c_str(), &info) == 0) {
    hostName = name;
    return true;
  }
  error = why == ENOENT || why == ENOTDIR ? 3 : 5;
  SetOpenFailure("%s: cannot read the show's folder: %s", name, Reason(why).c_str());
  return false;
}

// Refuses, from what stat says, anything but a regular file; sets the DOS
// error and the line for the user.
bool CheckRegularFile(const std::string& name, const std::string& path, uint16_t& error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    const int why = errno;
    struct stat link;
    if (why == ENOENT && lstat(path.c_str(), &link) == 0) {
      SetOpenFailure("%s is a link to nothing: what it names does not exist", name);
      error = 2;
    } else if (why == ELOOP) {
      SetOpenFailure("%s is not a regular file: it is a loop of symbolic links", name);
      error = 5;
    } else if (why == ENOENT) {
      error = 2;
    } else {
      SetOpenFailure("%s cannot be opened: %s", name, Reason(why).c_str());
      error = 5;
    }
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    SetOpenFailure("%s is a folder, not a file", name);
    error = 5;
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    SetOpenFailure("%s is not a regular file: it is %s", name, KindOf(info.st_mode));
    error = 5;
    return false;
  }
  return true;
}

void Open() {
  openFailure[0] = '\0';
  uint32_t at = DsDx();
  std::string name;
  for (;; ++at) {
    if (at >= ConventionalSize || name.size() > MaxNameLength) return Fail(3);
    char ch = static_cast<char>(conventional[at]);
    if (ch == '\0') break;
    name.push_back(ch);
  }
  if (name.empty()) return Fail(2);
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos)
    return Fail(3);
  uint16_t handle = FirstHandle;
  while (handle < HandleCount && files[handle] >= 0) ++handle;
  if (handle == HandleCount) return Fail(4);
  std::string hostName;
  uint16_t error = 0;
  if (!FindInDirectory(name, hostName, error)) return Fail(error);
  std::string path = CurrentConfig().directory + "/" + hostName;
  if (!CheckRegularFile(name, path, error)) return Fail(error);
  // Non-blocking in case the name became a FIFO since the stat.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int why = errno;
    if (why == EMFILE || why == ENFILE) return Fail(4);
    if (why == ENOENT) return Fail(2);
    if (why == EACCES || why == EPERM) SetOpenFailure("%s cannot be read: %s", name, Reason(why).c_str());
    else SetOpenFailure("%s cannot be opened: %s", name, Reason(why).c_str());
    return Fail(5);
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    SetOpenFailure("%s is not a regular file", name);
    return Fail(5);
  }
  // Reads of a regular file never wait anyway; the flag goes for clarity.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  files[handle] = fd;
  SetAx(handle);
}

bool ValidHandle(uint16_t handle) { return handle >= FirstHandle && handle < HandleCount && files[handle] >= 0; }

void Read() {
  uint16_t handle = static_cast<uint16_t>(realModeRegisters.ebx);
  if (!ValidHandle(handle)) return Fail(6);
  uint32_t count = static_cast<uint16_t>(realModeRegisters.ecx);
  uint32_t at = DsDx();
  // The buffer must lie in conventional memory: past 1 MiB there is none.
  if (at + count > ConventionalSize) return Fail(5);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(files[handle], conventional + at + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(5);
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  SetAx(static_cast<uint16_t>(done));
}

void Close() {
  uint16_t handle = static_cast<uint16_t>(realModeRegisters.ebx);
  if (!ValidHandle(handle)) return Fail(6);
  ::close(files[handle]);
  files[handle] = -1;
}

}  // namespace

void DosCall() {
  switch (static_cast<uint8_t>(realModeRegisters.eax >> 8)) {
    case 0x3D: Open(); break;
    case 0x3F: Read(); break;
    case 0x3E: Close(); break;
    default: Fail(1); break;
  }
}

bool SameDosName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return i == a.size() && b[i] == '\0';
}

bool FindDosName(const std::string& folder, const std::string& name, std::string& hostName, int& error) {
  error = 0;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    error = errno;
    return false;
  }
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (name == entry->d_name) {
      hostName = entry->d_name;
      found = true;
      break;
    }
    if (SameDosName(name, entry->d_name) && (!found || hostName > entry->d_name)) {
      hostName = entry->d_name;
      found = true;
    }
  }
  closedir(dir);
  return found;
}

void CloseAllFiles() {
  for (int& fd : files) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// More than values: the descriptors a run left open are closed.
void ResetDosFiles() {
  CloseAllFiles();
  openFailure[0] = '\0';
}
const ResetAtLoad dosFilesAtLoad(ResetOrderDosFiles, ResetDosFiles);

}  // namespace machine

const char* LastOpenFailure() { return machine::openFailure[0] != '\0' ? machine::openFailure : nullptr; }

const char* DosErrorText(uint16_t code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid handle";
    default: return "DOS error";
  }
}
