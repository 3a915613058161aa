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
// found (a name with a path in it), 4 too many open files, 5 access denied,
// 6 invalid handle.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/machine_internal.h"

namespace machine {

namespace {

constexpr uint16_t FirstHandle = 5;  // 0-4: the standard devices
constexpr uint16_t HandleCount = 20;
constexpr uint32_t MaxNameLength = 127;

int files[HandleCount];

uint32_t DsDx() {
  return (static_cast<uint32_t>(realModeRegisters.ds) << 4) + static_cast<uint16_t>(realModeRegisters.edx);
}

void Fail(uint16_t error) {
  SetAx(error);
  realModeRegisters.flags |= CarryFlag;
}

bool SameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// The host name of the DOS name in the directory: the exact name if it is
// there, else the first (by byte order) that matches ignoring case.
bool FindInDirectory(const std::string& name, std::string& hostName, uint16_t& error) {
  DIR* dir = opendir(CurrentConfig().directory.c_str());
  if (dir == nullptr) {
    error = 3;
    return false;
  }
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (name == entry->d_name) {
      hostName = entry->d_name;
      found = true;
      break;
    }
    if (SameIgnoringCase(name, entry->d_name) && (!found || hostName > entry->d_name)) {
      hostName = entry->d_name;
      found = true;
    }
  }
  closedir(dir);
  if (!found) error = 2;
  return found;
}

void Open() {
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
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(errno == ENOENT ? 2 : errno == EMFILE || errno == ENFILE ? 4 : 5);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Fail(5);
  }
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

void CloseAllFiles() {
  for (int& fd : files) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void ResetDosFiles() {
  static bool first = true;
  if (first) {
    for (int& fd : files) fd = -1;
    first = false;
  }
  CloseAllFiles();
}

}  // namespace machine
