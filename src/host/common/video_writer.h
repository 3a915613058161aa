// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's --video: frames and music to one file through ffmpeg, each
// frame stamped with its own retrace time.
//
// Retraces come at a fixed period per video timing (70.086 Hz, 59.94 Hz in
// mode 12h), so the frames are encoded in runs of one period, each run at
// its exact rate, and the runs are joined with their true start times.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/common/frame_image.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace host {

// Every frame is shown at this size (4:3, mode 12h unscaled).
constexpr uint32_t VideoWidth = 640;
constexpr uint32_t VideoHeight = 480;

bool FfmpegAvailable();

// A command under /bin/sh in a process group of its own, with SIGINT, SIGTERM
// and SIGPIPE at their defaults; with input, its standard input is a pipe
// from *input. The pid, or -1 when it could not start.
pid_t StartCommand(const std::string& command, FILE** input);
// Closes nothing; waits for the command. Its exit status, or -1 when it did
// not exit normally.
int WaitCommand(pid_t pid);

// For a handler that ends the capture at once: ends the ffmpeg that runs
// (its process group) and removes the parts folder of the video being made.
// Async-signal-safe.
void RemoveVideoPartsNow();

class VideoWriter {
 public:
  VideoWriter() = default;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;
  ~VideoWriter();

  // path: the finished file; its extension picks the container, which a
  // short test encode checks before anything else. Pieces go into a new
  // folder beside it, removed at the end. The caller ignores SIGPIPE: an
  // encoder that stops taking frames is a failure, not the capture's end.
  bool Open(const std::string& path, std::string& error);
  void Frame(const machine::VgaFrame& frame);
  // A frame could not be handed to ffmpeg; Error says why.
  bool Failed() const { return failed_; }
  const std::string& Error() const { return error_; }
  // Joins the runs with the audio (a WAV from the machine's time 0) into
  // path, which appears whole or not at all.
  bool Finish(const std::string& wavPath, std::string& error);
  // Stops the encoder and removes the pieces: no file is made.
  void Discard();
  uint64_t Frames() const { return frames_; }
  const std::string& WorkDirectory() const { return workDir_; }

 private:
  struct Run {
    std::string file;
    uint64_t firstTime = 0;  // machine time of its first frame
    uint64_t period = 0;     // machine time per frame
    uint64_t frames = 0;
  };
  bool StartRun(uint64_t firstTime, uint64_t period);
  bool WritePending(uint64_t period);
  bool EndRun();
  bool Fail(const std::string& message);

  std::string path_;
  std::string workDir_;
  std::vector<Run> runs_;
  FILE* encoder_ = nullptr;
  pid_t encoderPid_ = -1;
  RgbImage pending_;          // the newest frame, written once its period is known
  uint64_t pendingTime_ = 0;
  bool hasPending_ = false;
  bool pendingIsShown_ = false;  // pending_ is the picture the VGA shows now
  uint64_t lastPeriod_ = 0;
  uint64_t frames_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace host
