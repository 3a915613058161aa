// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's settings as a front end takes them from its process: the
// TESSALOC_* variables and the environment, which the DOS program sees.
#pragma once

#include "platform/machine.h"

namespace host {

// TESSALOC_CONVENTIONAL_KB and TESSALOC_EXTENDED_KB size the memory pools;
// TESSALOC_SOUND_CARD=none leaves the card out (default keeps it); every
// variable of the process goes into the DOS environment. A bad value is said
// on stderr and the default kept.
machine::Config ConfigFromEnvironment(machine::ClockMode clock);

}  // namespace host
