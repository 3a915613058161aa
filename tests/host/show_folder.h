// SPDX-License-Identifier: GPL-3.0-or-later
// A small show for the front-end tests: VELTRA.DAT with one blob per script
// entry (19), and a short MURANE.MOD, built with the project's encoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/shell.h"

namespace hosttest {

// Writes VELTRA.DAT and MURANE.MOD into dir (created). False with error on
// failure.
bool WriteShowFolder(const std::string& dir, std::string& error);

// A fresh empty folder under the test temp directory.
std::string FreshDirectory(const std::string& name);

struct CommandResult {
  int status = -1;      // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs a shell command line in dir with stdout and stderr captured.
CommandResult RunCommand(const std::string& dir, const std::string& command);

std::string BinaryPath(const std::string& name);
std::string ReadFileText(const std::string& path);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool OnPath(const std::string& program);
using host::Quote;

}  // namespace hosttest
