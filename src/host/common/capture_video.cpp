// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/capture_video.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "host/common/capture_music.h"

namespace host {

// Passes frames to a video writer that exists from a successful Prepare until Finish. Frame uses
// the writer unchecked, so Prepare must have succeeded first, while Finish simply returns when
// there is none. Finish either discards the parts or joins them with the music's WAV, then drops
// the writer.
CaptureVideo::CaptureVideo(std::string path) : path_(std::move(path)) {}

bool CaptureVideo::Prepare() {
  writer_ = std::make_unique<VideoWriter>();
  std::string error;
  if (writer_->Open(path_, error)) return true;
  writer_.reset();
  return Context().Fail(error);
}

const std::string& CaptureVideo::WorkDirectory() const {
  static const std::string none;
  return writer_ ? writer_->WorkDirectory() : none;
}

void CaptureVideo::Frame(const machine::VgaFrame& frame) {
  writer_->Frame(frame);
  if (writer_->Failed()) Context().Failed(writer_->Error());
  lastFrameTime_ = frame.time;
}

void CaptureVideo::Finish(CaptureEnding ending) {
  if (!writer_) return;
  std::string error;
  // A failure the context already holds discards the video too, whatever ending says.
  if (ending == CaptureEnding::Failed || Context().HasFailed()) {
    writer_->Discard();
    if (Context().Frames() > 0) Context().Say(path_ + ": not made, the capture failed; its parts were removed");
  } else if (!writer_->Finish(music_ != nullptr ? music_->Path() : std::string(), error)) {
    Context().Fail(error + "; its parts were removed");
  } else {
    SayWritten();
  }
  writer_.reset();
}

void CaptureVideo::SayWritten() {
  std::error_code ec;
  // With an error_code file_size does not throw; an unreadable size is reported as 0.0 MB.
  const uintmax_t bytes = std::filesystem::file_size(path_, ec);
  const double seconds = static_cast<double>(machine::Microseconds(lastFrameTime_)) / 1e6;
  char line[160];
  // The seconds are padded to four characters: 65 seconds prints as 1:05.0.
  std::snprintf(line, sizeof line, "%llu frames, %d:%04.1f, %.1f MB", static_cast<unsigned long long>(writer_->Frames()),
                static_cast<int>(seconds) / 60, seconds - 60.0 * (static_cast<int>(seconds) / 60),
                ec ? 0.0 : static_cast<double>(bytes) / 1e6);
  Context().Say(path_ + ": " + line);
}

}  // namespace host
