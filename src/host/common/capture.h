// The headless capture: runs the show on the virtual clock and records what
// the VGA hands over (log, PNG frames, WAV of the music, contact sheet).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace host {

struct CaptureKey {
  std::string name;
  uint8_t code = 0;     // set-1 make code
  uint64_t atMs = 0;    // machine time of the press
};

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
  bool renderAhead = true;        // the music may render on a thread (not in the page)
};

const char* CaptureUsage();
// One line of the options, for a bad command line.
const char* CaptureUsageLine();

// The longest the built-in show can last (its script and a fade per entry)
// and the most frames it can hand over in that time: the bounds of key
// times and frame numbers on the command line.
uint64_t ShowLimitMs();
uint64_t ShowLimitFrames();

// args excludes the program name. On failure error says what is wrong.
bool ParseCaptureArguments(const std::vector<std::string>& args, CaptureOptions& options,
                           std::string& error);

// Checks every output, then runs the show once with the options; returns the
// show's exit status, or 2 when an output could not be written (said on
// stderr). A write that fails during the show, SIGINT and SIGTERM end the
// process from inside the show's run once the outputs are finished: with 2,
// or with 128 + the signal after "stopped by SIGTERM after N frames".
int RunCapture(const CaptureOptions& options);

// Name of the PNG of frame number under --png.
std::string CaptureFrameName(uint64_t number);

}  // namespace host
