// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace host {

namespace {

namespace fs = std::filesystem;

std::string Reason() { return std::strerror(errno); }

// The named temporary files a signal must not leave behind. A slot is armed
// only once its name is written, so a handler reads whole names only.
constexpr int TemporarySlots = 16;
char temporaryNames[TemporarySlots][PATH_MAX];
std::atomic<int> temporaryArmed[TemporarySlots];

int ArmTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < TemporarySlots; ++i) {
    if (temporaryArmed[i].load() != 0) continue;
    std::memcpy(temporaryNames[i], path.c_str(), path.size() + 1);
    temporaryArmed[i].store(1);
    return i;
  }
  return -1;  // more in flight than slots: only a signal could strand it
}

void DisarmTemporary(int& slot) {
  if (slot >= 0) temporaryArmed[slot].store(0);
  slot = -1;
}

const int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Signals held while the registry and the file on disk are out of step.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : CleanupSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

void RemoveAndDie(int signal) {
  RemoveTemporaryOutputs();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
}

std::string FolderOf(const std::string& path) {
  fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

bool unnamedAllowed = true;
uint64_t nameSeed = 0;
unsigned nameCount = 0;

// The next temporary name in path's folder: of one length whatever path's.
std::string NextTemporaryName(const std::string& path) {
  if (nameSeed == 0) nameSeed = (uint64_t{std::random_device{}()} << 32 | std::random_device{}()) | 1;
  return TemporaryName(FolderOf(path), nameSeed, nameCount++);
}

// A hard link to the file open at fd (through /proc/self/fd) or at the path
// from, under a fresh temporary name beside path, armed in the registry.
// False with errno set when no name could be made.
bool LinkTemporary(const char* from, bool followFrom, const std::string& path, std::string& temp, int& slot) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = NextTemporaryName(path);
    SignalsHeld held;
    if (linkat(AT_FDCWD, from, AT_FDCWD, temp.c_str(), followFrom ? AT_SYMLINK_FOLLOW : 0) == 0) {
      slot = ArmTemporary(temp);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// temp onto path, refusing a file there unless replace. False with errno set.
bool MoveIntoPlace(const std::string& temp, const std::string& path, bool replace) {
  if (replace) return rename(temp.c_str(), path.c_str()) == 0;
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  if (link(temp.c_str(), path.c_str()) != 0) return false;
  unlink(temp.c_str());
  return true;
}

}  // namespace

void SetTemporaryOutputs(bool unnamed, uint64_t seed) {
  unnamedAllowed = unnamed;
  if (seed != 0) {
    nameSeed = seed;
    nameCount = 0;
  }
}

std::string TemporaryName(const std::string& folder, uint64_t seed, unsigned n) {
  char name[32];
  std::snprintf(name, sizeof name, ".tessaloc-%012llx.part",
                static_cast<unsigned long long>(SplitMix(seed + n) & 0xFFFFFFFFFFFFull));
  return (fs::path(folder) / name).string();
}

void RemoveTemporaryOutputs() {
  for (int i = 0; i < TemporarySlots; ++i)
    if (temporaryArmed[i].load() != 0) unlink(temporaryNames[i]);
}

void RemoveTemporaryOutputsOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveAndDie;
  sigemptyset(&action.sa_mask);
  for (int s : CleanupSignals) sigaction(s, &action, nullptr);
}

InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    id_ = other.id_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  // Looked at before it is opened: opening a FIFO or a device may block or act.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": " + Reason();
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = path + " is a folder, not a file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    return false;
  }
  // O_NONBLOCK too, should the name be swapped for a FIFO in between.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error = path + ": " + Reason();
    return false;
  }
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    close(fd_);
    fd_ = -1;
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  id_ = FileId{st.st_dev, st.st_ino};
  return true;
}

