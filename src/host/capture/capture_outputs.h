// SPDX-License-Identifier: GPL-3.0-or-later
// What the command line asks of a capture, as the session takes it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "host/capture/options.h"
#include "host/common/capture_session.h"
#include "platform/machine.h"

namespace host {

// The options with their output paths absolute: relative to where the
// capture was started.
CaptureOptions WithAbsolutePaths(const CaptureOptions& options);

// The machine from the process (machine_config.h) with the options' folder
// and sound card.
machine::Config CaptureConfig(const CaptureOptions& options);

CaptureSettings CaptureSettingsFor(const CaptureOptions& options, std::function<int()> stopRequest);

// The outputs the options name, in the order they take each frame: the log
// first (its line before the frame's PNG), the video last.
std::vector<std::unique_ptr<CaptureOutput>> CaptureOutputsFor(const CaptureOptions& options);

}  // namespace host
