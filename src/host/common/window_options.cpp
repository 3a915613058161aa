// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/window_options.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "host/common/arguments.h"
#include "platform/machine.h"

namespace host {

// Turns the command line into window options and finds the folder the show is played from. The
// parser walks the arguments once, hands plain ones to the folder step and named ones to the
// option step, and stops at the first error; both steps write straight into the caller's options,
// so what is not mentioned keeps its earlier value. The folder functions are separate from
// parsing: they look at the file system, and the choice of a default folder builds on the same
// case-blind name search as the test for a single file.
const char* WindowUsageLine() {
  return "Usage: tessaloc [--fullscreen | --window] [--scale N] [--filter sharp|linear|nearest] [--no-vsync]\n"
         "                [--volume 0-100] [--mute] [--no-sound-card] [--screenshots DIR] [--no-messages]\n"
         "                [FOLDER | FILE]\n"
         "       tessaloc --print-config [OPTIONS] | --help | --version\n";
}

// Names, ranges and defaults are plain text here, not built from WindowArgumentTable,
// WindowMaxScale or MaxVolume: a change to one of those needs the same change in this text and in
// WindowUsageLine.
const char* WindowUsage() {
  return "Usage: tessaloc [OPTIONS] [FOLDER | FILE]\n"
         "Plays the show in FOLDER (VELTRA.DAT and MURANE.MOD) in a window, with sound;\n"
         "a FILE plays the show in the file's folder. Without either: the current folder\n"
         "when it holds VELTRA.DAT, else the default show installed with the program.\n"
         "\n"
         "Options (each wins over its TESSALOC_* variable, which wins over the file):\n"
         "  --fullscreen        start fullscreen (TESSALOC_FULLSCREEN=1)\n"
         "  --window            start in a window (TESSALOC_FULLSCREEN=0)\n"
         "  --scale N           window of N x 320 by N x 240, 1 to 16, kept inside the\n"
         "                      screen (TESSALOC_SCALE, default 3)\n"
         "  --filter F          sharp (whole-pixel pre-scale, then smooth to fit), linear\n"
         "                      or nearest (TESSALOC_FILTER, default sharp)\n"
         "  --no-vsync          show every frame at once, without vsync\n"
         "                      (TESSALOC_VSYNC=0); --vsync: with it\n"
         "  --volume N          music volume in percent, 0 to 100 (default 100)\n"
         "  --mute              start muted; --no-mute: with sound\n"
         "  --no-sound-card     a machine without the sound card: the show runs silently\n"
         "                      (TESSALOC_SOUND_CARD=none); --sound-card: with it\n"
         "  --screenshots DIR   where F12 saves (default: the folder tessaloc started in;\n"
         "                      started in the home folder: ~/Pictures/tessaloc)\n"
         "  --no-messages       no messages on the picture for pause, volume and\n"
         "                      screenshots; --messages: with them (default)\n"
         "  --print-config      write the settings in effect in the config file's form\n"
         "  -h, --help          this text\n"
         "  -V, --version       the version\n"
         "A value follows its option or is joined to it by '=': --scale 4, --scale=4.\n"
         "\n"
         "Config file: $XDG_CONFIG_HOME/tessaloc/tessaloc.conf, else\n"
         "~/.config/tessaloc/tessaloc.conf: lines \"key = value\" named like the options,\n"
         "# comments and blank lines. Keys: scale (1-16), filter (sharp, linear,\n"
         "nearest), fullscreen, vsync, mute, sound-card and messages (yes or no), volume\n"
         "(0-100), screenshots (an absolute folder, or ~/...). tessaloc --print-config\n"
         "> ~/.config/tessaloc/tessaloc.conf starts one from the settings in effect.\n"
         "\n"
         "The emulated PC has a sound card, set up as ULTRASND=240,1,1,5,5 in its DOS\n"
         "environment; a ULTRASND variable of your own replaces that setting, and\n"
         "--no-sound-card or TESSALOC_SOUND_CARD=none leaves the card out.\n"
         "\n"
         "Keys of the window (never passed to the show):\n"
         "  Pause, Ctrl+P               pause and resume (picture, clock and music)\n"
         "  Ctrl+minus, Ctrl+equals     volume down and up by 10% (also Ctrl with keypad\n"
         "                              - and +, and the keyboard's volume keys)\n"
         "  Ctrl+U                      mute and unmute (also the keyboard's mute key)\n"
         "  F11, Alt+Enter              fullscreen on and off\n"
         "  F12                         save the picture as shown, 4:3 with the sharp\n"
         "                              filter, as tessaloc-NNNN.png\n"
         "  Shift+F12                   save the frame as the VGA made it\n"
         "Esc ends the show (also while paused); every other key goes to the show,\n"
         "which ignores it, as on the original machine.\n"
         "\n"
         "Exit status: the show's (0 after Esc or at its end), 1 when it cannot run,\n"
         "2 on a usage error or a screenshots folder that cannot be written in.\n";
}

namespace {

// Each value is an index into WindowArgumentTable, and the parsed argument's option number is cast
// back to this type. A new option therefore goes to the same position in both, and gets a case in
// TakeWindowOption.
enum WindowArgument : uint8_t {
  WindowArgumentFullscreen,
  WindowArgumentWindow,
  WindowArgumentNoVsync,
  WindowArgumentMute,
  WindowArgumentNoSoundCard,
  WindowArgumentScale,
  WindowArgumentFilter,
  WindowArgumentVolume,
  WindowArgumentScreenshots,
  WindowArgumentVsync,
  WindowArgumentNoMute,
  WindowArgumentSoundCard,
  WindowArgumentMessages,
  WindowArgumentNoMessages,
  WindowArgumentPrintConfig,
};

// In the order of WindowArgument.
constexpr ArgumentOption WindowArgumentTable[] = {
    {"--fullscreen", nullptr, false}, {"--window", nullptr, false},     {"--no-vsync", nullptr, false},
    {"--mute", nullptr, false},       {"--no-sound-card", nullptr, false}, {"--scale", nullptr, true},
    {"--filter", nullptr, true},      {"--volume", nullptr, true},      {"--screenshots", nullptr, true},
    {"--vsync", nullptr, false},      {"--no-mute", nullptr, false},    {"--sound-card", nullptr, false},
    {"--messages", nullptr, false},   {"--no-messages", nullptr, false}, {"--print-config", nullptr, false},
};
// Catches a row missing from or added to the table, but not two rows swapped.
// WindowArgumentPrintConfig has to stay the last value for the count to be right.
static_assert(std::size(WindowArgumentTable) == WindowArgumentPrintConfig + 1);

// folderGiven, not a filled options.folder, tells a second folder from the first, so a folder
// already in options before parsing is replaced without an error.
bool TakeFolder(const std::string& arg, bool& folderGiven, WindowOptions& options, std::string& error) {
  if (folderGiven) {
    error = "one show folder only: \"" + options.folder + "\" and \"" + arg + "\"";
    return false;
  }
  if (arg.empty()) {
    error = "the show folder is an empty name";
    return false;
  }
  options.folder = arg;
  folderGiven = true;
  return true;
}

bool TakeWindowOption(const Argument& argument, WindowOptions& options, std::string& error) {
  const std::string& text = argument.value;
  // Catches an empty value for every option that takes one, before the switch. For --screenshots
  // it is the only check made here.
  if (WindowArgumentTable[argument.option].takesValue && text.empty()) {
    error = argument.name + " needs a value";
    return false;
  }
  switch (static_cast<WindowArgument>(argument.option)) {
    case WindowArgumentFullscreen: options.settings.fullscreen = true; return true;
    case WindowArgumentWindow: options.settings.fullscreen = false; return true;
    case WindowArgumentNoVsync: options.settings.vsync = false; return true;
    case WindowArgumentMute: options.mute = true; return true;
    case WindowArgumentNoSoundCard: options.noSoundCard = true; return true;
    case WindowArgumentScale: {
      uint32_t scale = 0;
      // The number is parsed into a local and stored only once it is in range, so a refused value
      // leaves the earlier scale in options.
      if (!ParseWholeNumber(text, scale) || scale < 1 || scale > WindowMaxScale) {
        error = "--scale needs a whole number from 1 to " + std::to_string(WindowMaxScale) + ", not \"" + text + "\"";
        return false;
      }
      options.settings.scale = scale;
      return true;
    }
    case WindowArgumentFilter:
      // The names are matched exactly, in lower case: "Sharp" is an error.
      if (text == "sharp") options.settings.filter = WindowFilterSharp;
      else if (text == "linear") options.settings.filter = WindowFilterLinear;
      else if (text == "nearest") options.settings.filter = WindowFilterNearest;
      else {
        error = "--filter needs sharp, linear or nearest, not \"" + text + "\"";
        return false;
      }
      return true;
    case WindowArgumentVolume: {
      uint32_t volume = 0;
      // 0 is a valid volume, so only the upper end is tested, unlike the scale. The message spells
      // out 100 and does not follow MaxVolume.
      if (!ParseWholeNumber(text, volume) || volume > MaxVolume) {
        error = "--volume needs a whole number from 0 to 100, not \"" + text + "\"";
        return false;
      }
      options.volume = volume;
      return true;
    }
    // Stored as typed: whether the folder exists or can be written in is not looked at here.
    case WindowArgumentScreenshots: options.screenshots = text; return true;
    case WindowArgumentVsync: options.settings.vsync = true; return true;
    case WindowArgumentNoMute: options.mute = false; return true;
    case WindowArgumentSoundCard: options.noSoundCard = false; return true;
    case WindowArgumentMessages: options.messages = true; return true;
    case WindowArgumentNoMessages: options.messages = false; return true;
    case WindowArgumentPrintConfig: options.printConfig = true; return true;
  }
  // Each case above returns by itself; this is reached only by a number outside the enum.
  return true;
}

}  // namespace

// Arguments take effect in order, so the last of a contradicting pair wins: --mute --no-mute ends
// with sound. After a false return, options still holds what the arguments before the bad one set.
bool ParseWindowArguments(const std::vector<std::string>& args, WindowOptions& options, std::string& error) {
  ArgumentReader reader(args, WindowArgumentTable);
  bool folderGiven = false;
  while (!reader.AtEnd()) {
    Argument argument;
    if (!reader.Next(argument, error)) return false;
    bool ok = true;
    switch (argument.kind) {
      // Help and version only set a flag; the break leaves the switch, not the loop, and acting on
      // the flag is up to the caller.
      case ArgumentKindHelp: options.help = true; break;
      case ArgumentKindVersion: options.version = true; break;
      case ArgumentKindPlain: ok = TakeFolder(argument.value, folderGiven, options, error); break;
      case ArgumentKindOption: ok = TakeWindowOption(argument, options, error); break;
    }
    if (!ok) return false;
  }
  return true;
}

bool ShowFolderOf(const std::string& given, std::string& folder, std::string& error) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(given, ec);
  // Tested before ec, because a missing path can set ec as well and would then get the system's
  // message instead of this one.
  if (status.type() == std::filesystem::file_type::not_found) {
    error = given + " does not exist";
    return false;
  }
  if (ec) {
    error = given + ": " + ec.message();
    return false;
  }
  // Whatever is not a folder is taken as a file in the show's folder, whatever its name:
  // "shows/VELTRA.DAT" gives "shows". status follows symbolic links, so a link to a folder counts
  // as a folder.
  folder = status.type() == std::filesystem::file_type::directory
               ? given
               : std::filesystem::path(given).parent_path().string();
  // A bare file name such as "VELTRA.DAT" has an empty parent path, which stands for the current
  // folder.
  if (folder.empty()) folder = ".";
  return true;
}

