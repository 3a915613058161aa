// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/capture_session.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "host/common/key_input.h"
#include "host/common/printable_name.h"
#include "host/common/show_runner.h"
#include "platform/ports.h"
#include "show/show_status.h"

namespace host {

namespace {

// What machine::Run returns when the session stops it; the outcome says why.
constexpr int StoppedRunStatus = 2;
// The progress line is looked at every this many frames (half a second).
constexpr uint64_t ProgressEveryFrames = 35;

}  // namespace

int CaptureOutcome::Status() const {
  if (pipeClosed) return 128 + SIGPIPE;
  switch (ending) {
    case CaptureEnding::Stopped: return 128 + stopRequest;
    case CaptureEnding::Failed: return 2;
    case CaptureEnding::Complete: break;
  }
  return failed ? 2 : showStatus;
}

CaptureSession::CaptureSession(CaptureSettings settings, std::vector<std::unique_ptr<CaptureOutput>> outputs)
    : settings_(std::move(settings)), outputs_(std::move(outputs)) {
  for (const auto& output : outputs_) output->Attach(*this);
}

CaptureOutcome CaptureSession::Run(const machine::Config& config) {
  if (!OpenOutputs()) return Outcome(2);
  // A stop asked for while the outputs were opened: the show never starts.
  if (const int request = StopRequested()) {
    StopAt(CaptureEnding::Stopped, request);
    FinishOutputs(end_);
    std::fflush(stdout);
    return Outcome(0);
  }
  if (settings_.progress) scriptMs_ = ScriptMilliseconds();
  const int showStatus = RunShow(config);
  if (!ending_) EndAfterShow();
  FinishOutputs(end_);
  if (end_ != CaptureEnding::Complete) std::fflush(stdout);
  return Outcome(showStatus);
}

// Every output is prepared before any is opened; when one fails, what the
// others made is taken away again.
bool CaptureSession::OpenOutputs() {
  for (const std::string& input : settings_.inputs) {
    struct stat info;
    if (stat(input.c_str(), &info) == 0) {
      claimed_.push_back({info.st_dev, info.st_ino,
                          "the show's " + PrintableName(std::filesystem::path(input).filename().string())});
    }
  }
  bool opened = true;
  for (const auto& output : outputs_) {
    if (!(opened = output->Prepare())) break;
  }
  for (size_t i = 0; opened && i < outputs_.size(); ++i) opened = outputs_[i]->Open();
  if (opened) return true;
  ending_ = true;
  end_ = CaptureEnding::Failed;
  FinishOutputs(end_);
  return false;
}

int CaptureSession::RunShow(const machine::Config& config) {
  const int status = RunShowOn(*this, config, [this] {
    for (const CaptureKey& key : settings_.keys) {
      ScheduleKeyPress(PcKey{key.code, false}, key.atMs, settings_.keyHoldMs);
    }
    inShow_ = true;
  });
  inShow_ = false;
  return status;
}

// The show ended by itself. A stop asked for meanwhile still stops it; one
// that comes while the outputs are finished (the video joined) finds them
// whole.
void CaptureSession::EndAfterShow() {
  if (const int request = StopRequested()) return StopAt(CaptureEnding::Stopped, request);
  for (const auto& output : outputs_) output->Conclude();
  ending_ = true;
  FinishOutputs(CaptureEnding::Complete);
  if (const int request = StopRequested()) StopAt(CaptureEnding::Stopped, request);
}

// Decides how the capture ends; inside the show the machine stops at once,
// unwinding from the callback as the show's own end does.
void CaptureSession::StopAt(CaptureEnding ending, int request) {
  ending_ = true;
  end_ = ending;
  stopRequest_ = request;
  if (inShow_) {
    inShow_ = false;
    machine::Stop(StoppedRunStatus);
  }
}

void CaptureSession::FinishOutputs(CaptureEnding ending) {
  if (finished_) return;
  finished_ = true;
  ClearProgress();
  for (const auto& output : outputs_) output->Finish(ending);
  for (const auto& output : outputs_) output->Tidy(ending);
}

CaptureOutcome CaptureSession::Outcome(int showStatus) const {
  CaptureOutcome outcome;
  outcome.ending = end_;
  outcome.showStatus = showStatus;
  outcome.failed = failed_;
  outcome.pipeClosed = pipeClosed_;
  outcome.stopRequest = stopRequest_;
  outcome.frames = frames_;
  return outcome;
}

void CaptureSession::Frame(const machine::VgaFrame& frame) {
  if (!ending_) {
    if (const int request = StopRequested()) StopAt(CaptureEnding::Stopped, request);
  }
  for (const auto& output : outputs_) output->Advance(frame.time);
  for (const auto& output : outputs_) output->Frame(frame);
  ++frames_;
  if (settings_.progress && frame.number % ProgressEveryFrames == 0) ShowProgress();
}

// Only the outputs that take pictures make the VGA scan one out.
bool CaptureSession::WantsPicture(uint64_t number) {
  for (const auto& output : outputs_) {
    if (output->WantsPicture(number)) return true;
  }
  return false;
}

bool CaptureSession::WantsRgb(const machine::VgaFrame& frame) {
  for (const auto& output : outputs_) {
    if (output->WantsRgb(frame)) return true;
  }
  return false;
}

void CaptureSession::Teletype(char ch) {
  ClearProgress();
  std::fputc(ch, stdout);
  if (ch == '\n' && std::fflush(stdout) != 0) WriteFailed("standard output");
}

// The capture takes the music whether or not an output keeps it: the
// machine runs the same either way.
bool CaptureSession::OpenAudio(machine::AudioSource* source) {
  for (const auto& output : outputs_) output->Music(source, machine::Now());
  return true;
}

void CaptureSession::CloseAudio() {
  for (const auto& output : outputs_) output->Music(nullptr, machine::Now());
}

// The program ended (the machine is unwinding): a failure from here on is
// dealt with once the run has returned.
void CaptureSession::Finish(int status) {
  (void)status;
  inShow_ = false;
  if (ending_) return;
  for (const auto& output : outputs_) output->Advance(machine::Now());
  if (!ending_ && std::fflush(stdout) != 0) WriteFailed("standard output");
}

void CaptureSession::Say(const std::string& message) {
  ClearProgress();
  std::fprintf(stderr, "tessaloc-capture: %s\n", PrintableName(message).c_str());
}

// Pipes and devices are no one's file: /dev/null may take two outputs.
bool CaptureSession::ClaimFile(const std::string& path, const struct stat& info, std::string& error) {
  if (!S_ISREG(info.st_mode)) return true;
  for (const ClaimedFile& other : claimed_) {
    if (other.device != info.st_dev || other.inode != info.st_ino) continue;
    error = PrintableName(path) + ": the same file as " + other.name;
    return false;
  }
  claimed_.push_back({info.st_dev, info.st_ino, PrintableName(path)});
  return true;
}

void CaptureSession::Report(const machine::Diagnostic& message) {
  if (std::strcmp(message.source, "music") == 0) {
    const std::lock_guard<std::mutex> hold(musicTroubleLock_);
    musicTrouble_ = message.text;
  }
  machine::Host::Report(message);
}

std::string CaptureSession::MusicTrouble() const {
  const std::lock_guard<std::mutex> hold(musicTroubleLock_);
  return musicTrouble_;
}

bool CaptureSession::Fail(const std::string& message) {
  if (!failed_) Say(message);
  failed_ = true;
  return false;
}

void CaptureSession::Failed(const std::string& message) {
  Fail(message);
  if (!ending_) StopAt(CaptureEnding::Failed, 0);
}

void CaptureSession::WriteFailed(const std::string& name) {
  if (errno == EPIPE) {
    pipeClosed_ = true;
    if (!ending_) StopAt(CaptureEnding::Stopped, 0);
    return;
  }
  Failed(name + ": write failed: " + std::strerror(errno));
}

void CaptureSession::ShowProgress() {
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
void CaptureSession::ClearProgress() {
  if (!progressShown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progressShown_ = false;
}

}  // namespace host
