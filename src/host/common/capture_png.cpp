// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/capture_png.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "host/common/png_file.h"

namespace host {

// Zeros pad the number to six digits, so names sort in frame order up to 999999: 42 gives
// frame-000042.png. Longer numbers are not cut, and the largest 64-bit one still fits the buffer.
std::string CaptureFrameName(uint64_t number) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(number));
  return name;
}

CapturePngFrames::CapturePngFrames(std::string folder, uint64_t every, std::set<uint64_t> at)
    : folder_(std::move(folder)), every_(every), at_(std::move(at)) {}

bool CapturePngFrames::Open() {
  // Only a folder made here sets madeFolder_, so Tidy leaves one that was there before.
  if (mkdir(folder_.c_str(), 0777) == 0) madeFolder_ = true;
  else if (errno != EEXIST) return Context().Fail(folder_ + ": " + std::strerror(errno));
  return true;
}

bool CapturePngFrames::Wanted(uint64_t number) const {
  if (every_ != 0) return number % every_ == 0;
  if (!at_.empty()) return at_.count(number) != 0;
  return true;
}

void CapturePngFrames::Frame(const machine::VgaFrame& frame) {
  // The last PNG written holds the picture until a changed one comes.
  if (!frame.unchanged) lastPng_.clear();
  // Skipped frames must get past the check above first: with every_ at 10, a picture that changes
  // at frame 13 and then stays has to be encoded at 20, not reused from frame 10.
  if (!Wanted(frame.number)) return;
  std::string error;
  const std::string path = (std::filesystem::path(folder_) / CaptureFrameName(frame.number)).string();
  const bool written = lastPng_.empty() ? WritePng(path, frame.width, frame.height, frame.rgb, error, true, false)
                                        : ReusePng(lastPng_, path, error);
  if (!written) Context().Failed(error);
  lastPng_ = path;
}

void CapturePngFrames::Tidy(CaptureEnding ending) {
  if (ending == CaptureEnding::Failed && madeFolder_) rmdir(folder_.c_str());  // only when empty
}

}  // namespace host
