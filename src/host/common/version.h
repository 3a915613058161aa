// SPDX-License-Identifier: GPL-3.0-or-later
// The package version, as the programs' --version prints it.
#pragma once

namespace host {

// "X.Y.Z", from the project's version in CMake.
const char* PackageVersion();

// Prints "PROGRAM X.Y.Z" on stdout.
void PrintVersion(const char* program);

}  // namespace host
