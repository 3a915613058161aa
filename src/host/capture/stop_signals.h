// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP while the capture runs: a request to stop in
// order, which the session takes at the next frame (its outputs finished
// with what was shown). A second signal is no hurry (timeout(1) sends its
// signal to the capture and then to its process group); a third ends the
// capture at once, after removing the temporary files and the video's parts
// in flight. A write into a closed pipe is an error to handle, not the end:
// SIGPIPE is ignored meanwhile.
#pragma once

#include <signal.h>

namespace host {

class StopSignals {
 public:
  StopSignals();   // the handlers in place, no request yet
  ~StopSignals();  // the handlers before
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal that asked the capture to stop, 0 while none did.
  static int Requested();
  // "SIGINT", "SIGTERM", "SIGHUP", else "a signal".
  static const char* Name(int signal);

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  struct sigaction oldHup_ {};
  void (*oldPipe_)(int) = nullptr;
};

}  // namespace host
