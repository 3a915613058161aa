// tessaloc's command line: [OPTIONS] [FOLDER] over the TESSALOC_* settings
// (options win), and the rule for the show folder when none is given. No
// SDL here, so the tests share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/window_layout.h"

namespace host {

constexpr uint32_t MaxVolume = 100;

struct WindowOptions {
  bool help = false;
  bool version = false;
  std::string folder;              // empty: DefaultShowFolder
  WindowSettings settings;         // environment, then the options
  uint32_t volume = MaxVolume;     // --volume, percent
  bool mute = false;               // --mute
  bool noSoundCard = false;        // --no-sound-card
  std::string screenshots;         // --screenshots DIR; empty: where started
};

// The whole --help text.
const char* WindowUsage();
// The one line printed with a usage error.
const char* WindowUsageLine();

// args excludes the program name; options.settings must hold the
// environment's settings already. False with error on a usage error.
bool ParseWindowArguments(const std::vector<std::string>& args, WindowOptions& options, std::string& error);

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
