// SPDX-License-Identifier: GPL-3.0-or-later
// The headless capture: the show once on the virtual clock, what the VGA
// and the music hand over fanned out to the outputs it was given (log, PNG
// frames, WAV, contact sheet, video: capture_*.h). An output that fails
// stops the machine as the show's own end does, and the session returns how
// the capture ended; it never ends the process.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "host/common/capture_keys.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace host {

// How a capture ends, which decides what its outputs keep.
enum class CaptureEnding {
  Complete,  // the show is over: everything is finished
  Stopped,   // asked to stop, or a reader went away: what there is, finished
  Failed,    // a write failed: whole lines and samples kept, the rest taken away
};

// What an output may tell the session; the session is the one.
class CaptureContext {
 public:
  // A line on stderr: "tessaloc-capture: message".
  virtual void Say(const std::string& message) = 0;
  // A failure, said when it is the first; the capture exits with 2. Returns
  // false, for "return Fail(...)".
  virtual bool Fail(const std::string& message) = 0;
  // A write failed during the show: Fail, and the capture stops at once
  // (from inside the show, the machine unwinds: this does not return).
  virtual void Failed(const std::string& message) = 0;
  // A write to name failed with errno: a reader that went away (EPIPE)
  // stops the capture quietly, anything else is Failed.
  virtual void WriteFailed(const std::string& name) = 0;
  virtual bool HasFailed() const = 0;
  // A reader of the log or of the show's text went away.
  virtual bool PipeClosed() const = 0;
  // Frames every output has taken.
  virtual uint64_t Frames() const = 0;
  // A streamed output opened at path is the file at info: false with error
  // when that file is one the show reads or another output took.
  virtual bool ClaimFile(const std::string& path, const struct stat& info, std::string& error) = 0;
  // The music's last diagnostic line (why it did not play), "" when none.
  virtual std::string MusicTrouble() const = 0;

 protected:
  ~CaptureContext() = default;
};

// One thing the capture makes. The session calls each in the order given;
// all but Open may be left as they are.
class CaptureOutput {
 public:
  virtual ~CaptureOutput() = default;
  void Attach(CaptureContext& context) { context_ = &context; }

  // Before anything is made: what takes long and fails most (the video's
  // trial encode), for every output before any is opened.
  virtual bool Prepare() { return true; }
  // Makes the file or folder; false (said through Fail) when it cannot.
  virtual bool Open() = 0;
  // Whether frame number's picture is needed, and then its RGB (false:
  // indices and palette do). An output that wants RGB wants the picture.
  virtual bool WantsPicture(uint64_t number) const {
    (void)number;
    return false;
  }
  virtual bool WantsRgb(const machine::VgaFrame& frame) const {
    (void)frame;
    return false;
  }
  // The machine's time has come to t: before every frame, when the music
  // starts or stops, and when the show ends.
  virtual void Advance(machine::Time t) { (void)t; }
  virtual void Frame(const machine::VgaFrame& frame) { (void)frame; }
  // From machine time t the music comes from source (nullptr: none plays).
  virtual void Music(machine::AudioSource* source, machine::Time t) {
    (void)source;
    (void)t;
  }
  // The show ended by itself, before any output is finished: a last word.
  virtual void Conclude() {}
  virtual void Finish(CaptureEnding ending) { (void)ending; }
  // After every output is finished: what a failed capture made and left
  // empty goes (a folder, which may hold the others' files).
  virtual void Tidy(CaptureEnding ending) { (void)ending; }

 protected:
  CaptureContext& Context() { return *context_; }
  const CaptureContext& Context() const { return *context_; }

 private:
  CaptureContext* context_ = nullptr;
};

// An output that takes every picture as RGB (the sheet, the video).
class RgbPictureOutput : public CaptureOutput {
 public:
  bool WantsPicture(uint64_t number) const override {
    (void)number;
    return true;
  }
  bool WantsRgb(const machine::VgaFrame& frame) const override {
    (void)frame;
    return true;
  }
};

