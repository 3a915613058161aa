// SPDX-License-Identifier: GPL-3.0-or-later
// tessaloc-capture's command line.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/common/capture_keys.h"

namespace host {

struct CaptureOptions {
  bool help = false;
  bool version = false;
  std::string directory;          // -C or FOLDER: run in this folder
  bool noSoundCard = false;       // --no-sound-card
  std::string logPath;            // --log
  std::string pngDirectory;       // --png
  uint64_t every = 0;             // --every (0: not given)
  std::set<uint64_t> at;          // --at
  std::vector<CaptureKey> keys;   // --key, in the order given
  std::string wavPath;            // --wav
  std::string sheetPath;          // --sheet
  std::string videoPath;          // --video
  bool progress = false;          // progress line on stderr
  bool renderAhead = true;        // the music may render on a thread
};

const char* CaptureUsage();
// One line of the options, for a bad command line.
const char* CaptureUsageLine();

// args excludes the program name. On failure error says what is wrong.
bool ParseCaptureArguments(const std::vector<std::string>& args, CaptureOptions& options,
                           std::string& error);

}  // namespace host
