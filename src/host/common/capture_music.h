// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's --wav: the music that played, 48 kHz stereo 16-bit, on the
// machine's timeline from time 0 (silence while none plays). Also the
// video's music, in the video's folder when no --wav is asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/common/capture_session.h"
#include "host/common/wav_file.h"

namespace host {

class CaptureMusic : public CaptureOutput {
 public:
  // path: the WAV, or empty for one named music.wav in the folder that
  // partsFolder gives once the outputs are open (the video's parts). names:
  // the outputs that take the music, for the line that says it is silent.
  CaptureMusic(std::string path, std::string names, std::function<std::string()> partsFolder = {});

  bool Open() override;
  void Advance(machine::Time t) override;
  void Music(machine::AudioSource* source, machine::Time t) override;
  // A line when the music is silent, and why.
  void Conclude() override;
  void Finish(CaptureEnding ending) override;

  // The WAV written, once open.
  const std::string& Path() const { return path_; }

 private:
  void Failed();

  std::string path_;
  bool ownPath_ = false;  // the user's file, not a part of the video
  std::string names_;
  std::function<std::string()> partsFolder_;
  WavWriter wav_;
  machine::AudioSource* source_ = nullptr;
  bool opened_ = false;   // the music played into the WAV
  bool sounded_ = false;  // and made a sound
};

}  // namespace host
