// The headless capture: runs the show on the virtual clock and records what
// the VGA hands over (log, PNG frames, WAV of the music, contact sheet).
#pragma once

#include <cstdint>
#include <string>

#include "host/capture/options.h"

namespace host {

// Checks every output, then runs the show once with the options; returns the
// show's exit status, or 2 when an output could not be written (said on
// stderr). A write that fails during the show, SIGINT and SIGTERM end the
// process from inside the show's run once the outputs are finished: with 2,
// or with 128 + the signal after "stopped by SIGTERM after N frames".
int RunCapture(const CaptureOptions& options);

// Name of the PNG of frame number under --png.
std::string CaptureFrameName(uint64_t number);

}  // namespace host
