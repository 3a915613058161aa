#include "host/common/capture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/common/contact_sheet.h"
#include "host/common/frame_image.h"
#include "host/common/indexed_crc.h"
#include "host/common/key_input.h"
#include "host/common/machine_config.h"
#include "host/common/show_runner.h"
#include "host/common/video_writer.h"
#include "host/common/wav_file.h"
#include "platform/machine.h"
#include "show/show.h"
#include "show/show_status.h"

namespace host {

namespace {

// How long a --key press lasts.
constexpr uint64_t CaptureKeyHoldMs = 100;
// The log's lines go to the file once this many bytes wait, or this often.
constexpr uint64_t LogFlushBytes = 64 * 1024;
constexpr std::chrono::milliseconds LogFlushEvery{100};
// Longest piece of audio pulled from the source at once.
constexpr uint32_t AudioChunkFrames = 4096;

// The signal that asked the capture to stop, 0 while none did. The show runs
// on; the next frame hands over, the outputs are finished and the capture ends.
// A second signal is no hurry (timeout(1) sends its signal to the capture and
// then to its process group); a third ends the capture at once.
volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t stopSignals = 0;
constexpr int SignalsToKill = 3;

void OnStopSignal(int signal) {
  if (stopSignal == 0) stopSignal = signal;
  stopSignals = stopSignals + 1;
  if (stopSignals >= SignalsToKill) {
    std::signal(signal, SIG_DFL);
    raise(signal);
  }
}

std::string Absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
  }
}

// Whether the show could run in folder, as a change into it would say
// (errno set when not).
bool UsableFolder(const std::string& folder) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return access(folder.c_str(), X_OK) == 0;
}

bool SameName(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// One output the command line names.
struct Output {
  const char* option;
  std::string path;
  bool folder = false;   // --png
  bool anyKind = false;  // a log may go to a pipe or a device
};

// The output can be written where it is asked for, without making any
// folder but a missing --png folder itself.
bool CheckOutput(const Output& output, std::string& error) {
  const std::string name = std::string(output.option) + " " + output.path;
  struct stat info;
  if (stat(output.path.c_str(), &info) == 0) {
    if (output.folder) {
      if (!S_ISDIR(info.st_mode)) error = name + ": not a folder";
      else if (access(output.path.c_str(), W_OK | X_OK) != 0) error = name + ": cannot write in it: " + std::strerror(errno);
      return error.empty();
    }
    if (S_ISDIR(info.st_mode)) error = name + ": is a folder, not a file";
    else if (!S_ISREG(info.st_mode) && !output.anyKind) error = name + ": not a regular file";
    else if (access(output.path.c_str(), W_OK) != 0) error = name + ": cannot be written: " + std::strerror(errno);
    return error.empty();
  }
  if (errno != ENOENT) {
    error = name + ": " + std::strerror(errno);
    return false;
  }
  const std::string parent = std::filesystem::path(output.path).parent_path().string();
  if (stat(parent.c_str(), &info) != 0) {
    error = name + ": the folder " + parent + " does not exist";
  } else if (!S_ISDIR(info.st_mode)) {
    error = name + ": " + parent + " is not a folder";
  } else if (access(parent.c_str(), W_OK | X_OK) != 0) {
    error = name + ": cannot write in the folder " + parent + ": " + std::strerror(errno);
  }
  return error.empty();
}

// Where a path leads: its resolved name and, when it exists, its device and
// inode (hard links and bind mounts have other names).
struct Identity {
  std::string name;
  std::string resolved;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

Identity IdentityOf(const std::string& name, const std::string& path) {
  Identity id;
  id.name = name;
  std::error_code ec;
  id.resolved = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) id.resolved = path;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    id.exists = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
  }
  return id;
}

bool SameFile(const Identity& a, const Identity& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.resolved == b.resolved;
}