// As the show's DOS finds it.
bool HoldsFile(const std::string& folder, const char* name) {
  std::string hostName;
  int error = 0;
  // hostName receives the name as the host spells it, which the path below needs on a
  // case-sensitive file system.
  if (!machine::FindDosName(folder, name, hostName, error)) return false;
  std::error_code ec;
  // A folder of that name does not count. With ec passed, a failed look-up gives false instead of
  // throwing.
  return std::filesystem::is_regular_file(std::filesystem::path(folder) / hostName, ec);
}

// Only VELTRA.DAT decides; a folder without MURANE.MOD still passes.
bool HoldsShow(const std::string& folder) { return HoldsFile(folder, "VELTRA.DAT"); }

std::string DefaultShowFolder(const std::string& current, const std::string& programFolder) {
  // The current folder wins over an installed show. With an empty programFolder the candidates
  // below would be relative paths, searched from the current folder, so the search ends here.
  if (HoldsShow(current) || programFolder.empty()) return current;
  const std::filesystem::path program(programFolder);
  for (const std::filesystem::path& candidate :
       {program / ".." / "share" / "tessaloc" / "show", program / "show"}) {
    // Tidies the path as text only: from "/usr/bin", "/usr/bin/../share/tessaloc/show" becomes
    // "/usr/share/tessaloc/show". The first candidate that holds the show wins, so the installed
    // one comes before the one beside the program.
    if (HoldsShow(candidate.string())) return candidate.lexically_normal().string();
  }
  return current;
}

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // "/usr/bin/tessaloc" gives "/usr/bin". When the link cannot be read, the empty result makes
  // DefaultShowFolder stay with the current folder.
  return ec ? std::string() : self.parent_path().string();
}

}  // namespace host
