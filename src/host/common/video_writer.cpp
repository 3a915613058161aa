// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/video_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/common/printable_name.h"
#include "host/common/shell.h"

namespace host {

namespace {

std::string Seconds(uint64_t t) {
  char text[48];
  const uint64_t whole = t / machine::TicksPerSecond;
  // The remainder times 1000000000 may not fit in 64 bits, hence the wider type. The ninth decimal
  // is cut off, not rounded.
  const unsigned __int128 rest = static_cast<unsigned __int128>(t % machine::TicksPerSecond) * 1000000000ull;
  std::snprintf(text, sizeof text, "%llu.%09llu", static_cast<unsigned long long>(whole),
                static_cast<unsigned long long>(rest / machine::TicksPerSecond));
  return text;
}

// Only a is lowered, so b must be given in lower case: ".MP4" matches ".mp4".
bool Lower(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// The codecs for a container, chosen by its extension: lossless FFV1 and
// FLAC, or H.264 and AAC where those are what players expect.
std::string Codecs(const std::string& path, const char* video) {
  const std::string extension = std::filesystem::path(path).extension().string();
  // These containers ignore video and encode anew, even when Finish asks for a copy.
  if (Lower(extension, ".mp4") || Lower(extension, ".mov") || Lower(extension, ".m4v")) {
    return "-c:v libx264 -preset veryfast -crf 0 -pix_fmt yuv444p -c:a aac -b:a 320k -movflags +faststart";
  }
  return std::string("-c:v ") + video + " -c:a flac";
}

// The parts folder of the video being made and the command that runs, as a
// signal handler finds them: a fixed buffer and descriptors, no allocation.
char partsPath[4096];
volatile sig_atomic_t partsFolder = -1;   // open on the parts folder
volatile sig_atomic_t runningCommand = -1;

void KeepPartsFolder(const std::string& folder) {
  if (folder.size() >= sizeof partsPath) return;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  std::memcpy(partsPath, folder.c_str(), folder.size() + 1);
  partsFolder = fd;
}

void ForgetPartsFolder() {
  const int fd = partsFolder;
  partsFolder = -1;
  if (fd >= 0) close(fd);
}

}  // namespace

void RemoveVideoPartsNow() {
  const pid_t command = runningCommand;
  if (command > 0) {
    kill(-command, SIGKILL);
    int status = 0;
    waitpid(command, &status, 0);
  }
  const int fd = partsFolder;
  if (fd < 0) return;
  // The folder holds files only (its runs, the music, the join).
  alignas(8) char entries[4096];
  for (;;) {
    lseek(fd, 0, SEEK_SET);
    const long got = syscall(SYS_getdents64, fd, entries, sizeof entries);
    if (got <= 0) break;
    bool removed = false;
    for (long at = 0; at < got;) {
      struct Entry {
        uint64_t inode;
        int64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
      };
      const Entry* entry = reinterpret_cast<const Entry*>(entries + at);
      const char* name = entries + at + offsetof(Entry, name);
      if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))) {
        removed = unlinkat(fd, name, 0) == 0 || removed;
      }
      at += entry->length;
    }
    if (!removed) break;
  }
  rmdir(partsPath);
}

pid_t StartCommand(const std::string& command, FILE** input) {
  int fds[2] = {-1, -1};
  if (input != nullptr && pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input != nullptr) posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group: a Ctrl-C at the terminal goes to the capture,
  // which then ends the file in order, not to ffmpeg in the middle of it.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string shell = "/bin/sh", dashC = "-c", text = command;
  char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};
  pid_t pid = -1;
  // A stop signal waits until the command is known to the handler, which
  // kills it before it clears the parts folder.
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  const int error = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  if (error == 0) runningCommand = pid;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (input != nullptr) close(fds[0]);
  if (error != 0) {
    if (input != nullptr) close(fds[1]);
    errno = error;
    return -1;
  }
  if (input != nullptr) {
    *input = fdopen(fds[1], "w");
    if (*input == nullptr) close(fds[1]);
  }
  return pid;
}

int WaitCommand(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (runningCommand == pid) runningCommand = -1;
      return -1;
    }
  }
  if (runningCommand == pid) runningCommand = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

int RunCommand(const std::string& command) { return WaitCommand(StartCommand(command, nullptr)); }

