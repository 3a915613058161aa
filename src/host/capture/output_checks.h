// Before the capture starts: the show's folder and every output checked on
// the host's file system, so that a mistake is said before the show runs.
#pragma once

#include <string>

#include "host/capture/options.h"

namespace host {

// Whether the show could run in folder, as a change into it would say
// (errno set when not).
bool UsableFolder(const std::string& folder);

// Every output can be written where it is asked for (without making any
// folder but a missing --png folder itself), no two are one file, and none
// is a file the show reads. On failure error says which and why.
bool CheckOutputs(const CaptureOptions& options, std::string& error);

}  // namespace host
