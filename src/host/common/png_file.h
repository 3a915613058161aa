// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files the programs write: frames, the contact sheet, screenshots.
// Apart from frame_image so that the page, which writes no file, builds
// without the outputs' file handling.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// 8-bit RGB PNG, complete or not there at all (host::OutputFile). replace:
// a file at path is replaced, else refused ("exists, not replaced"); sync:
// on the disk before it has its name. On failure error names the file and
// the reason.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb,
              std::string& error, bool replace = true, bool sync = true);
// path made the same PNG as the one at from: a hard link where the file
// system has them, else a copy; complete or not there at all, as WritePng.
bool ReusePng(const std::string& from, const std::string& path, std::string& error);

}  // namespace host