// Every output checked before the show starts: each can be written, no two
// are one file, and none is a file the show reads.
bool CheckOutputs(const CaptureOptions& options, std::string& error) {
  std::vector<Output> outputs;
  if (!options.logPath.empty()) outputs.push_back({"--log", options.logPath, false, true});
  if (!options.pngDirectory.empty()) outputs.push_back({"--png", options.pngDirectory, true, false});
  if (!options.wavPath.empty()) outputs.push_back({"--wav", options.wavPath});
  if (!options.sheetPath.empty()) outputs.push_back({"--sheet", options.sheetPath});
  if (!options.videoPath.empty()) outputs.push_back({"--video", options.videoPath});
  std::vector<Identity> seen;
  // The show's own files, as its DOS finds them: any case.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(options.directory.empty() ? "." : options.directory, ec)) {
    const std::string file = entry.path().filename().string();
    if (SameName(file, "VELTRA.DAT") || SameName(file, "MURANE.MOD"))
      seen.push_back(IdentityOf("the show's " + file, entry.path().string()));
  }
  for (const Output& output : outputs) {
    if (!CheckOutput(output, error)) return false;
    const Identity id = IdentityOf(output.option, output.path);
    for (const Identity& other : seen) {
      if (!SameFile(id, other)) continue;
      error = other.name[0] == '-' ? other.name + " and " + output.option + " name the same file, " + output.path
                                   : std::string(output.option) + " " + output.path + " is " + other.name;
      return false;
    }
    seen.push_back(id);
  }
  return true;
}

class CaptureHost : public machine::Host {
 public:
  explicit CaptureHost(const CaptureOptions& options) : options_(options) {}

  // Opens every output, or none: what was made is taken away again.
  bool OpenOutputs() {
    if (!Open()) {
      ending_ = true;
      FinishOutputs(EndFailed);
      return false;
    }
    if (options_.progress) scriptMs_ = ScriptMilliseconds();
    return true;
  }

  void Frame(const machine::VgaFrame& frame) override {
    if (stopSignal != 0) End(EndStopped);
    PullAudio(frame.time);
    if (log_ != nullptr) {
      // A picture the VGA says is unchanged has the CRC of the frame before.
      if (!frame.unchanged || !crcValid_) lastCrc_ = LogCrc(frame);
      crcValid_ = true;
      const int length = std::fprintf(log_, "%llu %llu %02x %ux%u %08x\n",
                                      static_cast<unsigned long long>(frame.number),
                                      static_cast<unsigned long long>(machine::Microseconds(frame.time)),
                                      frame.mode, frame.width, frame.height, lastCrc_);
      if (length < 0) WriteFailed(options_.logPath);
      logPending_ += static_cast<uint64_t>(length);
      // Whole lines go to the file a buffer at a time, and at least every
      // tenth of a second: a reader sees the frames as they come, and a
      // capture that dies leaves whole lines. With PNGs, every line goes
      // before its frame's file, so that a full disk leaves a log of every
      // frame with a PNG.
      if (!options_.pngDirectory.empty() || logPending_ >= LogFlushBytes ||
          std::chrono::steady_clock::now() - logFlushed_ >= LogFlushEvery) {
        FlushLog();
      }
    }
    // The last PNG written holds the picture until a changed one comes.
    if (!frame.unchanged) lastPng_.clear();
    if (!options_.pngDirectory.empty() && WantPng(frame.number)) {
      std::string error;
      const std::string path =
          (std::filesystem::path(options_.pngDirectory) / CaptureFrameName(frame.number)).string();
      const bool written = lastPng_.empty() ? WritePng(path, frame.width, frame.height, frame.rgb, error)
                                            : ReusePng(lastPng_, path, error);
      if (!written) Failed(error);
      lastPng_ = path;
    }
    if (sheet_) sheet_->Frame(frame);
    if (video_) {
      video_->Frame(frame);
      if (video_->Failed()) Failed(video_->Error());
    }
    ++frames_;
    lastFrameTime_ = frame.time;
    if (options_.progress && frame.number % 35 == 0) ShowProgress();
  }

  // Only the outputs that take pictures make the VGA scan one out.
  bool WantsPicture(uint64_t number) override {
    return log_ != nullptr || sheet_ || video_ || (!options_.pngDirectory.empty() && WantPng(number));
  }

  // The log takes a frame whose colours alone changed from its indices.
  bool WantsRgb(const machine::VgaFrame& frame) override {
    return sheet_ || video_ || (!options_.pngDirectory.empty() && WantPng(frame.number)) ||
           (!frame.sameIndices && !SixteenColours(frame));
  }

  static bool SixteenColours(const machine::VgaFrame& frame) { return frame.colours == 16; }

  void Teletype(char ch) override {
    ClearProgress();
    std::fputc(ch, stdout);
    if (ch == '\n' && std::fflush(stdout) != 0) WriteFailed("standard output");
  }

  bool OpenAudio(machine::AudioSource* source) override {
    // Audio before the music starts is silence of the same timeline.
    PullAudio(machine::Now());
    source_ = source;
    return true;
  }

  void CloseAudio() override {
    PullAudio(machine::Now());
    source_ = nullptr;
  }

  void Finish(int status) override {
    (void)status;
    PullAudio(machine::Now());
    if (std::fflush(stdout) != 0) WriteFailed("standard output");
  }

