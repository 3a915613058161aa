// SPDX-License-Identifier: GPL-3.0-or-later
// tessaloc-capture: the show headless on the virtual clock.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/capture/capture_outputs.h"
#include "host/capture/options.h"
#include "host/capture/output_checks.h"
#include "host/capture/stop_signals.h"
#include "host/common/capture_session.h"
#include "host/common/printable_name.h"
#include "host/common/version.h"

namespace {

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A capture that did not end with the show ends the process now, as its
// outcome says: its outputs are finished, and nothing else is left to do.
[[noreturn]] void EndAfterStop(const host::CaptureOutcome& outcome) {
  if (outcome.pipeClosed) {
    // Quietly, as a program that writes into a closed pipe ends.
    std::signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE);
  }
  if (outcome.ending == host::CaptureEnding::Stopped) {
    std::fprintf(stderr, "tessaloc-capture: stopped by %s after %s\n", host::StopSignals::Name(outcome.stopRequest),
                 Plural(outcome.frames, "frame", "frames").c_str());
  }
  std::fflush(stderr);
  std::_Exit(outcome.Status());
}

// Checks the show's folder and every output, then runs the show once:
// the show's exit status, 2 when an output could not be written (said on
// stderr), 128 + the signal when SIGINT, SIGTERM or SIGHUP stopped it.
int Capture(const host::CaptureOptions& given) {
  const host::CaptureOptions options = host::WithAbsolutePaths(given);
  if (!options.directory.empty() && !host::UsableFolder(options.directory)) {
    std::fprintf(stderr, "tessaloc-capture: %s: %s\n", host::PrintableName(options.directory).c_str(), std::strerror(errno));
    return 2;
  }
  const machine::Config config = host::CaptureConfig(options);
  std::string error;
  if (!host::CheckOutputs(options, error)) {
    std::fprintf(stderr, "tessaloc-capture: %s\n", host::PrintableName(error).c_str());
    return 2;
  }
  host::StopSignals signals;
  host::CaptureSession session(host::CaptureSettingsFor(options, host::StopSignals::Requested),
                               host::CaptureOutputsFor(options));
  const host::CaptureOutcome outcome = session.Run(config);
  if (outcome.ending != host::CaptureEnding::Complete) EndAfterStop(outcome);
  return outcome.Status();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  host::CaptureOptions options;
  std::string error;
  if (!host::ParseCaptureArguments(args, options, error)) {
    std::fprintf(stderr, "tessaloc-capture: %s\n%s", host::PrintableName(error).c_str(), host::CaptureUsageLine());
    return 2;
  }
  if (options.help) {
    std::fputs(host::CaptureUsage(), stdout);
    return 0;
  }
  if (options.version) {
    host::PrintVersion("tessaloc-capture");
    return 0;
  }
  options.progress = isatty(STDERR_FILENO) != 0;
  return Capture(options);
}