// How long a capture's key press lasts: at least KeyHoldMs of machine time.
constexpr uint64_t CaptureKeyHoldMs = 100;

struct CaptureSettings {
  std::vector<CaptureKey> keys;      // pressed at their times, in this order
  uint64_t keyHoldMs = CaptureKeyHoldMs;
  bool progress = false;             // a progress line on stderr
  // Asked at every frame: nonzero stops the capture in order (the outputs
  // finished with what was shown), and is given back in the outcome. The
  // capture's: the signal that asked it to stop.
  std::function<int()> stopRequest;
  // The show's own files (its pack and module as its DOS finds them): no
  // output may be one of them.
  std::vector<std::string> inputs;
};

struct CaptureOutcome {
  CaptureEnding ending = CaptureEnding::Complete;
  int showStatus = 0;      // the show's exit status, when it ended by itself
  bool failed = false;     // an output failed (said on stderr)
  bool pipeClosed = false; // a reader went away
  int stopRequest = 0;     // what stopRequest said, when it stopped the capture
  uint64_t frames = 0;     // frames every output took
  // The exit status: 128 + SIGPIPE for a reader gone, 128 + stopRequest
  // when stopped, 2 for a failed output, else the show's.
  int Status() const;
};

class CaptureSession : public machine::Host, private CaptureContext {
 public:
  CaptureSession(CaptureSettings settings, std::vector<std::unique_ptr<CaptureOutput>> outputs);
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // Opens every output (or none: what was made is taken away again), runs
  // the show once, finishes the outputs. Once only.
  CaptureOutcome Run(const machine::Config& config);

  void Frame(const machine::VgaFrame& frame) override;
  bool WantsPicture(uint64_t number) override;
  bool WantsRgb(const machine::VgaFrame& frame) override;
  void Teletype(char ch) override;
  bool OpenAudio(machine::AudioSource* source) override;
  void CloseAudio() override;
  void Finish(int status) override;
  // Said as the default does; the music's lines are kept for MusicTrouble.
  void Report(const machine::Diagnostic& message) override;

 private:
  void Say(const std::string& message) override;
  bool Fail(const std::string& message) override;
  void Failed(const std::string& message) override;
  void WriteFailed(const std::string& name) override;
  bool HasFailed() const override { return failed_; }
  bool PipeClosed() const override { return pipeClosed_; }
  uint64_t Frames() const override { return frames_; }
  bool ClaimFile(const std::string& path, const struct stat& info, std::string& error) override;
  std::string MusicTrouble() const override;

  bool OpenOutputs();
  int RunShow(const machine::Config& config);
  void EndAfterShow();
  void StopAt(CaptureEnding ending, int request);
  int StopRequested() const { return settings_.stopRequest ? settings_.stopRequest() : 0; }
  void FinishOutputs(CaptureEnding ending);
  CaptureOutcome Outcome(int showStatus) const;
  void ShowProgress();
  void ClearProgress();

  CaptureSettings settings_;
  std::vector<std::unique_ptr<CaptureOutput>> outputs_;
  uint64_t frames_ = 0;
  uint64_t scriptMs_ = 0;
  bool progressShown_ = false;
  uint64_t lastPercent_ = 0;
  bool failed_ = false;
  bool pipeClosed_ = false;
  bool inShow_ = false;      // a stop now unwinds the machine
  bool ending_ = false;      // an ending was decided: no other stops
  CaptureEnding end_ = CaptureEnding::Complete;
  int stopRequest_ = 0;
  bool finished_ = false;
  // The files the show reads and the streamed outputs opened so far.
  struct ClaimedFile {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
  };
  std::vector<ClaimedFile> claimed_;
  mutable std::mutex musicTroubleLock_;  // Report comes from any thread
  std::string musicTrouble_;
};

}  // namespace host
