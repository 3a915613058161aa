// SPDX-License-Identifier: GPL-3.0-or-later
// tessaloc's config file and the folders it finds through the user's
// environment: where the file is, its "key = value" lines, the settings in
// effect written back in that form, and where F12 saves. The capture never
// reads any of it. No SDL here, so the tests share it.
#pragma once

#include <string>
#include <vector>

#include "host/common/window_layout.h"
#include "host/common/window_options.h"

namespace host {

// $XDG_CONFIG_HOME/tessaloc/tessaloc.conf, else $HOME/.config/tessaloc/
// tessaloc.conf; "" when neither names an absolute folder.
std::string WindowConfigPath(EnvironmentLookup lookup = nullptr);

// The settings of the file at path over options. A missing file is no
// fault; each bad line is one message naming the file and the line, its
// setting left as it was. False with one message when the file is there but
// cannot be read (a folder, no permission).
// lookup gives HOME for "~/" (getenv by default).
bool ReadWindowConfig(const std::string& path, WindowOptions& options, std::vector<std::string>& messages,
                      EnvironmentLookup lookup = nullptr);
// The lines of text as the file named name.
void ParseWindowConfig(const std::string& text, const std::string& name, WindowOptions& options,
                       std::vector<std::string>& messages, EnvironmentLookup lookup = nullptr);

// The TESSALOC_* variables over options (the file's settings): the window's
// and TESSALOC_SOUND_CARD. Each unusable value keeps what was there and is
// described in warnings.
void ApplyWindowEnvironment(WindowOptions& options, std::vector<std::string>& warnings,
                            EnvironmentLookup lookup = nullptr);

// The settings of options in the file's form, every key once; path, the
// file read ("" when none can be), in a comment first.
std::string WindowConfigText(const WindowOptions& options, const std::string& path);

// Where F12 saves when no folder is set: startFolder, unless it is the home
// folder (as when started from a menu): then the pictures folder's tessaloc
// (XDG_PICTURES_DIR from user-dirs.dirs, else ~/Pictures), which the first
// screenshot makes.
std::string DefaultScreenshotFolder(const std::string& startFolder, EnvironmentLookup lookup = nullptr);

// folder exists, is a folder and can be written in; else error says which
// fails, naming it.
bool CheckScreenshotFolder(const std::string& folder, std::string& error);

}  // namespace host
