// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/pause_gate.h"

#include "platform/machine.h"

namespace host {

// Each class guards its state with its own mutex, so one thread can pause while another waits or
// reads the time.
void PauseGate::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    paused_ = paused;
  }
  changed_.notify_all();
}

bool PauseGate::Paused() const {
  std::lock_guard<std::mutex> guard(lock_);
  return paused_;
}

bool PauseGate::WaitWhilePaused() {
  std::unique_lock<std::mutex> guard(lock_);
  if (!paused_) return false;
  // The predicate is tested again on each wake, so a spurious one does not end the pause.
  changed_.wait(guard, [this] { return !paused_; });
  guard.unlock();
  machine::ResumeRealTime();
  return true;
}

void PausableStopwatch::Start() {
  std::lock_guard<std::mutex> guard(lock_);
  start_ = Clock::now();
  paused_ = false;
}

void PausableStopwatch::SetPaused(bool paused) {
  std::lock_guard<std::mutex> guard(lock_);
  if (paused == paused_) return;
  const Clock::time_point now = Clock::now();
  // Resuming moves start_ on by the paused span: started at 0, paused at 5, resumed at 8 makes
  // start_ 3, so Seconds at 10 is 7.
  if (paused) pausedAt_ = now;
  else start_ += now - pausedAt_;
  paused_ = paused;
}

double PausableStopwatch::Seconds() const {
  std::lock_guard<std::mutex> guard(lock_);
  const Clock::time_point end = paused_ ? pausedAt_ : Clock::now();
  return std::chrono::duration<double>(end - start_).count();
}

}  // namespace host
