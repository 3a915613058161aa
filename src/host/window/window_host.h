// The emulated PC's side of the window: the host it sees, and its thread.
#pragma once

#include <SDL.h>

#include <atomic>

namespace window {

// Window events the machine thread pushes: a new frame waits in the
// mailbox; the machine has ended.
extern Uint32 frameEvent;
extern Uint32 machineEvent;
extern std::atomic<int> exitStatus;

// The machine thread's body: powers on, runs the show, and says when it ended.
void RunMachine();

// Close, SIGINT, SIGTERM: Esc held down, so the show ends by its own path.
void RequestEnd();

}  // namespace window