  // After the show: the outputs finished. The status to exit with, the
  // show's own when all went well.
  int Close(int showStatus) {
    if (stopSignal != 0) End(EndStopped);
    if (wav_.IsOpen() && !sounded_) SaySilent();
    ending_ = true;
    FinishOutputs(EndComplete);
    // A signal while the video was joined: that video is whole.
    if (stopSignal != 0) End(EndStopped);
    return failed_ ? 2 : showStatus;
  }

  // Before the show: a signal that came while the outputs were opened.
  void StopIfAsked() {
    if (stopSignal != 0) End(EndStopped);
  }

 private:
  enum Ending {
    EndComplete,  // the show is over: everything is finished
    EndStopped,   // a signal, or the log's reader went away: what there is, finished
    EndFailed,    // a write failed: whole lines and samples kept, the rest taken away
  };

  bool Open() {
    std::string error;
    // First the check that takes ffmpeg: nothing else is made when it fails.
    if (!options_.videoPath.empty()) {
      video_ = std::make_unique<VideoWriter>();
      if (!video_->Open(options_.videoPath, error)) {
        video_.reset();
        return Fail(error);
      }
    }
    if (!options_.pngDirectory.empty()) {
      if (mkdir(options_.pngDirectory.c_str(), 0777) == 0) madePngDirectory_ = true;
      else if (errno != EEXIST) return Fail(options_.pngDirectory + ": " + std::strerror(errno));
    }
    if (!options_.logPath.empty()) {
      // Never waits: a FIFO that no one reads is refused.
      const int fd = open(options_.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
      if (fd < 0) {
        return Fail(options_.logPath + ": " + (errno == ENXIO ? "nothing reads from it" : std::strerror(errno)));
      }
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      struct stat info;
      logRegular_ = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
      log_ = fdopen(fd, "w");
      if (log_ == nullptr) {
        close(fd);
        return Fail(options_.logPath + ": " + std::strerror(errno));
      }
      // Room for a flush's worth and a line more: stdio never writes a part.
      logBuffer_.resize(2 * LogFlushBytes);
      std::setvbuf(log_, logBuffer_.data(), _IOFBF, logBuffer_.size());
      logFlushed_ = std::chrono::steady_clock::now();
    }
    wavPath_ = options_.wavPath;
    // The video's music comes from a WAV of its own when none is asked for.
    if (video_ && wavPath_.empty()) wavPath_ = (std::filesystem::path(video_->WorkDirectory()) / "music.wav").string();
    if (!wavPath_.empty() && !wav_.Open(wavPath_, error)) return Fail(error);
    if (!options_.sheetPath.empty()) sheet_ = std::make_unique<ContactSheet>();
    return true;
  }

  // The CRC of the frame's RGB bytes. While only the colours change, it
  // comes from the indices, gathered once for the picture.
  uint32_t LogCrc(const machine::VgaFrame& frame) {
    if (!frame.sameIndices || frame.indices == nullptr) indexedCrc_.Forget();
    const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    if (frame.indices != nullptr && frame.sameIndices) {
      if (indexedCrc_.Prepared()) return indexedCrc_.Crc(frame.palette);
      if (frame.rgb == nullptr) {
        indexedCrc_.Prepare(frame.indices, pixels);
        return indexedCrc_.Crc(frame.palette);
      }
    }
    if (frame.rgb == nullptr && SixteenColours(frame)) {
      return indexedCrc_.CrcOfSixteenColours(frame.indices, pixels, frame.palette);
    }
    return FrameCrc(frame);
  }

  void FlushLog() {
    if (std::fflush(log_) != 0) return WriteFailed(options_.logPath);
    logBytes_ += logPending_;
    logPending_ = 0;
    logFlushed_ = std::chrono::steady_clock::now();
  }

  // Finishes the outputs as the ending asks; failures are said on stderr.
  void FinishOutputs(Ending ending) {
    if (finished_) return;
    finished_ = true;
    ClearProgress();
    if (log_ != nullptr) {
      const bool ok = std::fflush(log_) == 0 && !std::ferror(log_);
      // A line cut short by a failed write is taken back.
      if (!ok && logRegular_) {
        if (ftruncate(fileno(log_), static_cast<off_t>(logBytes_)) != 0) {
          // Nothing better to do: the message below names the file.
        }
      }
      std::fclose(log_);
      log_ = nullptr;
      if (!ok && !pipeClosed_) Fail(options_.logPath + ": write failed");
      if (ending == EndFailed && logRegular_ && logBytes_ == 0) std::remove(options_.logPath.c_str());
    }
    std::string error;
    if (wav_.IsOpen()) {
      if (!wav_.Close(error)) Fail(error);
      if (ending == EndFailed && wav_.DataBytes() == 0 && !options_.wavPath.empty()) std::remove(wavPath_.c_str());
    }
    if (sheet_ && ending != EndFailed && !sheet_->Write(options_.sheetPath, error)) Fail(error);
    if (video_) {
      if (ending == EndFailed || failed_) {
        video_->Discard();
        if (frames_ > 0) Say(options_.videoPath + ": not made, the capture failed; its parts were removed");
      } else if (!video_->Finish(wavPath_, error)) {
        Fail(error + "; its parts were removed");
      } else {
        SayVideoWritten();
      }
      video_.reset();
    }
    if (ending == EndFailed && madePngDirectory_) rmdir(options_.pngDirectory.c_str());  // only when empty
  }

  // Ends the capture now, from inside the show's run, with the outputs
  // finished as far as they can be.
  [[noreturn]] void End(Ending ending) {
    ending_ = true;
    const int signal = stopSignal;
    FinishOutputs(ending);
    std::fflush(stdout);
    if (pipeClosed_) {
      // Quietly, as a program that writes into a closed pipe ends.
      std::signal(SIGPIPE, SIG_DFL);
      raise(SIGPIPE);
      std::_Exit(128 + SIGPIPE);
    }
    if (ending == EndStopped) {
      std::fprintf(stderr, "tessaloc-capture: stopped by %s after %s\n", SignalName(signal),
                   Plural(frames_, "frame", "frames").c_str());
      std::fflush(stderr);
      std::_Exit(128 + signal);
    }
    std::fflush(stderr);
    std::_Exit(2);
  }

  // --wav and --video take music: a silent one is worth a line.
  void SaySilent() {
    std::string outputs = options_.wavPath.empty() ? options_.videoPath : options_.wavPath;
    if (!options_.wavPath.empty() && video_) outputs += " and " + options_.videoPath;
    bool card = false;
    for (const std::string& entry : machine::DosEnvironment()) card = card || entry.rfind(machine::SoundCardVariable, 0) == 0;
    const char* why = !card     ? "the machine has no sound card (--no-sound-card or TESSALOC_SOUND_CARD=none)"
                      : !opened_ ? "the show's music did not play"
                                 : "the module made no sound";
    Say(outputs + ": the music is silent: " + why);
  }

  void SayVideoWritten() {
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(options_.videoPath, ec);
    const double seconds = static_cast<double>(machine::Microseconds(lastFrameTime_)) / 1e6;
    char line[160];
    std::snprintf(line, sizeof line, "%llu frames, %d:%04.1f, %.1f MB",
                  static_cast<unsigned long long>(video_->Frames()), static_cast<int>(seconds) / 60,
                  seconds - 60.0 * (static_cast<int>(seconds) / 60), ec ? 0.0 : static_cast<double>(bytes) / 1e6);
    Say(options_.videoPath + ": " + line);
  }

  void Say(const std::string& message) {
    ClearProgress();
    std::fprintf(stderr, "tessaloc-capture: %s\n", message.c_str());
  }

  bool Fail(const std::string& message) {
    if (!failed_) Say(message);
    failed_ = true;
    return false;
  }

  // A write failed during the show: the capture ends at once.
  void Failed(const std::string& message) {
    Fail(message);
    if (!ending_) End(EndFailed);
  }

  void WriteFailed(const std::string& name) {
    if (errno == EPIPE) {
      pipeClosed_ = true;
      if (!ending_) End(EndStopped);
      return;
    }
    Failed(name + ": write failed: " + std::strerror(errno));
  }

  void WavFailed() {
    source_ = nullptr;
    Failed(wav_.Error());
  }

  bool WantPng(uint64_t number) const {
    if (options_.every != 0) return number % options_.every == 0;
    if (!options_.at.empty()) return options_.at.count(number) != 0;
    return true;
  }

  uint64_t Pending(machine::Time t) const {
    const uint64_t target = AudioFramesBefore(t);
    return target > wav_.FramesWritten() ? target - wav_.FramesWritten() : 0;
  }

  void PullAudio(machine::Time t) {
    if (!wav_.IsOpen()) return;
    uint64_t pending = Pending(t);
    // Silence while nothing plays, written as the show goes like the music.
    if (source_ == nullptr) {
      if (!wav_.AppendSilence(pending)) WavFailed();
      return;
    }
    opened_ = true;
    while (pending > 0) {
      const uint32_t piece = pending > AudioChunkFrames ? AudioChunkFrames : static_cast<uint32_t>(pending);
      source_->Render(audio_, piece);
      for (uint32_t i = 0; i < piece * 2 && !sounded_; ++i) sounded_ = audio_[i] != 0;
      if (!wav_.Append(audio_, piece)) return WavFailed();
      pending -= piece;
    }
  }

  void ShowProgress() {
    if (scriptMs_ == 0) return;
    const uint64_t shownMs = static_cast<uint64_t>(CurrentShowStatus().elapsed) * 1000 / PitUnitsPerSecond;
    uint64_t percent = shownMs * 100 / scriptMs_;
    if (percent > 100) percent = 100;
    if (progressShown_ && percent == lastPercent_) return;
    lastPercent_ = percent;
    std::fprintf(stderr, "\rtessaloc-capture: %3llu%% of the show", static_cast<unsigned long long>(percent));
    progressShown_ = true;
  }

  // The progress line goes away before the show's own text and at the end.
  void ClearProgress() {
    if (!progressShown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progressShown_ = false;
  }

  const CaptureOptions& options_;
  FILE* log_ = nullptr;
  bool logRegular_ = false;
  uint64_t logBytes_ = 0;     // whole lines written to the log
  uint64_t logPending_ = 0;   // lines in the log's buffer
  std::vector<char> logBuffer_;
  std::chrono::steady_clock::time_point logFlushed_;
  bool madePngDirectory_ = false;
  WavWriter wav_;
  machine::AudioSource* source_ = nullptr;
  int16_t audio_[AudioChunkFrames * 2] = {};
  std::unique_ptr<ContactSheet> sheet_;
  std::unique_ptr<VideoWriter> video_;
  std::string wavPath_;
  std::string lastPng_;       // the PNG of the picture shown now, if written
  uint32_t lastCrc_ = 0;
  bool crcValid_ = false;
  IndexedCrc indexedCrc_;
  uint64_t frames_ = 0;       // frames every output has taken
  machine::Time lastFrameTime_ = 0;
  bool opened_ = false;       // the music played into the WAV
  bool sounded_ = false;      // and made a sound
  uint64_t scriptMs_ = 0;
  bool progressShown_ = false;
  uint64_t lastPercent_ = 0;
  bool failed_ = false;
  bool ending_ = false;       // the outputs are being finished
  bool finished_ = false;
  bool pipeClosed_ = false;   // the log's or the text's reader went away
};

}  // namespace

std::string CaptureFrameName(uint64_t number) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(number));
  return name;
}

