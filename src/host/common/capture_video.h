// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's --video: every frame at its retrace time and the music,
// through ffmpeg (video_writer.h), made whole at the end or not at all.
#pragma once

#include <memory>
#include <string>

#include "host/common/capture_session.h"
#include "host/common/video_writer.h"

namespace host {

class CaptureMusic;

class CaptureVideo : public RgbPictureOutput {
 public:
  explicit CaptureVideo(std::string path);
  // The WAV the video's music comes from (the --wav, or one of its own).
  void TakeMusicFrom(const CaptureMusic* music) { music_ = music; }

  // The trial encode that takes ffmpeg: nothing else is made when it fails.
  bool Prepare() override;
  bool Open() override { return true; }
  void Frame(const machine::VgaFrame& frame) override;
  // Joins the parts with the music, or after a failure removes them.
  void Finish(CaptureEnding ending) override;

  // Where the parts go until the end, once prepared.
  const std::string& WorkDirectory() const;

 private:
  void SayWritten();

  std::string path_;
  const CaptureMusic* music_ = nullptr;
  std::unique_ptr<VideoWriter> writer_;
  machine::Time lastFrameTime_ = 0;
};

}  // namespace host
