// SPDX-License-Identifier: GPL-3.0-or-later
// tessaloc's command line and the folder it plays without one.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "host/common/window_options.h"
#include "show_folder.h"

namespace {

using host::WindowOptions;

// Checks the command-line parser, and which show folder is taken when none is given. The first
// part is a table: a row's arguments are parsed over settings that were changed beforehand, then
// check looks at the result, or, for a row that must fail, the error is searched for mention. A
// nullptr check is skipped. The second part builds folders on disk and adds packs step by step,
// asking again after each one. Its steps build on each other, so their order cannot be changed
// freely.
struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  bool ok;
  const char* mention;  // in the error, when !ok
  void (*check)(const WindowOptions&);
};

// Found by GoogleTest through argument-dependent lookup, so a failing row is shown by its name.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class WindowArguments : public ::testing::TestWithParam<ParseCase> {};

TEST_P(WindowArguments, ParseAsDocumented) {
  const ParseCase& c = GetParam();
  WindowOptions options;
  // Settings from the environment that the options override.
  options.settings.fullscreen = true;
  // Together with fullscreen above, this lets the row without arguments show that parsing leaves
  // untouched what no option names, and gives --window something to turn off.
  options.settings.scale = 5;
  std::string error;
  ASSERT_EQ(host::ParseWindowArguments(c.args, options, error), c.ok) << error;
  if (!c.ok) {
    // A substring is enough, so a row can quote just the part that matters to it, such as the
    // refused value.
    EXPECT_NE(error.find(c.mention), std::string::npos) << error;
    // After a refused command line the options are not looked at.
    return;
  }
  if (c.check != nullptr) c.check(options);
}

