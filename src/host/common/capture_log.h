// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's --log: one line a frame, "N T MODE WxH CRC" (T the machine
// time in microseconds, CRC the CRC-32 of the frame's RGB24 bytes).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/common/capture_session.h"
#include "host/common/indexed_crc.h"

namespace host {

class CaptureLog : public CaptureOutput {
 public:
  // path: a file, a pipe or a device. lineByLine: every line goes out before
  // the next output takes its frame (with PNGs, a full disk then leaves a
  // line for every frame that has one).
  CaptureLog(std::string path, bool lineByLine);
  ~CaptureLog() override;

  bool Open() override;
  bool WantsPicture(uint64_t number) const override;
  bool WantsRgb(const machine::VgaFrame& frame) const override;
  void Frame(const machine::VgaFrame& frame) override;
  void Finish(CaptureEnding ending) override;

 private:
  uint32_t LogCrc(const machine::VgaFrame& frame);
  void Flush();

  std::string path_;
  bool lineByLine_ = false;
  FILE* file_ = nullptr;
  bool regular_ = false;
  uint64_t bytes_ = 0;     // whole lines written to the file
  uint64_t pending_ = 0;   // lines in the buffer
  std::vector<char> buffer_;
  std::chrono::steady_clock::time_point flushed_;
  uint32_t lastCrc_ = 0;
  bool crcValid_ = false;
  IndexedCrc indexedCrc_;
};

}  // namespace host
