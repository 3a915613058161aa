// Keys from the window to the emulated keyboard.
#pragma once

#include <SDL.h>

namespace window {

// Sends the set-1 make or break code of an SDL key to the machine; keys the
// PC keyboard does not have are dropped.
void SendKey(SDL_Scancode scancode, bool pressed);

}  // namespace window