// The refused numbers sit just outside the ranges: 0 and 17 for the scale, 101 for the volume. In
// "--volume -5" the second word is taken as the value in spite of its dash, so the complaint is
// about the number and not about an unknown option. After "--" even "-odd" is a folder.
const ParseCase ParseCases[] = {
    {"nothing", {}, true, "", [](const WindowOptions& o) {
       EXPECT_TRUE(o.folder.empty());
       EXPECT_TRUE(o.settings.fullscreen) << "the environment's setting stays";
       EXPECT_EQ(o.settings.scale, 5u);
       EXPECT_EQ(o.volume, 100u);
       EXPECT_FALSE(o.mute || o.noSoundCard || o.help || o.version || o.printConfig);
       EXPECT_TRUE(o.messages && o.settings.vsync);
     }},
    {"folder", {"myshow"}, true, "", [](const WindowOptions& o) { EXPECT_EQ(o.folder, "myshow"); }},
    {"folder after options end", {"--", "-odd"}, true, "", [](const WindowOptions& o) { EXPECT_EQ(o.folder, "-odd"); }},
    {"help", {"--help"}, true, "", [](const WindowOptions& o) { EXPECT_TRUE(o.help); }},
    {"short help", {"-h"}, true, "", [](const WindowOptions& o) { EXPECT_TRUE(o.help); }},
    {"version", {"--version"}, true, "", [](const WindowOptions& o) { EXPECT_TRUE(o.version); }},
    {"short version", {"-V"}, true, "", [](const WindowOptions& o) { EXPECT_TRUE(o.version); }},
    {"window", {"--window"}, true, "", [](const WindowOptions& o) { EXPECT_FALSE(o.settings.fullscreen); }},
    {"window then fullscreen", {"--window", "--fullscreen"}, true, "",
     [](const WindowOptions& o) { EXPECT_TRUE(o.settings.fullscreen); }},
    {"scale", {"--scale", "2"}, true, "", [](const WindowOptions& o) { EXPECT_EQ(o.settings.scale, 2u); }},
    {"scale 16", {"--scale", "16"}, true, "", [](const WindowOptions& o) { EXPECT_EQ(o.settings.scale, 16u); }},
    {"scale joined", {"--scale=4", "--volume=30", "--filter=linear", "--screenshots=s"}, true, "",
     [](const WindowOptions& o) {
       EXPECT_EQ(o.settings.scale, 4u);
       EXPECT_EQ(o.volume, 30u);
       EXPECT_EQ(o.settings.filter, host::WindowFilterLinear);
       // A relative folder is accepted here, whereas the config file insists on an absolute one or
       // one beginning with ~/.
       EXPECT_EQ(o.screenshots, "s");
     }},
    {"filter", {"--filter", "nearest"}, true, "",
     [](const WindowOptions& o) { EXPECT_EQ(o.settings.filter, host::WindowFilterNearest); }},
    {"filter linear", {"--filter", "linear"}, true, "",
     [](const WindowOptions& o) { EXPECT_EQ(o.settings.filter, host::WindowFilterLinear); }},
    {"no vsync", {"--no-vsync"}, true, "", [](const WindowOptions& o) { EXPECT_FALSE(o.settings.vsync); }},
    {"volume", {"--volume", "0"}, true, "", [](const WindowOptions& o) { EXPECT_EQ(o.volume, 0u); }},
    {"mute", {"--mute"}, true, "", [](const WindowOptions& o) { EXPECT_TRUE(o.mute); }},
    {"no sound card", {"--no-sound-card"}, true, "", [](const WindowOptions& o) { EXPECT_TRUE(o.noSoundCard); }},
    {"screenshots", {"--screenshots", "shots", "show"}, true, "", [](const WindowOptions& o) {
       // The option takes exactly one following word, which leaves "show" to be the folder.
       EXPECT_EQ(o.screenshots, "shots");
       EXPECT_EQ(o.folder, "show");
     }},
    // The other way of each flag, over a config file's setting.
    {"turned back on", {"--no-vsync", "--vsync", "--mute", "--no-mute", "--no-sound-card", "--sound-card",
                        "--no-messages", "--messages"},
     true, "", [](const WindowOptions& o) {
       // Each pair turns a setting away from its default and back, so this holds only if the later
       // flag wins.
       EXPECT_TRUE(o.settings.vsync && o.messages);
       EXPECT_FALSE(o.mute || o.noSoundCard);
     }},
    {"no messages", {"--no-messages"}, true, "", [](const WindowOptions& o) { EXPECT_FALSE(o.messages); }},
    {"print config", {"--print-config", "--scale=2"}, true, "", [](const WindowOptions& o) {
       // The flag is merely recorded, and the options after it are still parsed, so what gets
       // printed can include them.
       EXPECT_TRUE(o.printConfig);
       EXPECT_EQ(o.settings.scale, 2u);
     }},
    {"a file as the show", {"/shows/one/VELTRA.DAT"}, true, "",
     [](const WindowOptions& o) { EXPECT_EQ(o.folder, "/shows/one/VELTRA.DAT"); }},
    {"print config given a value", {"--print-config=yes"}, false, "--print-config takes no value", nullptr},
    {"scale 0", {"--scale", "0"}, false, "--scale needs a whole number from 1 to 16, not \"0\"", nullptr},
    {"scale 17", {"--scale", "17"}, false, "not \"17\"", nullptr},
    {"scale text", {"--scale", "2x"}, false, "not \"2x\"", nullptr},
    {"scale missing", {"--scale"}, false, "--scale needs a value", nullptr},
    {"filter unknown", {"--filter", "smooth"}, false, "sharp, linear or nearest, not \"smooth\"", nullptr},
    {"volume 101", {"--volume", "101"}, false, "--volume needs a whole number from 0 to 100, not \"101\"", nullptr},
    {"volume negative", {"--volume", "-5"}, false, "not \"-5\"", nullptr},
    {"volume missing", {"--volume"}, false, "--volume needs a value", nullptr},
    {"screenshots empty", {"--screenshots", ""}, false, "--screenshots needs a value", nullptr},
    {"screenshots joined empty", {"--screenshots="}, false, "--screenshots needs a value", nullptr},
    {"scale joined text", {"--scale=x"}, false, "--scale needs a whole number from 1 to 16, not \"x\"", nullptr},
    {"flag given a value", {"--mute=1"}, false, "--mute takes no value", nullptr},
    {"unknown option", {"--loud"}, false, "unknown option \"--loud\" (see --help)", nullptr},
    {"two folders", {"a", "b"}, false, "one show folder only: \"a\" and \"b\"", nullptr},
    {"empty folder", {""}, false, "empty name", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, WindowArguments, ::testing::ValuesIn(ParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                           // Turns "scale 0" into scale_0, as test names may not contain spaces.
                           // Two rows whose names differ only in punctuation would end up with the
                           // same name.
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// Makes the parent folders too, so a step can name a deep path directly. The temporary stream is
// closed when the statement ends, so the file is complete on return.
void Touch(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// With no FOLDER: the current folder when it holds the show, else the show
// installed beside the program, else the build tree's.
TEST(DefaultShowFolder, CurrentThenInstalledThenBuildTree) {
  namespace fs = std::filesystem;
  const fs::path root = hosttest::FreshDirectory("default-folder");
  const fs::path here = root / "here", prefix = root / "usr", build = root / "build";
  fs::create_directories(here);
  fs::create_directories(prefix / "bin");
  fs::create_directories(build);
  // This lies beside bin, not below it: from usr/bin the lookup has to go up one level and then
  // into share/tessaloc/show.
  const std::string installed = (prefix / "share" / "tessaloc" / "show").string();

  EXPECT_EQ(host::DefaultShowFolder(here.string(), (prefix / "bin").string()), here.string())
      << "nothing anywhere: the current folder, so the message names it";
  Touch(prefix / "share" / "tessaloc" / "show" / "VELTRA.DAT");
  EXPECT_EQ(host::DefaultShowFolder(here.string(), (prefix / "bin").string()), installed);
  Touch(build / "show" / "VELTRA.DAT");
  // Here the program's folder is the build folder itself, with the show directly below it. The
  // pack installed under usr does not matter, as it is not beside this program.
  EXPECT_EQ(host::DefaultShowFolder(here.string(), build.string()), (build / "show").string());
  Touch(here / "veltra.dat");  // DOS names match in any case
  // The installed pack is still there, so this result shows that the current folder goes first.
  // That is why its file is made last: any earlier, it would have hidden the other two places.
  EXPECT_EQ(host::DefaultShowFolder(here.string(), (prefix / "bin").string()), here.string());
  EXPECT_TRUE(host::HoldsShow(here.string()));
  // The name matches but is a folder, so finding the name alone must not be enough.
  fs::create_directories(root / "folder-named" / "VELTRA.DAT");
  EXPECT_FALSE(host::HoldsShow((root / "folder-named").string())) << "a folder is not the pack";
}

}  // namespace
