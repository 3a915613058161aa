// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's --png: frames as PNG files in a folder, every frame or the
// ones asked for.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "host/common/capture_session.h"

namespace host {

// Name of the PNG of frame number in the folder.
std::string CaptureFrameName(uint64_t number);

class CapturePngFrames : public CaptureOutput {
 public:
  // every: every Nth frame (0, N, 2N, ...); else the frames in at; else all.
  CapturePngFrames(std::string folder, uint64_t every, std::set<uint64_t> at);

  // Makes the folder unless it is there.
  bool Open() override;
  bool WantsPicture(uint64_t number) const override { return Wanted(number); }
  bool WantsRgb(const machine::VgaFrame& frame) const override { return Wanted(frame.number); }
  void Frame(const machine::VgaFrame& frame) override;
  // A failed capture takes the folder it made away again when it is empty.
  void Tidy(CaptureEnding ending) override;

 private:
  bool Wanted(uint64_t number) const;

  std::string folder_;
  uint64_t every_ = 0;
  std::set<uint64_t> at_;
  bool madeFolder_ = false;
  std::string lastPng_;  // the PNG of the picture shown now, if written
};

}  // namespace host
