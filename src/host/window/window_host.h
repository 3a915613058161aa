// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated PC's side of the window: the host it sees, and its thread.
#pragma once

#include <SDL.h>

#include <atomic>
#include <string>

#include "host/common/pause_gate.h"
#include "platform/machine.h"

namespace window {

// Window events the machine thread pushes: a new frame waits in the
// mailbox; the machine has ended.
extern Uint32 frameEvent;
extern Uint32 machineEvent;
extern std::atomic<int> exitStatus;
// Holds the machine at its next retrace while paused. Never destroyed: when
// the display is lost, Xlib calls exit() with the machine thread waiting in
// it, and a destroyed gate would wait for that thread for good.
extern host::PauseGate& pauseGate;

// The machine thread's body: powers on with config (the show's folder in
// it), runs the show, and says when it ended.
void RunMachine(machine::Config config);

// Pause and resume: the machine clock and the music stop where they are.
void SetPaused(bool paused);

// Close, SIGINT, SIGTERM: Esc held down, so the show ends by its own path
// (a paused show resumes to end).
void RequestEnd();

}  // namespace window
