// tessaloc-capture: the show headless on the virtual clock.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/capture/options.h"
#include "host/common/capture.h"
#include "host/common/version.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  host::CaptureOptions options;
  std::string error;
  if (!host::ParseCaptureArguments(args, options, error)) {
    std::fprintf(stderr, "tessaloc-capture: %s\n%s", error.c_str(), host::CaptureUsageLine());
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
  return host::RunCapture(options);
}
