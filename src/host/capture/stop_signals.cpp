// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/capture/stop_signals.h"

#include <csignal>

#include "host/common/output_file.h"
#include "host/common/video_writer.h"

namespace host {

namespace {

// Turns SIGINT, SIGTERM and SIGHUP into a stop request that the capture can poll. The handler
// records the first signal and counts them all in two process-wide flags, and Requested reads the
// first flag. The constructor clears the flags and installs the handlers, and the destructor puts
// the former ones back, so only one StopSignals should live at a time.
volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t stopSignals = 0;
constexpr int SignalsToKill = 3;

void OnStopSignal(int signal) {
  if (stopSignal == 0) stopSignal = signal;
  stopSignals = stopSignals + 1;
  if (stopSignals >= SignalsToKill) {
    // What a caught signal leaves is what SIGKILL would: nothing half made.
    RemoveTemporaryOutputs();
    RemoveVideoPartsNow();
    // The signal is blocked while its handler runs, so the raised one waits until the return and
    // then ends the process by default action.
    std::signal(signal, SIG_DFL);
    raise(signal);
  }
}

}  // namespace

StopSignals::StopSignals() {
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  // One handler at a time: the third's cleaning is never interrupted.
  sigaddset(&stop.sa_mask, SIGINT);
  sigaddset(&stop.sa_mask, SIGTERM);
  sigaddset(&stop.sa_mask, SIGHUP);
  stop.sa_flags = SA_RESTART;
  // Cleared before the handlers are in place, so that no early signal is wiped.
  stopSignal = 0;
  stopSignals = 0;
  sigaction(SIGINT, &stop, &oldInt_);
  sigaction(SIGTERM, &stop, &oldTerm_);
  sigaction(SIGHUP, &stop, &oldHup_);
  oldPipe_ = std::signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() {
  std::signal(SIGPIPE, oldPipe_);
  sigaction(SIGINT, &oldInt_, nullptr);
  sigaction(SIGTERM, &oldTerm_, nullptr);
  sigaction(SIGHUP, &oldHup_, nullptr);
}

int StopSignals::Requested() { return stopSignal; }

const char* StopSignals::Name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace host
