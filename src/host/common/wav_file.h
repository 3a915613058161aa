// SPDX-License-Identifier: GPL-3.0-or-later
// 48 kHz stereo 16-bit WAV output for the capture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/common/streamed_file.h"
#include "platform/machine.h"

namespace host {

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // path must be a regular file (the header is rewritten in place), never a
  // link; claim, when given, is asked before it is emptied (streamed_file.h).
  // Nothing is left behind when it fails.
  bool Open(const std::string& path, std::string& error, const FileClaim& claim = {});
  bool IsOpen() const { return file_ != nullptr; }
  // Stereo frames of interleaved left/right samples. False once a write has
  // failed; nothing more is written then.
  bool Append(const int16_t* samples, uint32_t frames);
  bool AppendSilence(uint64_t frames);
  uint64_t FramesWritten() const { return framesWritten_; }
  // "path: write failed: reason" once a write has failed.
  std::string Error() const;
  // Patches the header with the length of the samples in the file, also
  // after a failure; false when a write failed.
  bool Close(std::string& error);
  // Bytes of samples the closed file holds.
  uint64_t DataBytes() const { return dataBytes_; }

 private:
  void Sync();

  FILE* file_ = nullptr;
  std::vector<char> buffer_;  // stdio's buffer for file_
  std::string path_;
  uint64_t framesWritten_ = 0;
  uint64_t framesInHeader_ = 0;
  uint64_t dataBytes_ = 0;
  bool failed_ = false;
  int errorCode_ = 0;
};

// Audio frames at AudioRate that lie before machine time t (truncated).
uint64_t AudioFramesBefore(machine::Time t);

}  // namespace host