bool InputFile::Read(uint8_t* data, size_t count, std::string& error) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd_, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = path_ + ": " + (n < 0 ? Reason() : std::string("the file became shorter while it was read"));
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool FindFile(const std::string& path, FileId& id, bool& regular, bool& folder) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  id = FileId{st.st_dev, st.st_ino};
  regular = S_ISREG(st.st_mode);
  folder = S_ISDIR(st.st_mode);
  return true;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& path, std::string& error) {
  Discard();
  path_ = path;
  const std::string folder = FolderOf(path);
  // The unnamed file is named later through /proc/self/fd.
  if (unnamedAllowed && access("/proc/self/fd", X_OK) == 0) {
    fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      unnamed_ = true;
      return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error = path + ": cannot create a file in " + folder + ": " + Reason();
      return false;
    }
  }
  mode_t mask = umask(0);
  umask(mask);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    tempPath_ = NextTemporaryName(path);
    // Whatever is at the name (a FIFO, a link) makes it EEXIST, unopened.
    SignalsHeld held;
    fd_ = open(tempPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666 & ~mask);
    if (fd_ >= 0) slot_ = ArmTemporary(tempPath_);
    else if (errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error = path + ": cannot create a file in " + folder + ": " + Reason();
    tempPath_.clear();
    return false;
  }
  return true;
}

bool OutputFile::Write(const uint8_t* data, size_t count, std::string& error) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd_, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = path_ + ": cannot write: " + (n < 0 ? Reason() : std::string("nothing written"));
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Commit(bool replace, std::string& error, bool sync) {
  auto fail = [&](const std::string& what) {
    error = path_ + ": " + what;
    Discard();
    return false;
  };
  if (sync && fsync(fd_) != 0) return fail("cannot write: " + Reason());
  if (unnamed_) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (!replace) {
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return fail(errno == EEXIST ? "exists, not replaced" : "cannot write: " + Reason());
    } else {
      // No call links an unnamed file over an existing one: a name beside it
      // for the moment of the rename.
      std::string temp;
      int slot = -1;
      if (!LinkTemporary(self.c_str(), true, path_, temp, slot)) return fail("cannot write: " + Reason());
      SignalsHeld held;
      if (rename(temp.c_str(), path_.c_str()) != 0) {
        const std::string reason = Reason();
        unlink(temp.c_str());
        DisarmTemporary(slot);
        return fail("cannot write: " + reason);
      }
      DisarmTemporary(slot);
    }
  } else {
    SignalsHeld held;
    if (!MoveIntoPlace(tempPath_, path_, replace))
      return fail(errno == EEXIST && !replace ? "exists, not replaced" : "cannot write: " + Reason());
    tempPath_.clear();
    DisarmTemporary(slot_);
  }
  const int fd = fd_;
  fd_ = -1;
  unnamed_ = false;
  if (close(fd) != 0) {
    error = path_ + ": cannot write: " + Reason();
    return false;
  }
  return true;
}

void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) {
    SignalsHeld held;
    unlink(tempPath_.c_str());
    tempPath_.clear();
    DisarmTemporary(slot_);
  }
  unnamed_ = false;
}

bool LinkOutput(const std::string& from, const std::string& path, std::string& error) {
  std::string temp;
  int slot = -1;
  if (LinkTemporary(from.c_str(), false, path, temp, slot)) {
    SignalsHeld held;
    const bool moved = rename(temp.c_str(), path.c_str()) == 0;
    const std::string reason = moved ? std::string() : Reason();
    // Renaming a link onto another link of the same file leaves both.
    unlink(temp.c_str());
    DisarmTemporary(slot);
    if (!moved) error = path + ": " + reason;
    return moved;
  }
  // No hard links here: a copy.
  InputFile in;
  if (!in.Open(from, error)) return false;
  OutputFile out;
  if (!out.Create(path, error)) return false;
  std::vector<uint8_t> buffer(1 << 16);
  for (uint64_t left = in.Size(); left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    if (!in.Read(buffer.data(), n, error) || !out.Write(buffer.data(), n, error)) return false;
    left -= n;
  }
  return out.Commit(true, error, false);
}

}  // namespace host
