// 48 kHz stereo 16-bit WAV output for the capture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/machine.h"

namespace host {

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return file_ != nullptr; }
  // Stereo frames of interleaved left/right samples.
  bool Append(const int16_t* samples, uint32_t frames);
  bool AppendSilence(uint64_t frames);
  uint64_t FramesWritten() const { return framesWritten_; }
  // Patches the header with the final length.
  bool Close(std::string& error);

 private:
  FILE* file_ = nullptr;
  std::string path_;
  uint64_t framesWritten_ = 0;
  bool failed_ = false;
};

// Audio frames at AudioRate that lie before machine time t (truncated).
uint64_t AudioFramesBefore(machine::Time t);

}  // namespace host
