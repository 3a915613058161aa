// SPDX-License-Identifier: GPL-3.0-or-later
// What the front ends learn of the running show: which entry is on, in what
// mode, its frame, and the show clock. They read it here, never the show's
// own state.
#pragma once

#include <cstdint>

enum ShowMode : uint8_t {
  ModePicture = 0,
  ModeAnim = 1,
  ModeAnimStill = 2,
  ModeFli = 3,
  ModeFade = 4,
};

constexpr uint8_t ShowModeMask = 0x07;
// Bit 7 of an entry's control byte: an ANIM holds its last frame; a fade
// entry ends the show.
constexpr uint8_t StopBit = 0x80;

constexpr uint32_t NoShowEntry = 0xFFFFFFFFu;

struct ShowStatus {
  uint32_t entry = NoShowEntry;  // the current entry, from 0; NoShowEntry before the first
  uint8_t control = 0;           // its control byte: the mode in bits 0-2, the stop bit 7
  uint32_t entryFrames = 0;      // display steps since the entry (a picture: since it was drawn)
  uint32_t animFrame = 0;        // an ANIM's frame index
  uint32_t elapsed = 0;          // show time in PitUnits
  uint32_t entryEnd = 0;         // show time at which the entry ends
};

// A copy of the show's status at the moment of the call (the front ends
// call it from the machine's frame hand-over, on the show's own thread).
ShowStatus CurrentShowStatus();

// The active script's length: the sum of its entries' durations in
// milliseconds, and how many entries it has.
uint64_t ScriptMilliseconds(uint64_t* entries = nullptr);
