// SPDX-License-Identifier: GPL-3.0-or-later
// tessaloc's config file: its lines, where it is, how it stands against the
// variables and the options, and where F12 saves without a setting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "host/common/window_config.h"
#include "host/common/window_options.h"
#include "show_folder.h"

namespace {

using host::WindowOptions;

// The environment the functions under test see, instead of the process's.
std::map<std::string, std::string> fakeEnvironment;

// Checks how window settings are gathered from config text, environment variables and options, and
// how the config, screenshot and show folders are chosen. Most tests walk a table: a row fills the
// shared fakeEnvironment, host functions read it through FakeLookup, and values and messages are
// compared. The map outlives each test, so it must be set before a lookup that depends on it. An
// absent name gives nullptr but an empty variable gives an empty string, and a returned pointer is
// good only until the map changes. The last test runs the built programs through a shell, with
// real variables.
const char* FakeLookup(const char* name) {
  const auto found = fakeEnvironment.find(name);
  return found == fakeEnvironment.end() ? nullptr : found->second.c_str();
}

// One row of the config-line table. A nullptr check means that the messages are the whole
// expectation; otherwise check sees the options after parsing.
struct LineCase {
  const char* name;
  const char* text;
  // Exactly these messages (the file is "tessaloc.conf"), in order.
  std::vector<std::string> messages;
  void (*check)(const WindowOptions&);
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for a parameter
// instead of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ConfigLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ConfigLines, SetWhatTheySayAndNameTheBadOnes) {
  const LineCase& c = GetParam();
  // HOME is needed by the row whose screenshot folder begins with ~/; assigning the whole map also
  // drops whatever an earlier test left there.
  fakeEnvironment = {{"HOME", "/home/u"}};
  WindowOptions options;
  std::vector<std::string> messages;
  host::ParseWindowConfig(c.text, "tessaloc.conf", options, messages, FakeLookup);
  // Whole vectors are compared, so an extra, missing or reordered message fails the row as much as
  // a wrong text does.
  EXPECT_EQ(messages, c.messages);
  if (c.check != nullptr) c.check(options);
}

// Messages carry the name passed to the parser and a line number counted from 1. The row with an
// escape byte expects it spelled out as backslash, x, 1, b, so that printing the message cannot
// steer a terminal. A line without an equals sign and a line with an empty key get different
// messages.
const LineCase LineCases[] = {
    {"every key", "scale = 4\nfilter = nearest\nfullscreen = yes\nvsync = no\nvolume = 30\nmute = yes\n"
                  "sound-card = no\nmessages = no\nscreenshots = /srv/shots\n",
     {}, [](const WindowOptions& o) {
       EXPECT_EQ(o.settings.scale, 4u);
       EXPECT_EQ(o.settings.filter, host::WindowFilterNearest);
       EXPECT_TRUE(o.settings.fullscreen);
       EXPECT_FALSE(o.settings.vsync);
       EXPECT_EQ(o.volume, 30u);
       EXPECT_TRUE(o.mute);
       EXPECT_TRUE(o.noSoundCard);
       EXPECT_FALSE(o.messages);
       EXPECT_EQ(o.screenshots, "/srv/shots");
     }},
    {"defaults when empty", "",
     {}, [](const WindowOptions& o) {
       // These are the values of a WindowOptions that nothing has touched. The rows with bad lines
       // compare against the same numbers, so a changed default has to be changed there too.
       EXPECT_EQ(o.settings.scale, 3u);
       EXPECT_EQ(o.settings.filter, host::WindowFilterSharp);
       EXPECT_FALSE(o.settings.fullscreen || o.mute || o.noSoundCard);
       EXPECT_TRUE(o.settings.vsync && o.messages);
       EXPECT_EQ(o.volume, 100u);
       EXPECT_TRUE(o.screenshots.empty());
     }},
    {"comments blanks spaces and CRLF", "# mine\n\n   \n  # indented\n\tscale=2 \r\nfilter   =   linear\r\n",
     {}, [](const WindowOptions& o) {
       // The tab before the key, the spaces around the equals sign and the space before the
       // carriage return must all be dropped for these two values to parse.
       EXPECT_EQ(o.settings.scale, 2u);
       EXPECT_EQ(o.settings.filter, host::WindowFilterLinear);
     }},
    {"the last of a key wins", "volume = 10\nvolume = 20\n", {}, [](const WindowOptions& o) {
       EXPECT_EQ(o.volume, 20u);
     }},
    {"yes and no both ways", "fullscreen = no\nvsync = yes\nmute = no\nsound-card = yes\nmessages = yes\n",
     {}, [](const WindowOptions& o) {
       EXPECT_FALSE(o.settings.fullscreen || o.mute || o.noSoundCard);
       EXPECT_TRUE(o.settings.vsync && o.messages);
     }},
    {"home folder", "screenshots = ~/Pictures/shots\n", {}, [](const WindowOptions& o) {
       EXPECT_EQ(o.screenshots, "/home/u/Pictures/shots");
     }},
    {"a folder name with spaces", "screenshots = /srv/my shots \n", {}, [](const WindowOptions& o) {
       // Only the space at the end of the line goes; the one inside the name is part of the
       // folder.
       EXPECT_EQ(o.screenshots, "/srv/my shots");
     }},
    // Each bad line: its number and why; its setting keeps the default and
    // the good lines around it still count.
    {"bad volume", "scale = 2\n\nvolume = loud\nmute = yes\n",
     {"tessaloc.conf:3: volume must be 0-100, not \"loud\""}, [](const WindowOptions& o) {
       EXPECT_EQ(o.volume, 100u);
       EXPECT_EQ(o.settings.scale, 2u);
       EXPECT_TRUE(o.mute);
     }},
    {"bad values of each kind",
     "scale = 0\nscale = 17\nscale = 2x\nfilter = smooth\nvolume = 101\nvolume = -1\nvolume =\n"
     "fullscreen = 1\nvsync = true\nmute = YES\nsound-card = none\nmessages = off\nscreenshots = shots\n",
     {"tessaloc.conf:1: scale must be 1-16, not \"0\"", "tessaloc.conf:2: scale must be 1-16, not \"17\"",
      "tessaloc.conf:3: scale must be 1-16, not \"2x\"",
      "tessaloc.conf:4: filter must be sharp, linear or nearest, not \"smooth\"",
      "tessaloc.conf:5: volume must be 0-100, not \"101\"", "tessaloc.conf:6: volume must be 0-100, not \"-1\"",
      "tessaloc.conf:7: volume must be 0-100, not \"\"", "tessaloc.conf:8: fullscreen must be yes or no, not \"1\"",
      "tessaloc.conf:9: vsync must be yes or no, not \"true\"", "tessaloc.conf:10: mute must be yes or no, not \"YES\"",
      "tessaloc.conf:11: sound-card must be yes or no, not \"none\"",
      "tessaloc.conf:12: messages must be yes or no, not \"off\"",
      "tessaloc.conf:13: screenshots must be an absolute folder or begin with ~/, not \"shots\""},
     [](const WindowOptions& o) {
       // Three refused scales leave the default 3: 0 and 17 lie just outside the range, and 2x
       // must not be read as 2. Words are matched exactly, so YES, true and 1 are refused, and
       // "volume =" counts as a setting with an empty value.
       EXPECT_EQ(o.settings.scale, 3u);
       EXPECT_EQ(o.volume, 100u);
       EXPECT_FALSE(o.settings.fullscreen || o.mute || o.noSoundCard);
       EXPECT_TRUE(o.settings.vsync && o.messages && o.screenshots.empty());
     }},
    {"unknown key and no equals sign", "loudness = 3\nmute\n= 4\n",
     {"tessaloc.conf:1: unknown setting \"loudness\"", "tessaloc.conf:2: not a \"key = value\" line: \"mute\"",
      "tessaloc.conf:3: unknown setting \"\""},
     nullptr},
    {"option names are not keys", "--scale = 4\n", {"tessaloc.conf:1: unknown setting \"--scale\""}, nullptr},
    {"control characters shown as escapes", "volume = \x1b[2J\n",
     {"tessaloc.conf:1: volume must be 0-100, not \"\\x1b[2J\""}, nullptr},
    {"no newline at the end", "scale = 5", {}, [](const WindowOptions& o) { EXPECT_EQ(o.settings.scale, 5u); }},
};

INSTANTIATE_TEST_SUITE_P(Table, ConfigLines, ::testing::ValuesIn(LineCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                           // GoogleTest wants parameter names made of letters, digits and
                           // underscores, so "every key" becomes every_key. Row names must still
                           // differ after this replacement, as duplicate test names are refused.
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// An absolute XDG_CONFIG_HOME wins, then .config under an absolute HOME. With neither, the path is
// empty, which ReadWindowConfig accepts silently in a test further down.
TEST(WindowConfig, FileIsInTheXdgPlace) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* path;
  };
  const Case cases[] = {
      {{{"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/home/u"}}, "/x/conf/tessaloc/tessaloc.conf"},
      {{{"HOME", "/home/u"}}, "/home/u/.config/tessaloc/tessaloc.conf"},
      // An empty or relative XDG_CONFIG_HOME is no setting at all.
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/tessaloc/tessaloc.conf"},
      {{{"XDG_CONFIG_HOME", "conf"}, {"HOME", "/home/u"}}, "/home/u/.config/tessaloc/tessaloc.conf"},
      {{}, ""},
      {{{"HOME", "relative"}}, ""},
  };
  for (const Case& c : cases) {
    // The map is replaced, not added to, so no variable of one row is seen by the next.
    fakeEnvironment = c.env;
    EXPECT_EQ(host::WindowConfigPath(FakeLookup), c.path);
  }
}

// Options over TESSALOC_* over the file over the defaults, setting by
// setting; a bad variable keeps the file's value.
TEST(WindowConfig, OptionsWinOverVariablesWhichWinOverTheFile) {
  struct Case {
    const char* name;
    const char* file;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    // This is searched for as one piece of text, so a row with several lines also fixes their
    // order and that nothing is printed between them.
    const char* expected;  // lines of the printed settings that must be there
  };
  // In the row with options over both, scale is 7 in the file, 5 in the variable and 2 in
  // --scale=2, and 2 is printed. An empty variable must not count as a value: there the file's 7
  // and its sound-card = no remain.
  const Case cases[] = {
      {"file alone", "scale = 7\nfilter = linear\nvsync = no\nfullscreen = yes\nsound-card = no\n", {}, {},
       "scale = 7\nfilter = linear\nfullscreen = yes\nvsync = no\nvolume = 100\nmute = no\nsound-card = no\n"},
      {"variables over the file",
       "scale = 7\nfilter = linear\nvsync = no\nfullscreen = yes\nsound-card = no\n",
       {{"TESSALOC_SCALE", "5"}, {"TESSALOC_FILTER", "nearest"}, {"TESSALOC_VSYNC", "1"},
        {"TESSALOC_FULLSCREEN", "0"}, {"TESSALOC_SOUND_CARD", "default"}},
       {}, "scale = 5\nfilter = nearest\nfullscreen = no\nvsync = yes\nvolume = 100\nmute = no\nsound-card = yes\n"},
      {"a bad variable keeps the file's", "scale = 7\n", {{"TESSALOC_SCALE", "huge"}}, {}, "scale = 7\n"},
      {"an empty variable is unset", "scale = 7\nsound-card = no\n", {{"TESSALOC_SCALE", ""}, {"TESSALOC_SOUND_CARD", ""}},
       {}, "scale = 7\nfilter = sharp\nfullscreen = no\nvsync = yes\nvolume = 100\nmute = no\nsound-card = no\n"},
      {"options over both", "scale = 7\nvsync = no\nmute = yes\nsound-card = no\nmessages = no\nvolume = 20\n",
       {{"TESSALOC_SCALE", "5"}, {"TESSALOC_SOUND_CARD", "none"}},
       {"--scale=2", "--vsync", "--no-mute", "--sound-card", "--messages", "--volume", "60"},
       "scale = 2\nfilter = sharp\nfullscreen = no\nvsync = yes\nvolume = 60\nmute = no\nsound-card = yes\n"
       "messages = yes\n"},
      {"options the other way", "", {{"TESSALOC_FULLSCREEN", "0"}},
       {"--fullscreen", "--no-vsync", "--mute", "--no-sound-card", "--no-messages", "--screenshots", "/srv/s"},
       "fullscreen = yes\nvsync = no\nvolume = 100\nmute = yes\nsound-card = no\nmessages = no\nscreenshots = /srv/s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeEnvironment = c.env;
    WindowOptions options;
    std::vector<std::string> messages;
    // All three sources write into the same options object, and the later call overwrites the
    // earlier one. The order file, variables, arguments is therefore the precedence itself;
    // swapping two calls would swap which of them wins.
    host::ParseWindowConfig(c.file, "tessaloc.conf", options, messages, FakeLookup);
    host::ApplyWindowEnvironment(options, messages, FakeLookup);
    std::string error;
    // Arguments that fail to parse end the test here, since the printed settings would then say
    // nothing about precedence.
    ASSERT_TRUE(host::ParseWindowArguments(c.args, options, error)) << error;
    const std::string text = host::WindowConfigText(options, "/x/tessaloc.conf");
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    // Only the row with "huge" expects a message. The count check comes first because at() throws
    // for a name that is not in the map.
    const bool badVariable = c.env.count("TESSALOC_SCALE") != 0 && c.env.at("TESSALOC_SCALE") == "huge";
    EXPECT_EQ(messages.size(), badVariable ? 1u : 0u);
  }
}

// What --print-config writes reads back as the same settings.
TEST(WindowConfig, PrintedSettingsReadBackAsThemselves) {
  fakeEnvironment = {{"HOME", "/home/u"}};
  WindowOptions options;
  // Each value set here differs from its default, so a setting lost in printing or reading would
  // come back as the default and change the second text.
  options.settings.scale = 6;
  options.settings.filter = host::WindowFilterNearest;
  options.settings.fullscreen = true;
  options.settings.vsync = false;
  options.volume = 0;
  options.mute = true;
  options.noSoundCard = true;
  options.messages = false;
  // Both an unset folder and one with a space in its name have to survive the round trip.
  for (const std::string& shots : {std::string(), std::string("/srv/my shots")}) {
    SCOPED_TRACE(shots);
    options.screenshots = shots;
    const std::string text = host::WindowConfigText(options, "/x/tessaloc.conf");
    WindowOptions read;
    std::vector<std::string> messages;
    host::ParseWindowConfig(text, "printed", read, messages, FakeLookup);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(messages.empty()) << messages.front() << "\n" << text;
    // Comparing the two printed texts covers every printed setting at once, without a list of
    // fields to keep up to date.
    EXPECT_EQ(host::WindowConfigText(read, "/x/tessaloc.conf"), text);
  }
}

// A missing file is fine and silent; one that cannot be read is one
// message naming it, and no setting changes.
TEST(WindowConfig, FilesThatCannotBeReadSayWhyOnce) {
  const std::string dir = hosttest::FreshDirectory("config-files");
  struct Case {
    const char* name;
    std::string path;
    bool ok;
    const char* why;  // "" when silent
  };
  const std::string fifo = dir + "/fifo.conf", folder = dir + "/folder.conf", locked = dir + "/locked.conf",
                    good = dir + "/good.conf", big = dir + "/big.conf";
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // reader that opened it that way would hang this test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_directories(folder);
  std::ofstream(locked) << "scale = 9\n";
  // The permissions go only after the content is written. Cleanup still works, because deleting a
  // file depends on the permissions of its folder.
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  std::ofstream(good) << "scale = 9\n";
  // The 200 KiB are one long comment line, well above the 64 KiB limit, so size is the only ground
  // for refusing it.
  std::ofstream(big) << std::string(200 * 1024, '#');
  // Root can read a file whatever its permission bits say, so for root the locked file has to
  // succeed silently instead of failing.
  const bool root = geteuid() == 0;
  const Case cases[] = {
      {"missing", dir + "/none.conf", true, ""},
      {"no file name", "", true, ""},
      {"good", good, true, ""},
      {"folder", folder, false, ": is a folder, not a file"},
      {"fifo, without waiting for a writer", fifo, false, ": not a regular file"},
      {"too large", big, false, ": larger than 64 KiB: not a config file"},
      {"no permission", locked, root, root ? "" : ": cannot be read: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowOptions options;
    std::vector<std::string> messages;
    EXPECT_EQ(host::ReadWindowConfig(c.path, options, messages), c.ok);
    // Silent rows stop here: the good file does change the scale, to 9, so the check for an
    // untouched default below would not fit them.
    if (*c.why == '\0') {
      EXPECT_TRUE(messages.empty()) << messages.front();
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.path + c.why);
    // Still the default, although the locked file holds scale = 9.
    EXPECT_EQ(options.settings.scale, 3u);
  }
}

TEST(WindowConfig, ScreenshotsFromTheHomeFolderGoToThePicturesFolder) {
  const std::string dir = hosttest::FreshDirectory("pictures");
  const std::string home = dir + "/home", config = dir + "/config", other = dir + "/elsewhere";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(other);
  struct Case {
    const char* name;
    std::string start;
    std::map<std::string, std::string> env;
    const char* userDirs;  // nullptr: no user-dirs.dirs
    std::string expected;
  };
  const std::map<std::string, std::string> base = {{"HOME", home}, {"XDG_CONFIG_HOME", config}};
  // Gives a copy of base with one variable replaced or added, so a row states only what is
  // different about it.
  auto with = [&](const char* name, const std::string& value) {
    std::map<std::string, std::string> env = base;
    env[name] = value;
    return env;
  };
  // A start outside the home folder is returned as it is, even when a pictures folder is
  // configured. From home, XDG_PICTURES_DIR in the environment comes first, then a quoted line in
  // user-dirs.dirs, then Pictures; a tessaloc folder is added to each. The row starting at "/."
  // shows that home is recognised under another spelling. Without HOME nothing can match it, so
  // the start folder comes back.
  const Case cases[] = {
      {"elsewhere: where it started", other, base, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", other},
      {"home, no user-dirs", home, base, nullptr, home + "/Pictures/tessaloc"},
      {"home through another name", home + "/.", base, nullptr, home + "/Pictures/tessaloc"},
      {"home, user-dirs", home, base,
       "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home + "/Bilder/tessaloc"},
      {"home, absolute in user-dirs", home, base, "XDG_PICTURES_DIR=\"/srv/pics\"\n", "/srv/pics/tessaloc"},
      {"home, unusable line", home, base, "XDG_PICTURES_DIR=$HOME/Bilder\n", home + "/Pictures/tessaloc"},
      {"home, variable over user-dirs", home, with("XDG_PICTURES_DIR", "/srv/env"),
       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/srv/env/tessaloc"},
      {"home, user-dirs under ~/.config", home, with("XDG_CONFIG_HOME", ""), nullptr, home + "/Pictures/tessaloc"},
      {"no HOME", home, {}, nullptr, home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share the config folder, so the previous row's file has to go; otherwise a row with
    // nullptr would still find it. Removing a file that is not there is no error.
    std::filesystem::remove(config + "/user-dirs.dirs");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // function reads it.
    if (c.userDirs != nullptr) std::ofstream(config + "/user-dirs.dirs") << c.userDirs;
    fakeEnvironment = c.env;
    const std::string folder = host::DefaultScreenshotFolder(c.start, FakeLookup);
    EXPECT_EQ(folder, c.expected);
    // Asking for the folder must not create it.
    EXPECT_FALSE(std::filesystem::exists(home + "/Pictures")) << "made on the first screenshot, not before";
  }
}

// A file argument plays its folder; what is not there says so.
TEST(WindowConfig, ShowFolderOfAFolderOrAFileInIt) {
  const std::string dir = hosttest::FreshDirectory("show-folder-of");
  // The rows only ask where the show is, so one byte stands in for a real pack.
  std::ofstream(dir + "/VELTRA.DAT") << "x";
  struct Case {
    std::string given;
    bool ok;
    std::string expected;  // the folder, or the error
  };
  // A file gives its parent folder, while a path that does not exist is named in full in the
  // error. The last row goes below a regular file, which counts as not existing too.
  const Case cases[] = {
      {dir, true, dir},
      {dir + "/VELTRA.DAT", true, dir},
      {dir + "/missing", false, dir + "/missing does not exist"},
      {dir + "/missing/VELTRA.DAT", false, dir + "/missing/VELTRA.DAT does not exist"},
      {dir + "/VELTRA.DAT/inside", false, dir + "/VELTRA.DAT/inside does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::string folder, error;
    ASSERT_EQ(host::ShowFolderOf(c.given, folder, error), c.ok) << error;
    // expected holds the folder for a good row and the error text for a bad one, so the value
    // compared is picked the same way.
    EXPECT_EQ(c.ok ? folder : error, c.expected);
  }
}

// The program itself: --print-config shows the file's setting, an option
// overrides it, a bad line is said and the rest still holds. The capture
// never reads the file: a config that would silence the window leaves its
// log and WAV as they are.
TEST(WindowConfigProgram, PrintConfigAndTheCaptureIgnoresIt) {
  if (!std::filesystem::exists(hosttest::BinaryPath("tessaloc"))) GTEST_SKIP() << "tessaloc not built";
  const std::string dir = hosttest::FreshDirectory("print-config");
  const std::string conf = dir + "/config/tessaloc/tessaloc.conf";
  std::filesystem::create_directories(dir + "/config/tessaloc");
  std::filesystem::create_directories(dir + "/home");
  std::ofstream(conf) << "scale = 7\n# quiet\nvolume = loud\nsound-card = no\nvolume = 0\n";
  // Variables of the calling shell that could change the result are removed, and there is no
  // display to open. Quote wraps the whole NAME=value, so a folder with spaces stays one argument.
  // The trailing space matters because commands are appended directly.
  const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u TESSALOC_SCALE -u TESSALOC_SOUND_CARD " +
                          hosttest::Quote("HOME=" + dir + "/home") + " " +
                          hosttest::Quote("XDG_CONFIG_HOME=" + dir + "/config") + " ";
  const std::string tessaloc = hosttest::Quote(hosttest::BinaryPath("tessaloc"));
  struct Case {
    std::string command;
    const char* out;
  };
  // TESSALOC_SCALE=5 follows the -u options as a further argument of env, which removes names
  // first and then sets these, so the program does see 5.
  const Case cases[] = {
      {env + tessaloc + " --print-config", "scale = 7\n"},
      {env + tessaloc + " --print-config --scale 2", "scale = 2\n"},
      {env + "TESSALOC_SCALE=5 " + tessaloc + " --print-config", "scale = 5\n"},
      {env + "TESSALOC_SCALE=5 " + tessaloc + " --print-config --scale=2", "scale = 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const hosttest::CommandResult r = hosttest::RunCommand(dir, c.command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    // The rows vary only the scale, so the rest of the config file must show in each of them.
    EXPECT_NE(r.out.find("volume = 0\nmute = no\nsound-card = no\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(conf + " (not there)"), std::string::npos) << r.out;
    // The whole of stderr is compared: the bad line is reported once, and nothing else is said.
    EXPECT_EQ(r.err, "tessaloc: " + conf + ":3: volume must be 0-100, not \"loud\"\n");
  }

  // The skip comes after the --print-config checks, so those still run where only the capture
  // program is absent.
  if (!std::filesystem::exists(hosttest::BinaryPath("tessaloc-capture"))) GTEST_SKIP() << "no tessaloc-capture";
  const std::string show = dir + "/show";
  std::string error;
  ASSERT_TRUE(hosttest::WriteShowFolder(show, error)) << error;
  const std::string capture = hosttest::Quote(hosttest::BinaryPath("tessaloc-capture")) + " " +
                              hosttest::Quote(show) + " --key esc@3000 --log ";
  std::string logs[2], wavs[2];
  // Run 0 points XDG_CONFIG_HOME at a folder that is not there; run 1 uses the config written
  // above, with its sound-card = no and volume = 0. Each run has its own log and WAV, so the
  // second cannot overwrite the first.
  for (int withConfig = 0; withConfig < 2; ++withConfig) {
    const std::string log = dir + "/log" + std::to_string(withConfig), wav = dir + "/wav" + std::to_string(withConfig);
    // Addition binds tighter than the conditional, so the whole concatenation belongs to the run
    // without a config.
    const std::string prefix = withConfig != 0 ? env : "env -u DISPLAY -u WAYLAND_DISPLAY -u TESSALOC_SOUND_CARD " +
                                                           hosttest::Quote("HOME=" + dir + "/home") +
                                                           " XDG_CONFIG_HOME=/nonexistent ";
    // SDL's dummy audio driver lets this run on a machine without a sound device.
    const hosttest::CommandResult r = hosttest::RunCommand(
        dir, prefix + "SDL_AUDIODRIVER=dummy ULTRASND=240,1,1,5,5 " + capture + hosttest::Quote(log) + " --wav " +
                 hosttest::Quote(wav));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("tessaloc.conf"), std::string::npos) << r.err;
    logs[withConfig] = hosttest::ReadFileText(log);
    wavs[withConfig] = hosttest::ReadFileText(wav);
  }
  // ReadFileText gives an empty string for a missing file, so without this check two missing logs
  // would pass as equal.
  EXPECT_FALSE(logs[0].empty());
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_EQ(wavs[0], wavs[1]);
}

}  // namespace
