// The capture's --video: frames and music to one file through ffmpeg, each
// frame stamped with its own retrace time.
//
// Retraces come at a fixed period per video timing (70.086 Hz, 59.94 Hz in
// mode 12h), so the frames are encoded in runs of one period, each run at
// its exact rate, and the runs are joined with their true start times.
#pragma once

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

class VideoWriter {
 public:
  VideoWriter() = default;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;
  ~VideoWriter();

  // path: the finished file; its extension picks the container. Pieces go
  // into a folder beside it, removed at the end.
  bool Open(const std::string& path, std::string& error);
  void Frame(const machine::VgaFrame& frame);
  // Joins the runs with the audio (a WAV from the machine's time 0).
  bool Finish(const std::string& wavPath, std::string& error);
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
  RgbImage pending_;          // the newest frame, written once its period is known
  uint64_t pendingTime_ = 0;
  bool hasPending_ = false;
  uint64_t lastPeriod_ = 0;
  uint64_t frames_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace host
