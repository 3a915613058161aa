// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/show_runner.h"

#include "show/show.h"

namespace host {

// Resets the machine and program state, attaches the host, calls before if given, runs the show,
// then detaches the host.
int RunShowOn(machine::Host& host, const machine::Config& config, const std::function<void()>& before) {
  machine::Reset(config);
  ResetProgramState();
  machine::SetHost(&host);
  if (before) before();
  const int status = machine::Run(RunShow);
  machine::SetHost(nullptr);
  return status;
}

}  // namespace host
