// SPDX-License-Identifier: GPL-3.0-or-later
// Writer of 31-instrument MOD modules.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ModSample {
  std::string name;
  std::vector<int8_t> data;     // even length, at most 131,070 bytes
  uint8_t finetune = 0;         // 0-15
  uint8_t volume = 64;          // 0-64
  uint32_t loopStart = 0;       // bytes, even
  uint32_t loopLength = 0;      // bytes, even; 0 or 2 for no loop
};

struct ModNote {
  uint16_t period = 0;          // Amiga period, 0 for none
  uint8_t sample = 0;           // 1-31, 0 for none
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct ModSong {
  std::string title;
  int channels = 4;                              // 4 ("M.K."), 6 ("6CHN") or 8 ("8CHN")
  std::array<ModSample, 31> samples;
  std::vector<uint8_t> orders;                   // 1-128 pattern numbers
  std::vector<std::vector<ModNote>> patterns;    // each 64 rows * channels notes
  uint8_t restart = 0;                           // byte 951
};

// The module's bytes; patterns with fewer notes are padded with empty ones.
// Empty when the song breaks the limits above.
std::vector<uint8_t> WriteMod(const ModSong& song);
// Amiga period of a note, octave 0 = C-1 (period 856) .. octave 2 = B-3 (113);
// 0 outside that range.
uint16_t ModPeriod(int octave, int semitone);
