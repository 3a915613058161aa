// SPDX-License-Identifier: GPL-3.0-or-later
// Before the capture starts: the show's folder and every output checked on
// the host's file system, so that a mistake is said before the show runs.
#pragma once

#include <string>
#include <vector>

#include "host/capture/options.h"

namespace host {

// Whether the show could run in folder, as a change into it would say
// (errno set when not).
bool UsableFolder(const std::string& folder);

// Every output can be written where it is asked for (without making any
// folder but a missing --png folder itself), no two are one file (also
// through links, and none is named like a frame in the --png folder), none
// is a file the show reads or one named so in its folder in any case, and
// the log and the WAV are no links (the log's may lead to a pipe or a
// device). On failure error says which and why.
bool CheckOutputs(const CaptureOptions& options, std::string& error);

// The show's own files in folder ("" the current one) as its DOS finds
// them: the pack and the module, in any case.
std::vector<std::string> ShowFiles(const std::string& folder);

// Whether name is one CaptureFrameName gives.
bool IsFrameName(const std::string& name);

}  // namespace host
