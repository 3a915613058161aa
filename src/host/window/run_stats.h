// SPDX-License-Identifier: GPL-3.0-or-later
// TESSALOC_STATS=FILE: how the run went, written at the end (for the
// real-time benchmark and for users chasing stutter).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace window {

struct RunStats {
  bool wanted = false;
  std::string path;
  std::chrono::steady_clock::time_point start;
  std::vector<double> frameHostSeconds;   // when each frame was handed over
  std::vector<uint8_t> frameModes;
  uint64_t framesPresented = 0;
  std::atomic<uint64_t> musicFrames{0};   // music frames played (source frames read)
  std::atomic<int64_t> musicStampNs{0};   // steady clock when musicFrames was last set
  machine::Time audioOpened = 0;
  bool audioOpen = false;
  // Audio ahead of the machine clock (seconds) 0.3 s after the music opened
  // and at its end.
  double leadEarly = 0, leadEnd = 0;
  bool leadEarlyTaken = false, leadEndTaken = false;
  int audioBufferFrames = 0;
};

extern RunStats stats;

// Reads TESSALOC_STATS and starts the run's clock.
void StartStats();
// Audio ahead of the machine clock now, in seconds.
double AudioLead();
// Called for every frame the VGA hands over.
void NoteFrame(uint8_t mode);
void WriteStats();

}  // namespace window
