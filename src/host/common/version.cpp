// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/version.h"

#include <cstdio>

#ifndef TESSALOC_VERSION
#error "the build defines TESSALOC_VERSION"
#endif

namespace host {

// Hands out the version string that the build passes in as a macro, alone or after a program's
// name.
const char* PackageVersion() { return TESSALOC_VERSION; }

void PrintVersion(const char* program) { std::printf("%s %s\n", program, TESSALOC_VERSION); }

}  // namespace host
