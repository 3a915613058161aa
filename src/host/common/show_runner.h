// SPDX-License-Identifier: GPL-3.0-or-later
// The one way every front end runs the show: power the machine on with a
// configuration, put the show's program state back as at load, run the
// show with the host receiving what the machine hands over.
#pragma once

#include <functional>

#include "platform/machine.h"

namespace host {

// Returns the show's exit status (machine::FaultStatus when the machine
// stopped it). Keys scheduled by before (called after power-on, before the
// show starts) are the first the machine sees.
int RunShowOn(machine::Host& host, const machine::Config& config, const std::function<void()>& before = {});

}  // namespace host