// The first line of a command's messages, "" when it said nothing.
std::string FirstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// What ffmpeg, its loader or its libraries say when memory runs out (under
// ulimit -v, the loader cannot even map the libraries).
bool LacksMemory(const std::string& message) {
  static const char* const signs[] = {"failed to map segment", "Cannot allocate memory", "malloc of size",
                                      "out of memory", "Out of memory"};
  for (const char* sign : signs) {
    if (message.find(sign) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool FfmpegAvailable() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

VideoWriter::~VideoWriter() { Discard(); }

void VideoWriter::Discard() {
  if (encoder_ != nullptr) {
    std::fclose(encoder_);
    encoder_ = nullptr;
    WaitCommand(encoderPid_);
  }
  if (!workDir_.empty()) {
    // Forgotten only once gone: a third stop signal in between still
    // finds the folder and finishes clearing it.
    std::error_code ec;
    std::filesystem::remove_all(workDir_, ec);
    ForgetPartsFolder();
    workDir_.clear();
  }
}

// Later errors mostly follow from the first, so only that one is kept. Returning false lets
// callers pass the failure straight on.
bool VideoWriter::Fail(const std::string& message) {
  if (!failed_) error_ = message;
  failed_ = true;
  return false;
}

bool VideoWriter::Open(const std::string& path, std::string& error) {
  path_ = path;
  if (!FfmpegAvailable()) {
    error = path + ": --video needs ffmpeg, which is not installed";
    return false;
  }
  // A folder of its own beside the file, never one the user has.
  std::string pattern = path + ".parts-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    error = path + ": cannot make a folder beside it: " + std::strerror(errno);
    return false;
  }
  workDir_ = pattern;
  KeepPartsFolder(workDir_);
  // A moment of black and silence in the same container and codecs: the
  // container is one ffmpeg knows and the codecs fit it.
  const std::string probe = (std::filesystem::path(workDir_) / ("probe" + std::filesystem::path(path).extension().string())).string();
  const std::string probeLog = (std::filesystem::path(workDir_) / "probe.log").string();
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=16x16:r=70:d=0.1 -f lavfi -i "
      "anullsrc=r=48000:cl=stereo -t 0.1 -map 0:v -map 1:a " +
      Codecs(path, "ffv1 -level 3 -pix_fmt bgr0") + " " + Quote(probe) + " 2>" + Quote(probeLog);
  const pid_t pid = StartCommand(command, nullptr);
  const int spawnError = pid < 0 ? errno : 0;
  const int status = WaitCommand(pid);
  if (status != 0) {
    const std::string trouble = FirstLine(probeLog);
    if (spawnError != 0) {
      error = PrintableName(path) + ": ffmpeg could not start: " + std::strerror(spawnError);
    } else if (LacksMemory(trouble)) {
      error = PrintableName(path) + ": ffmpeg could not start for lack of memory (" + std::strerror(ENOMEM) +
              "): " + PrintableName(trouble);
    } else {
      const std::string extension = std::filesystem::path(path).extension().string();
      error = PrintableName(path) + ": ffmpeg cannot make a video " +
              (extension.empty() ? std::string("without an extension") : "of the kind " + PrintableName(extension)) +
              " (.mkv, .mp4 and .mov work)";
    }
    Discard();
    return false;
  }
  std::error_code ec;
  std::filesystem::remove(probe, ec);
  std::filesystem::remove(probeLog, ec);
  return true;
}

bool VideoWriter::StartRun(uint64_t firstTime, uint64_t period) {
  Run run;
  char name[32];
  std::snprintf(name, sizeof name, "run-%04zu.mkv", runs_.size());
  run.file = (std::filesystem::path(workDir_) / name).string();
  run.firstTime = firstTime;
  run.period = period;
  // The exact rate as a fraction of machine time.
  const std::string rate = std::to_string(machine::TicksPerSecond) + "/" + std::to_string(period);
  const std::string command = "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt rgb24 -video_size " +
                              std::to_string(VideoWidth) + "x" + std::to_string(VideoHeight) + " -framerate " + rate +
                              " -i pipe:0 -c:v ffv1 -level 3 -pix_fmt bgr0 " + Quote(run.file);
  encoderPid_ = StartCommand(command, &encoder_);
  if (encoderPid_ < 0 || encoder_ == nullptr) {
    const int why = errno;
    WaitCommand(encoderPid_);
    encoder_ = nullptr;
    return Fail(path_ + ": ffmpeg could not start: " + std::strerror(why));
  }
  runs_.push_back(run);
  return true;
}

bool VideoWriter::EndRun() {
  if (encoder_ == nullptr) return true;
  // Closing flushes the last frames and signals the end of input; waiting first would hang, as
  // ffmpeg would still be reading.
  std::fclose(encoder_);
  encoder_ = nullptr;
  const int status = WaitCommand(encoderPid_);
  if (status != 0) return Fail(path_ + ": ffmpeg failed to encode " + runs_.back().file);
  return true;
}

bool VideoWriter::WritePending(uint64_t period) {
  // A run has one fixed rate. Frames at 100, 110, 120 and 132 give a run of two frames with period
  // 10, then one with period 12 starting at 120.
  if (encoder_ == nullptr || period != lastPeriod_) {
    if (!EndRun() || !StartRun(pendingTime_, period)) return false;
    lastPeriod_ = period;
  }
  if (std::fwrite(pending_.rgb.data(), 1, pending_.rgb.size(), encoder_) != pending_.rgb.size()) {
    return Fail(path_ + ": ffmpeg stopped taking frames");
  }
  ++runs_.back().frames;
  ++frames_;
  return true;
}

void VideoWriter::Frame(const machine::VgaFrame& frame) {
  if (failed_ || workDir_.empty()) return;
  if (hasPending_) {
    // A frame no later than the pending one has no duration to give and is dropped. An unchanged
    // frame after it refers to the dropped picture, so the pending one may not be reused for it.
    if (frame.time <= pendingTime_) {
      pendingIsShown_ = false;
      return;
    }
    WritePending(frame.time - pendingTime_);
  }
  // An unchanged picture is the one already fitted.
  if (!frame.unchanged || !pendingIsShown_) pending_ = FitFrame(frame, VideoWidth, VideoHeight);
  pendingIsShown_ = true;
  pendingTime_ = frame.time;
  hasPending_ = true;
}

bool VideoWriter::Finish(const std::string& wavPath, std::string& error) {
  if (!failed_ && hasPending_) {
    // The last frame lasts one period of its timing.
    WritePending(lastPeriod_ != 0 ? lastPeriod_ : machine::TicksPerSecond / 70);
    hasPending_ = false;
  }
  // A failure here sets failed_, which is tested below.
  EndRun();
  if (!failed_ && runs_.empty()) Fail(path_ + ": the show handed over no frames");
  if (failed_) {
    error = error_;
    return false;
  }
  const std::string list = (std::filesystem::path(workDir_) / "runs.ffconcat").string();
  {
    std::ofstream out(list);
    out << "ffconcat version 1.0\n";
    for (size_t i = 0; i < runs_.size(); ++i) {
      // A run lasts until the next one starts; the last lasts its frames times their period.
      const uint64_t end = i + 1 < runs_.size() ? runs_[i + 1].firstTime
                                                : runs_[i].firstTime + runs_[i].frames * runs_[i].period;
      // Bare names suffice, as the list lies in the same folder as the runs.
      out << "file " << Quote(std::filesystem::path(runs_[i].file).filename().string()) << "\n";
      out << "duration " << Seconds(end - runs_[i].firstTime) << "\n";
    }
    if (!out) {
      error = list + ": cannot write";
      return false;
    }
  }
  const uint64_t start = runs_.front().firstTime;
  const Run& last = runs_.back();
  // Runs at 100 with two frames of 10 and at 120 with three of 12 give 120 + 36 - 100 = 56.
  const uint64_t length = last.firstTime + last.frames * last.period - start;
  // Joined under the parts folder and moved into place whole.
  const std::string joined =
      (std::filesystem::path(workDir_) / ("joined" + std::filesystem::path(path_).extension().string())).string();
  // The music from the first frame's retrace on, as long as the frames.
  const std::string command = "ffmpeg -nostdin -loglevel error -y -f concat -safe 0 -i " + Quote(list) + " -ss " +
                              Seconds(start) + " -t " + Seconds(length) + " -i " + Quote(wavPath) +
                              " -map 0:v -map 1:a " + Codecs(path_, "copy") + " " + Quote(joined);
  if (RunCommand(command) != 0) {
    error = path_ + ": ffmpeg could not join the frames and the music";
    return false;
  }
  // The work folder lies beside the target, so the rename replaces it in one step; a join that
  // failed leaves an existing file as it was.
  if (std::rename(joined.c_str(), path_.c_str()) != 0) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace host
