// SPDX-License-Identifier: GPL-3.0-or-later
// The user's files as tessaloc-pack reads and writes them: the programs'
// shared inputs and outputs (host/common/output_file.h).
#pragma once

#include "host/common/output_file.h"

namespace packtool {

using host::FileId;
using host::FindFile;
using host::InputFile;
using host::OutputFile;

}  // namespace packtool
