// Keys from the window to the emulated keyboard.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace window {

constexpr uint64_t KeyHoldMs = 30;

// Sends the set-1 make or break code of an SDL key to the machine; keys the
// PC keyboard does not have are dropped. A release waits until its press has
// been in port 60h for KeyHoldMs of machine time, so that a scripted tap is
// seen as a person's is.
void SendKey(SDL_Scancode scancode, bool pressed);

}  // namespace window
