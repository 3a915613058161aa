#include "host/common/video_writer.h"

#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/common/shell.h"

namespace host {

namespace {

std::string Seconds(uint64_t t) {
  char text[48];
  const uint64_t whole = t / machine::TicksPerSecond;
  const unsigned __int128 rest = static_cast<unsigned __int128>(t % machine::TicksPerSecond) * 1000000000ull;
  std::snprintf(text, sizeof text, "%llu.%09llu", static_cast<unsigned long long>(whole),
                static_cast<unsigned long long>(rest / machine::TicksPerSecond));
  return text;
}

bool Lower(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

}  // namespace

bool FfmpegAvailable() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

VideoWriter::~VideoWriter() {
  if (encoder_ != nullptr) pclose(encoder_);
  if (!workDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(workDir_, ec);
  }
}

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
  workDir_ = path + ".parts";
  std::error_code ec;
  std::filesystem::remove_all(workDir_, ec);
  std::filesystem::create_directories(workDir_, ec);
  if (ec) {
    error = workDir_ + ": " + ec.message();
    workDir_.clear();
    return false;
  }
  // A failed encoder must not end the capture.
  signal(SIGPIPE, SIG_IGN);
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
  encoder_ = popen(command.c_str(), "w");
  if (encoder_ == nullptr) return Fail("cannot start ffmpeg");
  runs_.push_back(run);
  return true;
}

bool VideoWriter::EndRun() {
  if (encoder_ == nullptr) return true;
  const int status = pclose(encoder_);
  encoder_ = nullptr;
  if (status != 0) return Fail(path_ + ": ffmpeg failed to encode " + runs_.back().file);
  return true;
}

bool VideoWriter::WritePending(uint64_t period) {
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
    if (frame.time <= pendingTime_) return;
    WritePending(frame.time - pendingTime_);
  }
  pending_ = FitFrame(frame, VideoWidth, VideoHeight);
  pendingTime_ = frame.time;
  hasPending_ = true;
}

bool VideoWriter::Finish(const std::string& wavPath, std::string& error) {
  if (!failed_ && hasPending_) {
    // The last frame lasts one period of its timing.
    WritePending(lastPeriod_ != 0 ? lastPeriod_ : machine::TicksPerSecond / 70);
    hasPending_ = false;
  }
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
      const uint64_t end = i + 1 < runs_.size() ? runs_[i + 1].firstTime
                                                : runs_[i].firstTime + runs_[i].frames * runs_[i].period;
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
  const uint64_t length = last.firstTime + last.frames * last.period - start;
  const std::string extension = std::filesystem::path(path_).extension().string();
  std::string codecs = "-c:v copy -c:a flac";
  if (Lower(extension, ".mp4") || Lower(extension, ".mov") || Lower(extension, ".m4v")) {
    codecs = "-c:v libx264 -preset veryfast -crf 0 -pix_fmt yuv444p -c:a aac -b:a 320k -movflags +faststart";
  }
  // The music from the first frame's retrace on, as long as the frames.
  const std::string command = "ffmpeg -nostdin -loglevel error -y -f concat -safe 0 -i " + Quote(list) + " -ss " +
                              Seconds(start) + " -t " + Seconds(length) + " -i " + Quote(wavPath) +
                              " -map 0:v -map 1:a " + codecs + " " + Quote(path_);
  if (std::system(command.c_str()) != 0) {
    error = path_ + ": ffmpeg could not join the frames and the music";
    return false;
  }
  return true;
}

}  // namespace host
