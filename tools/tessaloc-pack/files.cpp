/*
 * Wraps POSIX descriptors for a tool that reads regular files and publishes its results under
 * their final name in one step. An OutputFile goes through Create, any number of Write calls, then
 * Commit; Discard, which the destructor also calls, drops whatever was not committed. Create picks
 * one of two routes and Commit follows it: unnamed_ marks a file without a name, a non-empty
 * tempPath_ one with a temporary name. For the second route the name is also kept in pendingTemp,
 * process-wide state that the signal handler reads.
 */
#include "files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace packtool {

namespace {

namespace fs = std::filesystem;

// Reads errno, so it has to run before another call can change it.
std::string Reason() { return std::strerror(errno); }

// The named temporary file a signal must not leave behind; one at a time.
char pendingTemp[PATH_MAX] = {};
// The flag is set after the name has been copied completely, so the handler does not see half a
// path.
volatile sig_atomic_t pendingSet = 0;
bool handlersInstalled = false;

// Keeps to calls that are allowed in a signal handler, which is why the name sits in a plain
// array. With the default action restored, the raised signal stays blocked until the handler
// returns and then ends the process, so the parent sees a death by that signal and not an ordinary
// exit.
void RemovePendingAndDie(int signal) {
  if (pendingSet) unlink(pendingTemp);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
}

// InstallCleanup and SignalsHeld share this list; a signal that is handled but not held could
// strike between a file change and its bookkeeping.
const int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void InstallCleanup() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  struct sigaction action {};
  action.sa_handler = RemovePendingAndDie;
  sigemptyset(&action.sa_mask);
  for (int s : CleanupSignals) sigaction(s, &action, nullptr);
}

// Signals held while the pending name and the file on disk are out of step.
class SignalsHeld {
 public:
  // Saves the previous mask rather than assuming an empty one, so nested use works: Commit may
  // hold the signals while its fail path enters Discard, which holds them again. A signal that
  // arrives meanwhile is delivered once the outermost object restores the mask.
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : CleanupSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

fs::path FolderOf(const std::string& path) {
  fs::path folder = fs::path(path).parent_path();
  // A bare name such as "OUT.DAT" has an empty parent path, which open would reject, so it becomes
  // the current folder.
  return folder.empty() ? fs::path(".") : folder;
}

// ".NAME.a1b2c3" beside path.
std::string TempNameBeside(const std::string& path) {
  // Static, so repeated attempts draw new suffixes from one sequence.
  static std::mt19937 random{std::random_device{}()};
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%06x", static_cast<unsigned>(random() & 0xFFFFFF));
  std::string name(1, '.');
  name += fs::path(path).filename().string();
  name += suffix;
  return (FolderOf(path) / name).string();
}

}  // namespace

// Relies on fd_ starting at -1, so that the assignment finds nothing to close.
InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    id_ = other.id_;
    path_ = std::move(other.path_);
    // Ownership of the descriptor moves; without this both destructors would close the same
    // number.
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
  // The descriptor is checked again because the name may lead to another file since stat. Size and
  // identity are then taken from this second result, so they belong to the file that is really
  // open.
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

// read may deliver less than asked, so it loops. For count 10 and 6 bytes left, the first pass
// gets 6, the next returns 0, and that end of file is reported as an error.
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

// The output parameters are set only on success; on false they keep what the caller had in them.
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
  std::string folder = FolderOf(path).string();
  // The mask can be read only by setting it, so it is put straight back.
  mode_t mask = umask(0);
  umask(mask);
  // The unnamed file is named later through /proc/self/fd.
  if (access("/proc/self/fd", X_OK) == 0) {
    fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      unnamed_ = true;
      return true;
    }
    // These codes mean that the kernel or file system lacks O_TMPFILE, so the named route is
    // tried. Other errors, such as a missing folder or no permission, would stop that route too
    // and are reported at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error = path + ": cannot create a file in " + folder + ": " + Reason();
      return false;
    }
  }
  InstallCleanup();
  // Held from before the file exists until its name is registered, so a signal cannot end the
  // process in between and strand it.
  SignalsHeld held;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    tempPath_ = TempNameBeside(path);
    // O_EXCL makes an existing name fail with EEXIST, which leads to another suffix instead of
    // overwriting someone's file.
    fd_ = open(tempPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666 & ~mask);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error = path + ": cannot create a file in " + folder + ": " + Reason();
    tempPath_.clear();
    return false;
  }
  if (tempPath_.size() < sizeof pendingTemp) {
    std::memcpy(pendingTemp, tempPath_.c_str(), tempPath_.size() + 1);
    pendingSet = 1;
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

// The data is flushed before any name is given, so a failed flush is found while the target is
// still untouched. Without replace, a hard link is used because it fails with EEXIST on an
// existing target, where rename would overwrite it.
bool OutputFile::Commit(bool replace, std::string& error) {
  // The message, including any Reason(), is built before Discard runs, whose close and unlink
  // could change errno.
  auto fail = [&](const std::string& what) {
    error = path_ + ": " + what;
    Discard();
    return false;
  };
  if (fsync(fd_) != 0) return fail("cannot write: " + Reason());
  if (unnamed_) {
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (!replace) {
      // The /proc entry is a symbolic link; AT_SYMLINK_FOLLOW links the file behind it, not the
      // entry itself.
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return fail(errno == EEXIST ? "exists, not replaced" : "cannot write: " + Reason());
    } else {
      // No call links an unnamed file over an existing one: a name beside it
      // for the moment of the rename, with the signals that could strand it held.
      SignalsHeld held;
      std::string temp;
      bool linked = false;
      for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
        temp = TempNameBeside(path_);
        linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!linked && errno != EEXIST) break;
      }
      if (!linked) return fail("cannot write: " + Reason());
      if (rename(temp.c_str(), path_.c_str()) != 0) {
        std::string reason = Reason();
        unlink(temp.c_str());
        return fail("cannot write: " + reason);
      }
    }
  } else {
    SignalsHeld held;
    bool done;
    if (replace) {
      done = rename(tempPath_.c_str(), path_.c_str()) == 0;
    } else {
      done = link(tempPath_.c_str(), path_.c_str()) == 0;
      if (done) unlink(tempPath_.c_str());
    }
    if (!done) return fail(errno == EEXIST && !replace ? "exists, not replaced" : "cannot write: " + Reason());
    tempPath_.clear();
    pendingSet = 0;
  }
  int fd = fd_;
  // Cleared before close, so the destructor does not close the number again even if close reports
  // an error.
  fd_ = -1;
  if (close(fd) != 0) {
    error = path_ + ": cannot write: " + Reason();
    return false;
  }
  return true;
}

// Safe to repeat: fd_ becomes -1 and tempPath_ empty, so a second call finds nothing to do.
// Resetting unnamed_ matters for Create, whose fallback route would otherwise be committed as an
// unnamed file.
void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) {
    SignalsHeld held;
    unlink(tempPath_.c_str());
    tempPath_.clear();
    pendingSet = 0;
  }
  unnamed_ = false;
}

}  // namespace packtool
