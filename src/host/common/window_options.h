// SPDX-License-Identifier: GPL-3.0-or-later
// tessaloc's command line: [OPTIONS] [FOLDER] over the TESSALOC_* settings
// and the config file (options win), and the rule for the show folder when
// none is given. No SDL here, so the tests share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/window_layout.h"

namespace host {

constexpr uint32_t MaxVolume = 100;

// Each setting as the config file, then the environment, then the options
// left it.
struct WindowOptions {
  bool help = false;
  bool version = false;
  bool printConfig = false;        // --print-config
  std::string folder;              // empty: DefaultShowFolder
  WindowSettings settings;
  uint32_t volume = MaxVolume;     // --volume, percent
  bool mute = false;               // --mute, --no-mute
  bool noSoundCard = false;        // --no-sound-card, --sound-card
  std::string screenshots;         // --screenshots DIR; empty: DefaultScreenshotFolder
  bool messages = true;            // --messages, --no-messages: said on the picture
};

// The whole --help text.
const char* WindowUsage();
// The one line printed with a usage error.
const char* WindowUsageLine();

// args excludes the program name; options must hold the file's and the
// environment's settings already. False with error on a usage error.
bool ParseWindowArguments(const std::vector<std::string>& args, WindowOptions& options, std::string& error);

// The show folder a FOLDER argument names: that folder, or the folder of
// the file it names (VELTRA.DAT, as a file manager passes it). False with
// error naming it when it does not exist or cannot be looked at.
bool ShowFolderOf(const std::string& given, std::string& folder, std::string& error);

// True when folder holds VELTRA.DAT (any case, as DOS matches names).
bool HoldsShow(const std::string& folder);
// True when folder holds a file of that name, in any case.
bool HoldsFile(const std::string& folder, const char* name);

// The show folder without a FOLDER argument: current when it holds the
// show; else the installed show (../share/tessaloc/show from the program's
// folder) or the build tree's (show/ beside the program). The current folder
// when none holds it, so that the message names where the user stands.
std::string DefaultShowFolder(const std::string& current, const std::string& programFolder);

// The folder of the running program (/proc/self/exe), or "" when unknown.
std::string ProgramFolder();

}  // namespace host
