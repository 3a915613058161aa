// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS environment as the sound detection reads it: the input's lines are
// its "NAME=value" strings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "music/music.h"
#include "show/show.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  machine::Config config;
  config.extendedKb = 0;  // the parse needs no memory; a fresh pool per input would cost most of the time
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      config.environment.push_back(line);
      line.clear();
    } else if (data[i] != 0) {
      line += static_cast<char>(data[i]);
    }
  }
  config.environment.push_back(line);
  machine::Reset(config);
  ResetProgramState();
  uint8_t found = DetectSoundDevice();
  if (found > 1) __builtin_trap();
  SelectSoundDriver(found);
  return 0;
}
