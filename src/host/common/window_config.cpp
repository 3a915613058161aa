// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/window_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/common/arguments.h"
#include "host/common/printable_name.h"

namespace host {

namespace {

// Larger than any config file a person writes: more is a mistaken name.
constexpr size_t MaxConfigBytes = 64 * 1024;

// A null lookup means the process's own environment. An empty variable counts as unset, so callers
// need only test for null.
const char* Lookup(EnvironmentLookup lookup, const char* name) {
  const char* value = lookup != nullptr ? lookup(name) : std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The absolute folder a variable names, "" when unset or relative.
std::string AbsoluteVariable(EnvironmentLookup lookup, const char* name) {
  const char* value = Lookup(lookup, name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// $XDG_CONFIG_HOME, else ~/.config; "" when neither can be named.
std::string ConfigHome(EnvironmentLookup lookup) {
  const std::string xdg = AbsoluteVariable(lookup, "XDG_CONFIG_HOME");
  if (!xdg.empty()) return xdg;
  const std::string home = AbsoluteVariable(lookup, "HOME");
  return home.empty() ? std::string() : (std::filesystem::path(home) / ".config").string();
}

// Strips blanks and tabs at both ends only: in "  a b " first is 2 and last is 4, so the 3
// characters "a b" remain.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Takes the two words in lower case only; on anything else it returns false and leaves on as it
// was.
bool YesNo(const std::string& value, bool& on) {
  if (value == "yes") on = true;
  else if (value == "no") on = false;
  else return false;
  return true;
}

// One "key = value" setting over options; false with why.
bool TakeSetting(const std::string& key, const std::string& value, EnvironmentLookup lookup, WindowOptions& options,
                 std::string& why) {
  // Built by appending: GCC 12 warns falsely of "..." + string here.
  std::string quoted(1, '"');
  // For messages only: the options below are given the raw value, not this printable form.
  quoted.append(PrintableName(value)).push_back('"');
  bool on = false;
  if (key == "scale") {
    uint32_t scale = 0;
    // Each value is checked before it is stored, so a refused one leaves the option as it stood.
    if (!ParseWholeNumber(value, scale) || scale < 1 || scale > WindowMaxScale) {
      why = "scale must be 1-" + std::to_string(WindowMaxScale) + ", not " + quoted;
      return false;
    }
    options.settings.scale = scale;
  } else if (key == "filter") {
    if (value == "sharp") options.settings.filter = WindowFilterSharp;
    else if (value == "linear") options.settings.filter = WindowFilterLinear;
    else if (value == "nearest") options.settings.filter = WindowFilterNearest;
    else {
      why = "filter must be sharp, linear or nearest, not " + quoted;
      return false;
    }
  } else if (key == "volume") {
    uint32_t volume = 0;
    if (!ParseWholeNumber(value, volume) || volume > MaxVolume) {
      why = "volume must be 0-100, not " + quoted;
      return false;
    }
    options.volume = volume;
  } else if (key == "screenshots") {
    // Relative to what would be a guess: the start folder changes.
    if (value.rfind("~/", 0) == 0) {
      // Only a leading "~/" is expanded; a bare "~" or "~name/" falls through to the refusal
      // below.
      const std::string home = AbsoluteVariable(lookup, "HOME");
      if (home.empty()) {
        why = "screenshots: ~ names no folder, HOME is not set";
        return false;
      }
      // substr(2) drops the "~/": with HOME=/home/me, "~/shots" becomes /home/me/shots. Whether
      // the folder exists is not asked here but in CheckScreenshotFolder.
      options.screenshots = (std::filesystem::path(home) / value.substr(2)).string();
    } else if (!value.empty() && value[0] == '/') {
      options.screenshots = value;
    } else {
      why = "screenshots must be an absolute folder or begin with ~/, not " + quoted;
      return false;
    }
  } else if (key == "fullscreen" || key == "vsync" || key == "mute" || key == "sound-card" || key == "messages") {
    if (!YesNo(value, on)) {
      why = key + " must be yes or no, not " + quoted;
      return false;
    }
    // The last branch takes whatever key is left, so a new yes/no key needs its own branch before
    // it as well as a place in the condition above. sound-card is stored inverted: "yes" clears
    // noSoundCard.
    if (key == "fullscreen") options.settings.fullscreen = on;
    else if (key == "vsync") options.settings.vsync = on;
    else if (key == "mute") options.mute = on;
    else if (key == "sound-card") options.noSoundCard = !on;
    else options.messages = on;
  } else {
    why = "unknown setting \"" + PrintableName(key) + "\"";
    return false;
  }
  return true;
}

const char* YesOrNo(bool on) { return on ? "yes" : "no"; }

// The whole of a small regular file. False with why; missing: the file is
// not there (errno ENOENT), no fault of its own.
bool ReadSmallFile(const std::string& path, std::string& text, std::string& why, bool& missing) {
  missing = false;
  // Not blocking on a FIFO; a folder opens but is no file.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only ENOENT counts as missing. A file that may not be opened, or a path that runs through a
    // plain file, is an error to report.
    missing = errno == ENOENT;
    why = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  struct stat info;
  // Asked of the open descriptor, so type and size belong to the very file that is read. An empty
  // why stands for success from here on, so callers must pass it in empty.
  if (fstat(fd, &info) != 0) why = std::string("cannot be read: ") + std::strerror(errno);
  else if (S_ISDIR(info.st_mode)) why = "is a folder, not a file";
  else if (!S_ISREG(info.st_mode)) why = "not a regular file";
  else if (static_cast<uint64_t>(info.st_size) > MaxConfigBytes)
    why = "larger than " + std::to_string(MaxConfigBytes / 1024) + " KiB: not a config file";
  if (why.empty()) {
    text.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t got = read(fd, text.data() + done, text.size() - done);
      // A signal that interrupts the read is no failure; the same piece is asked for again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        break;
      }
      // The file may have shrunk since fstat. If it gave 100 bytes and only 60 come, the resize
      // below cuts the unread 40 off the text.
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    text.resize(done);
  }
  close(fd);
  return why.empty();
}

}  // namespace

// With XDG_CONFIG_HOME=/x this is /x/tessaloc/tessaloc.conf. An empty result can go straight to
// ReadWindowConfig, which then has nothing to read.
std::string WindowConfigPath(EnvironmentLookup lookup) {
  const std::string home = ConfigHome(lookup);
  return home.empty() ? std::string() : (std::filesystem::path(home) / "tessaloc" / "tessaloc.conf").string();
}

// Lays the text's settings over options line by line: a key given twice keeps its last valid
// value, and one not named keeps what options already held. A bad line adds a message and parsing
// goes on.
void ParseWindowConfig(const std::string& text, const std::string& name, WindowOptions& options,
                       std::vector<std::string>& messages, EnvironmentLookup lookup) {
  size_t at = 0;
  // The count rises in the loop header, so lines skipped by continue are numbered too and messages
  // match what an editor shows.
  for (uint32_t number = 1; at < text.size(); ++number) {
    size_t end = text.find('\n', at);
    // A last line without a newline ends at the text's end; at then lands one past it and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Files with CRLF line ends keep a '\r' here, which Trim would not remove.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string content = Trim(line);
    // A '#' starts a comment only at the start of a line: "scale = 2 # big" has the value "2 #
    // big".
    if (content.empty() || content[0] == '#') continue;
    const std::string where = PrintableName(name) + ":" + std::to_string(number) + ": ";
    // The first '=' splits the line, so a value may hold more of them, as in "screenshots = /a=b".
    const size_t equals = content.find('=');
    if (equals == std::string::npos) {
      messages.push_back(where + "not a \"key = value\" line: \"" + PrintableName(content) + "\"");
      continue;
    }
    std::string why;
    if (!TakeSetting(Trim(content.substr(0, equals)), Trim(content.substr(equals + 1)), lookup, options, why)) {
      messages.push_back(where + why);
    }
  }
}

// False only when a file is there but cannot be read. Bad settings inside it just add messages,
// and a missing file leaves options unchanged.
bool ReadWindowConfig(const std::string& path, WindowOptions& options, std::vector<std::string>& messages,
                      EnvironmentLookup lookup) {
  if (path.empty()) return true;
  std::string text, why;
  bool missing = false;
  if (!ReadSmallFile(path, text, why, missing)) {
    if (missing) return true;
    messages.push_back(PrintableName(path) + ": " + why);
    return false;
  }
  ParseWindowConfig(text, path, options, messages, lookup);
  return true;
}

// Changes options in place, so the order of calls decides which source wins: called after
// ReadWindowConfig, a set TESSALOC_SOUND_CARD replaces the file's sound-card, and a value other
// than "none" turns the card on even over "sound-card = no".
void ApplyWindowEnvironment(WindowOptions& options, std::vector<std::string>& warnings, EnvironmentLookup lookup) {
  options.settings = WindowSettingsFromEnvironment(warnings, lookup, options.settings);
  // Any other value is "default", as the machine's settings say of it.
  if (const char* card = Lookup(lookup, "TESSALOC_SOUND_CARD"); card != nullptr) {
    options.noSoundCard = std::strcmp(card, "none") == 0;
  }
}

// Writes the syntax ParseWindowConfig reads, with remarks as '#' lines, so the keys here must stay
// the same as those in TakeSetting.
std::string WindowConfigText(const WindowOptions& options, const std::string& path) {
  // Indexed by the filter's value, so the names must stand in the order of the WindowFilter
  // constants; a value past the last one is shown as the first name.
  static const char* const FilterNames[] = {"sharp", "linear", "nearest"};
  const WindowSettings& s = options.settings;
  std::string text = path.empty() ? "# No config file: neither XDG_CONFIG_HOME nor HOME names a folder.\n"
                                  : "# The settings in effect; the config file is " + PrintableName(path) +
                                        (std::filesystem::exists(path) ? "\n" : " (not there)\n");
  text += "scale = " + std::to_string(s.scale) + "\n";
  text += std::string("filter = ") + FilterNames[s.filter <= WindowFilterNearest ? s.filter : 0] + "\n";
  text += std::string("fullscreen = ") + YesOrNo(s.fullscreen) + "\n";
  text += std::string("vsync = ") + YesOrNo(s.vsync) + "\n";
  text += "volume = " + std::to_string(options.volume) + "\n";
  text += std::string("mute = ") + YesOrNo(options.mute) + "\n";
  text += std::string("sound-card = ") + YesOrNo(!options.noSoundCard) + "\n";
  text += std::string("messages = ") + YesOrNo(options.messages) + "\n";
  if (options.screenshots.empty()) {
    text += "# screenshots = FOLDER (not set: the folder tessaloc starts in; the home folder's\n"
            "# Pictures/tessaloc when it starts there)\n";
  } else {
    text += "screenshots = " + options.screenshots + "\n";
  }
  return text;
}

// Gives the start folder itself unless that is the home folder. Then the pictures folder is sought
// in the environment, next in user-dirs.dirs, and last taken as ~/Pictures.
std::string DefaultScreenshotFolder(const std::string& startFolder, EnvironmentLookup lookup) {
  const std::string home = AbsoluteVariable(lookup, "HOME");
  std::error_code ec;
  // equivalent compares the folders, not their spelling, so a link to the home folder matches too.
  // If either cannot be examined, the start folder stands.
  if (home.empty() || !std::filesystem::equivalent(startFolder, home, ec) || ec) return startFolder;
  std::string pictures = AbsoluteVariable(lookup, "XDG_PICTURES_DIR");
  const std::string configHome = ConfigHome(lookup);
  if (pictures.empty() && !configHome.empty()) {
    // The shell-quoted assignments xdg-user-dirs writes:
    // XDG_PICTURES_DIR="$HOME/Pictures" or an absolute name.
    std::string text, why;
    bool missing = false;
    // A file that cannot be read is passed over in silence, and why is dropped: the fallback below
    // still gives a folder.
    if (ReadSmallFile((std::filesystem::path(configHome) / "user-dirs.dirs").string(), text, why, missing)) {
      const std::string key = "XDG_PICTURES_DIR=\"";
      for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(text.substr(at, end - at));
        at = end + 1;
        // The length test makes sure the closing quote is not the opening one: a line that ends
        // right after key is skipped.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        const std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // The character after $HOME must be a slash or nothing, so "$HOMEWORK/x" is not taken for
        // the home folder. With /home/me, "$HOME/Pictures" gives /home/me/Pictures. A later
        // matching line replaces an earlier one.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) pictures = home + value.substr(5);
        else if (!value.empty() && value[0] == '/') pictures = value;
      }
    }
  }
  if (pictures.empty()) pictures = (std::filesystem::path(home) / "Pictures").string();
  // Only a name is built; the folder is not made here.
  return (std::filesystem::path(pictures) / "tessaloc").string();
}

bool CheckScreenshotFolder(const std::string& folder, std::string& error) {
  const std::string name = "the screenshots folder " + PrintableName(folder);
  struct stat info;
  // stat follows links, so a link to a folder is accepted. ENOTDIR, a plain file in the middle of
  // the path, is reported as not existing.
  if (stat(folder.c_str(), &info) != 0) {
    error = name + (errno == ENOENT || errno == ENOTDIR ? std::string(" does not exist") : ": " + std::string(std::strerror(errno)));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = name + " is not a folder";
    return false;
  }
  // Making a file in a folder takes both the right to write in it and the right to search it.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    error = name + " cannot be written in: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace host
