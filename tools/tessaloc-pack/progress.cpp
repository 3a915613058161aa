// SPDX-License-Identifier: GPL-3.0-or-later
#include "progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "pack_file.h"

namespace packtool {

namespace {

using Clock = std::chrono::steady_clock;

// Shorter work ends before a line would be read.
constexpr auto ProgressDelay = std::chrono::seconds(1);
// A terminal's redraws are held to a few a second.
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

struct ProgressState {
  bool terminal = false;
  std::string what;
  const char* phase = nullptr;  // of the line last drawn
  Clock::time_point start, drawn;
  size_t shown = 0;  // characters of the line on the terminal, 0 when none
};

ProgressState Progress;

}  // namespace

void ProgressBegin(const std::string& what) {
  Progress.terminal = isatty(STDERR_FILENO) == 1;
  Progress.what = what;
  Progress.start = Clock::now();
  Progress.drawn = Progress.start;
  Progress.phase = nullptr;
  Progress.shown = 0;
}

void ProgressStep(const char* phase, size_t done, size_t total) {
  if (!Progress.terminal) return;
  const Clock::time_point now = Clock::now();
  if (now - Progress.start < ProgressDelay) return;
  // A new phase shows at once, however short.
  if (Progress.shown > 0 && Progress.phase != nullptr &&
      std::strcmp(phase, Progress.phase) == 0 && now - Progress.drawn < ProgressInterval) return;
  std::string line = "tessaloc-pack: " + Progress.what + ": " + phase + " " + Thousands(done) + "/" +
                     Thousands(total) + " frames";
  // Spaces cover the end of a longer line drawn before.
  const size_t length = line.size();
  if (length < Progress.shown) line.append(Progress.shown - length, ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  Progress.shown = length;
  Progress.phase = phase;
  Progress.drawn = now;
}

void ProgressClear() {
  if (Progress.shown == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(Progress.shown), "");
  std::fflush(stderr);
  Progress.shown = 0;
}

}  // namespace packtool
