#include "host/common/capture.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/common/contact_sheet.h"
#include "host/common/frame_image.h"
#include "host/common/scan_codes.h"
#include "host/common/video_writer.h"
#include "host/common/wav_file.h"
#include "platform/machine.h"
#include "show/show.h"
#include "show/show_state.h"

namespace host {

namespace {

constexpr uint64_t KeyHoldMs = 100;
// Longest piece of audio pulled from the source at once.
constexpr uint32_t AudioChunkFrames = 4096;

bool ParseNumber(const std::string& text, uint64_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

std::string Absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

// Sum of the durations of the script's entries, in milliseconds.
uint64_t ScriptMilliseconds() {
  uint64_t total = 0;
  for (uint32_t offset = 0; offset < activeScriptSize; offset += sizeof(ShowEntry)) {
    const uint32_t timing = ScriptTimingAt(offset);
    if (timing == ScriptEnd) break;
    total += timing & 0xFFFFu;
  }
  return total;
}

class CaptureHost : public machine::Host {
 public:
  explicit CaptureHost(const CaptureOptions& options) : options_(options) {}

  bool OpenOutputs() {
    if (!options_.logPath.empty()) {
      log_ = std::fopen(options_.logPath.c_str(), "w");
      if (log_ == nullptr) return Fail(options_.logPath + ": " + std::strerror(errno));
    }
    if (!options_.pngDirectory.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(options_.pngDirectory, ec);
      if (ec) return Fail(options_.pngDirectory + ": " + ec.message());
    }
    std::string error;
    wavPath_ = options_.wavPath;
    if (!options_.videoPath.empty()) {
      video_ = std::make_unique<VideoWriter>();
      if (!video_->Open(options_.videoPath, error)) return Fail(error);
      // The video's music comes from a WAV of its own when none is asked for.
      if (wavPath_.empty()) wavPath_ = (std::filesystem::path(video_->WorkDirectory()) / "music.wav").string();
    }
    if (!wavPath_.empty() && !wav_.Open(wavPath_, error)) return Fail(error);
    if (!options_.sheetPath.empty()) sheet_ = std::make_unique<ContactSheet>();
    if (options_.progress) scriptMs_ = ScriptMilliseconds();
    return true;
  }

  void Frame(const machine::VgaFrame& frame) override {
    PullAudio(frame.time);
    if (log_ != nullptr) {
      // A picture the VGA says is unchanged has the CRC of the frame before.
      if (!frame.unchanged || !crcValid_) lastCrc_ = FrameCrc(frame);
      crcValid_ = true;
      std::fprintf(log_, "%llu %llu %02x %ux%u %08x\n",
                   static_cast<unsigned long long>(frame.number),
                   static_cast<unsigned long long>(machine::Microseconds(frame.time)),
                   frame.mode, frame.width, frame.height, lastCrc_);
    }
    if (!options_.pngDirectory.empty() && WantPng(frame.number)) {
      std::string error;
      const std::string path =
          (std::filesystem::path(options_.pngDirectory) / CaptureFrameName(frame.number)).string();
      if (!WritePng(path, frame.width, frame.height, frame.rgb, error)) Fail(error);
    }
    if (sheet_) sheet_->Frame(frame);
    if (video_) video_->Frame(frame);
    if (options_.progress && frame.number % 35 == 0) ShowProgress();
  }

  void Teletype(char ch) override {
    ClearProgress();
    std::fputc(ch, stdout);
    if (ch == '\n') std::fflush(stdout);
  }

  bool OpenAudio(machine::AudioSource* source) override {
    // Audio before the music starts is silence of the same timeline.
    if (wav_.IsOpen()) wav_.AppendSilence(Pending(machine::Now()));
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
    if (wav_.IsOpen()) wav_.AppendSilence(Pending(machine::Now()));
    std::fflush(stdout);
  }

  bool CloseOutputs() {
    ClearProgress();
    if (log_ != nullptr) {
      const bool ok = std::fflush(log_) == 0 && !std::ferror(log_);
      std::fclose(log_);
      log_ = nullptr;
      if (!ok) Fail(options_.logPath + ": write failed");
    }
    std::string error;
    if (!wav_.Close(error)) Fail(error);
    if (sheet_ && !sheet_->Write(options_.sheetPath, error)) Fail(error);
    if (video_ && !failed_ && !video_->Finish(wavPath_, error)) Fail(error);
    video_.reset();
    return !failed_;
  }

 private:
  bool Fail(const std::string& message) {
    if (!failed_) std::fprintf(stderr, "tessaloc-capture: %s\n", message.c_str());
    failed_ = true;
    return false;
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
    if (!wav_.IsOpen() || source_ == nullptr) return;
    uint64_t pending = Pending(t);
    while (pending > 0) {
      const uint32_t piece = pending > AudioChunkFrames ? AudioChunkFrames : static_cast<uint32_t>(pending);
      source_->Render(audio_, piece);
      if (!wav_.Append(audio_, piece)) {
        Fail(wavPath_ + ": write failed");
        source_ = nullptr;
        return;
      }
      pending -= piece;
    }
  }

  void ShowProgress() {
    if (scriptMs_ == 0) return;
    const uint64_t shownMs = static_cast<uint64_t>(showState.elapsedTime.load()) * 1000 / PitUnitsPerSecond;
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
  WavWriter wav_;
  machine::AudioSource* source_ = nullptr;
  int16_t audio_[AudioChunkFrames * 2] = {};
  std::unique_ptr<ContactSheet> sheet_;
  std::unique_ptr<VideoWriter> video_;
  std::string wavPath_;
  uint32_t lastCrc_ = 0;
  bool crcValid_ = false;
  uint64_t scriptMs_ = 0;
  bool progressShown_ = false;
  uint64_t lastPercent_ = 0;
  bool failed_ = false;
};

}  // namespace

const char* CaptureUsage() {
  return "Usage: tessaloc-capture [options]\n"
         "Runs the show headless on the virtual clock, as fast as the machine runs.\n"
         "\n"
         "  --help            this text\n"
         "  -C DIR            run in DIR (where VELTRA.DAT and MURANE.MOD are)\n"
         "  --log FILE        one line per frame: N T MODE WxH CRC\n"
         "                    (T machine time in microseconds, CRC-32 of the RGB24 frame)\n"
         "  --png DIR         write frames as PNG into DIR (every frame unless --every or --at)\n"
         "  --every N         with --png: every Nth frame (0, N, 2N, ...)\n"
         "  --at N,N,...      with --png: these frame numbers\n"
         "  --key NAME@MS     press key NAME at MS milliseconds of machine time, release it\n"
         "                    100 ms later (repeatable; esc, enter, space, tab, backspace,\n"
         "                    a-z, 0-9, f1-f10)\n"
         "  --wav FILE        the music that played, 48 kHz stereo 16-bit\n"
         "  --sheet FILE.png  contact sheet: one labelled frame per script entry\n"
         "  --video FILE      frames and music through ffmpeg, each frame at its retrace\n"
         "                    time (lossless FFV1 and FLAC; H.264 and AAC for .mp4/.mov)\n"
         "\n"
         "Exits with the show's exit status (2 when an output cannot be written).\n";
}

bool ParseCaptureArguments(const std::vector<std::string>& args, CaptureOptions& options,
                           std::string& error) {
  options = CaptureOptions();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      if (out.empty()) {
        error = arg + " needs a non-empty value";
        return false;
      }
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "-C") {
      if (!value(options.directory)) return false;
    } else if (arg == "--log") {
      if (!value(options.logPath)) return false;
    } else if (arg == "--png") {
      if (!value(options.pngDirectory)) return false;
    } else if (arg == "--wav") {
      if (!value(options.wavPath)) return false;
    } else if (arg == "--sheet") {
      if (!value(options.sheetPath)) return false;
    } else if (arg == "--video") {
      if (!value(options.videoPath)) return false;
    } else if (arg == "--every") {
      if (!value(text)) return false;
      if (!ParseNumber(text, options.every) || options.every == 0) {
        error = "--every needs a frame count of 1 or more, not \"" + text + "\"";
        return false;
      }
    } else if (arg == "--at") {
      if (!value(text)) return false;
      size_t start = 0;
      while (true) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint64_t number = 0;
        if (!ParseNumber(item, number)) {
          error = "--at needs frame numbers separated by commas, not \"" + text + "\"";
          return false;
        }
        options.at.insert(number);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (arg == "--key") {
      if (!value(text)) return false;
      const size_t atSign = text.rfind('@');
      CaptureKey key;
      if (atSign == std::string::npos || atSign == 0) {
        error = "--key needs NAME@MS, not \"" + text + "\"";
        return false;
      }
      key.name = text.substr(0, atSign);
      if (!ParseNumber(text.substr(atSign + 1), key.atMs)) {
        error = "--key needs a time in whole milliseconds after '@', not \"" + text + "\"";
        return false;
      }
      if (!ScanCodeForKeyName(key.name, key.code)) {
        error = "--key: unknown key name \"" + key.name + "\"";
        return false;
      }
      options.keys.push_back(key);
    } else {
      error = "unknown option \"" + arg + "\" (see --help)";
      return false;
    }
  }
  if ((options.every != 0 || !options.at.empty()) && options.pngDirectory.empty()) {
    error = "--every and --at need --png DIR";
    return false;
  }
  if (options.every != 0 && !options.at.empty()) {
    error = "--every and --at exclude each other";
    return false;
  }
  return true;
}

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
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
    std::fprintf(stderr, "tessaloc-capture: -C %s: %s\n", options.directory.c_str(), std::strerror(errno));
    return 2;
  }

  machine::Reset(machine::ConfigFromEnvironment(machine::ClockMode::Virtual));
  ResetProgramState();
  CaptureHost host(options);
  if (!host.OpenOutputs()) return 2;
  machine::SetHost(&host);
  for (const CaptureKey& key : options.keys) {
    machine::ScheduleScanCode(machine::FromMilliseconds(key.atMs), key.code);
    machine::ScheduleScanCode(machine::FromMilliseconds(key.atMs + KeyHoldMs),
                              static_cast<uint8_t>(key.code | ScanCodeBreakBit));
  }
  const int status = machine::Run(RunShow);
  machine::SetHost(nullptr);
  std::fflush(stdout);
  if (!host.CloseOutputs()) return 2;
  return status;
}

}  // namespace host
