// SPDX-License-Identifier: GPL-3.0-or-later
// Keys from every front end to the emulated keyboard, with one policy for
// how long a press lasts.
#pragma once

#include <cstdint>

#include "host/common/scan_codes.h"

namespace host {

// A press lasts at least this long of machine time: a release waits until
// its press has been in port 60h that long, so that a tap (a scripted one,
// or a touch that comes and goes at once) is seen as a finger's is. A tap
// that falls wholly inside one long step of the show (a 64-step fade) is
// still missed, as the show has always done.
constexpr uint64_t KeyHoldMs = 30;

// The key goes down or up now. Held keys repeat their make code, as a PC
// keyboard does. Any thread.
void SendKey(const PcKey& key, bool pressed);
// The same by the front end's own name of the key: a USB HID usage (SDL's
// scancodes), or a browser's KeyboardEvent.code. False, and nothing sent, for
// a key the PC keyboard does not have.
bool SendUsageKey(uint32_t usage, bool pressed);
bool SendBrowserKey(const char* code, bool pressed);

// A press at machine time atMs, released once it has lasted holdMs (at
// least KeyHoldMs): the capture's --key. Before the show runs.
void ScheduleKeyPress(const PcKey& key, uint64_t atMs, uint64_t holdMs);

}  // namespace host