int RunCapture(const CaptureOptions& given) {
  // Output paths stay relative to where the capture was started.
  CaptureOptions options = given;
  options.logPath = Absolute(options.logPath);
  options.pngDirectory = Absolute(options.pngDirectory);
  options.wavPath = Absolute(options.wavPath);
  options.sheetPath = Absolute(options.sheetPath);
  options.videoPath = Absolute(options.videoPath);
  if (!options.directory.empty() && !UsableFolder(options.directory)) {
    std::fprintf(stderr, "tessaloc-capture: %s: %s\n", options.directory.c_str(), std::strerror(errno));
    return 2;
  }
  machine::Config config = ConfigFromEnvironment(machine::ClockMode::Virtual);
  if (!options.directory.empty()) config.directory = options.directory;
  if (options.noSoundCard) config.soundCard = machine::SoundCard::Absent;
  config.renderAhead = options.renderAhead;
  std::string error;
  if (!CheckOutputs(options, error)) {
    std::fprintf(stderr, "tessaloc-capture: %s\n", error.c_str());
    return 2;
  }

  // A write into a closed pipe is an error to handle, not the end; the
  // two stop signals end the capture in order at the next frame.
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  struct sigaction oldInt {}, oldTerm {};
  stopSignal = 0;
  stopSignals = 0;
  sigaction(SIGINT, &stop, &oldInt);
  sigaction(SIGTERM, &stop, &oldTerm);
  void (*oldPipe)(int) = std::signal(SIGPIPE, SIG_IGN);

  CaptureHost host(options);
  int status = 2;
  if (host.OpenOutputs()) {
    host.StopIfAsked();
    const int showStatus = RunShowOn(host, config, [&options] {
      for (const CaptureKey& key : options.keys) ScheduleKeyPress(PcKey{key.code, false}, key.atMs, CaptureKeyHoldMs);
    });
    status = host.Close(showStatus);
  }
  std::signal(SIGPIPE, oldPipe);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  return status;
}

}  // namespace host
