// SPDX-License-Identifier: GPL-3.0-or-later
// Pause for a front end on the real-time clock: the machine thread waits in
// the gate (at a retrace, in Host::Frame) while paused, and its clock then
// goes on from where it stopped, so the show cannot tell.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace host {

class PauseGate {
 public:
  // Any thread.
  void SetPaused(bool paused);
  bool Paused() const;
  // Machine thread: waits while paused, then resumes the machine's real-time
  // clock from the machine time it stopped at. True when it waited.
  bool WaitWhilePaused();

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool paused_ = false;
};

// Host seconds since Start, not counting paused spans: the music's clock.
class PausableStopwatch {
 public:
  void Start();
  void SetPaused(bool paused);
  double Seconds() const;

 private:
  using Clock = std::chrono::steady_clock;
  mutable std::mutex lock_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point pausedAt_{};
  bool paused_ = false;
};

}  // namespace host
