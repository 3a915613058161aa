// SPDX-License-Identifier: GPL-3.0-or-later
// The show script, its entries and the global state of the running show.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/ports.h"
#include "show/show_status.h"

// Every show time is an unsigned 32-bit count of PitUnits (1/1,193,180 s,
// the interval timer's input clock).

// A picture entry with this frame rate is cut in, without a fade.
constexpr uint32_t CutRate = 11;
// scriptPos points past the entry being shown: this is the first entry's.
constexpr uint32_t FirstEntryScriptPos = 5;

// timing of the end mark; only its timing is ever read.
constexpr uint32_t ScriptEnd = 0xFFFFFFFFu;
// timing of an entry that is never read ahead.
constexpr uint32_t NoPreloadMark = 0xFFFFFFFEu;

// One script entry as stored: 5 bytes, packed, little-endian.
#pragma pack(push, 1)
struct ShowEntry {
  uint8_t timing[4];  // bits 0-15 duration in ms, bits 16-31 frame rate
  uint8_t control;    // bits 0-2 ShowMode, bit 7 StopBit
};
#pragma pack(pop)
static_assert(sizeof(ShowEntry) == 5);

// The built-in script: 20 entries then the four bytes of ScriptEnd.
constexpr uint32_t ShowScriptSize = 20 * 5 + 4;
extern const uint8_t ShowScript[ShowScriptSize];

// timing of the record at a byte offset of the active script (ScriptEnd when
// the offset lies past its end).
uint32_t ScriptTimingAt(uint32_t offset);
// control byte of the record at a byte offset (0 when it lies past the end).
uint8_t ScriptControlAt(uint32_t offset);

struct ShowState {
  // The script the show runs: the built-in one unless a test installs another.
  const uint8_t* activeScript = ShowScript;
  uint32_t activeScriptSize = ShowScriptSize;
  // Script fields.
  uint32_t scriptPos = 0;                   // offset of the next entry to activate
  std::atomic<uint8_t> showMode = 0;        // read by the show timer
  uint8_t entryControl = 0;                 // whole control byte of the current entry
  uint32_t entryRate = 0;                   // frame rate half of timing, also when 0
  std::atomic<uint32_t> framePeriod = 0;    // PitUnits per ANIM frame; read by the timer
  uint32_t scheduledEnd = 0;                // sum of the durations activated so far
  uint32_t entryEnd = 0;                    // show-clock time the current entry ends
  uint8_t needNextEntry = 0;
  uint8_t blobReady = 0;                    // BlobBuffer holds the next entry's blob
  uint32_t entryFrames = 0;                 // display steps since the entry (picture) started
  // Clock fields, shared with the show timer.
  std::atomic<uint32_t> elapsedTime = 0;    // show time in PitUnits
  std::atomic<uint32_t> frameTime = 0;      // PitUnits since the last ANIM frame fell due
  std::atomic<uint8_t> frameDue = 0;
  // Set by an activation whose blob could not be read: the shutdown reports
  // the pack's fault instead of the closing line and exits with status 1.
  uint8_t stoppedOnPackFault = 0;
};

extern ShowState showState;
