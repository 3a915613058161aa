// What `cmake --install` and the .deb put on a machine: the four programs,
// the default show they find, man pages, the menu entry, metainfo, icons.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/common/shell.h"
#include "host/common/version.h"

namespace {

namespace fs = std::filesystem;
using host::Quote;

// InstalledFiles spells this ID out in full, so a change of ID has to be made in both places.
constexpr char AppId[] = "io.github.tessaloc.Tessaloc";

// The -1 stays when the shell could not be started, so a check against 0 fails then too.
struct Result {
  int status = -1;
  std::string out;  // stdout and stderr together
};

// The added redirection belongs to the last command of a list: in "cd dir && program" it joins the
// output of program, not that of cd. Arguments with spaces or shell characters must go through
// Quote first.
Result Shell(const std::string& command) {
  Result result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  // Reading up to end of file first keeps the command from blocking on a full pipe. pclose returns
  // a raw wait status, so the exit code has to be unpacked; a shell ended by a signal gives -1.
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

bool OnPath(const std::string& program) { return Shell("command -v " + Quote(program)).status == 0; }

// A file that cannot be opened gives an empty string and no error, so two missing files would
// compare equal.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process ID keeps test runs going on at the same time apart. Removing the directory first
// clears what an earlier process with the same ID may have left.
fs::path FreshDirectory(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("tessaloc-install-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The paths under the prefix, as the package lists them.
const char* const InstalledFiles[] = {
    "bin/tessaloc",
    "bin/tessaloc-capture",
    "bin/tessaloc-pack",
    "bin/tessaloc-makedemo",
    "share/tessaloc/show/VELTRA.DAT",
    "share/tessaloc/show/MURANE.MOD",
    "share/man/man6/tessaloc.6",
    "share/man/man1/tessaloc-capture.1",
    "share/man/man1/tessaloc-pack.1",
    "share/man/man1/tessaloc-makedemo.1",
    "share/applications/io.github.tessaloc.Tessaloc.desktop",
    "share/metainfo/io.github.tessaloc.Tessaloc.metainfo.xml",
    "share/icons/hicolor/48x48/apps/io.github.tessaloc.Tessaloc.png",
    "share/icons/hicolor/256x256/apps/io.github.tessaloc.Tessaloc.png",
};

// The installation runs once for the suite and its tests share it through the static members. They
// only read the prefix; the capture test writes its logs to a directory beside it.
class Installed : public ::testing::Test {
 protected:
  // root_ must be set before the command is built, because Prefix() dereferences it. The outcome
  // is kept in installed_ for SetUp to check, and the output of a failed install is printed here
  // since it is not stored.
  static void SetUpTestSuite() {
    root_ = new fs::path(FreshDirectory("prefix"));
    const Result r = Shell("cmake --install " + Quote(TESSALOC_BINARY_DIR) + " --prefix " + Quote(Prefix().string()));
    installed_ = r.status == 0;
    if (!installed_) std::fprintf(stderr, "%s\n", r.out.c_str());
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
    root_ = nullptr;
  }
  static fs::path Prefix() { return *root_ / "prefix"; }
  // A fatal failure in SetUp keeps the test body from running, so a broken install is reported as
  // such and not as a list of missing files.
  void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed"; }

  static fs::path* root_;
  static bool installed_;
};

fs::path* Installed::root_ = nullptr;
bool Installed::installed_ = false;

// EXPECT lets the loop go on, so one run names every missing file.
TEST_F(Installed, EveryFileIsInPlace) {
  for (const char* file : InstalledFiles) EXPECT_TRUE(fs::is_regular_file(Prefix() / file)) << file;
}

// The installed capture plays the installed show to its end, frame for frame
// as the build tree's does.
TEST_F(Installed, CapturePlaysTheInstalledShow) {
  // Both programs run in this directory, so the relative log names of the two runs end up side by
  // side.
  const fs::path work = *root_ / "work";
  fs::create_directories(work);
  const std::string show = (Prefix() / "share/tessaloc/show").string();
  const Result installed = Shell("cd " + Quote(work.string()) + " && " + Quote((Prefix() / "bin/tessaloc-capture").string()) +
                               " -C " + Quote(show) + " --log installed.log");
  ASSERT_EQ(installed.status, 0) << installed.out;
  const Result built = Shell("cd " + Quote(work.string()) + " && " +
                           Quote(std::string(TESSALOC_BINARY_DIR) + "/tessaloc-capture") + " " +
                           Quote(std::string(TESSALOC_BINARY_DIR) + "/show") + " --log built.log");
  ASSERT_EQ(built.status, 0) << built.out;
  const std::string log = ReadText(work / "installed.log");
  // The size is checked as well because two empty or very short logs would also be equal.
  EXPECT_GT(log.size(), 100000u) << "the whole show";
  EXPECT_EQ(log, ReadText(work / "built.log"));
}

TEST_F(Installed, EveryProgramAnswersHelpAndVersion) {
  for (const char* program : {"tessaloc", "tessaloc-capture", "tessaloc-pack", "tessaloc-makedemo"}) {
    SCOPED_TRACE(program);
    const std::string path = Quote((Prefix() / "bin" / program).string());
    // Without the display variables, the answer has to come without a window system to connect to.
    const Result version = Shell("env -u DISPLAY -u WAYLAND_DISPLAY " + path + " --version");
    EXPECT_EQ(version.status, 0);
    // The comparison is exact and out includes stderr, so a stray warning fails it as well.
    EXPECT_EQ(version.out, std::string(program) + " " + host::PackageVersion() + "\n");
    const Result help = Shell("env -u DISPLAY -u WAYLAND_DISPLAY " + path + " --help");
    EXPECT_EQ(help.status, 0);
    // Leaving out the first letter accepts both "Usage: " and "usage: ".
    EXPECT_NE(help.out.find("sage: "), std::string::npos) << help.out;
  }
}

TEST_F(Installed, ManPagesDesktopEntryAndMetainfoValidate) {
  if (OnPath("man")) {
    for (const char* page : {"share/man/man6/tessaloc.6", "share/man/man1/tessaloc-capture.1",
                             "share/man/man1/tessaloc-pack.1", "share/man/man1/tessaloc-makedemo.1"}) {
      SCOPED_TRACE(page);
      // Warnings go to stderr only: they must be none.
      const Result r = Shell("LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l " + Quote((Prefix() / page).string()) +
                           " 2>&1 >/dev/null");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "");
    }
  } else {
    std::fprintf(stderr, "man not installed: man pages not checked\n");
  }
  // Each validator is optional: a missing tool drops its own check and the rest of the test still
  // runs.
  if (OnPath("desktop-file-validate")) {
    const Result r = Shell("desktop-file-validate " +
                         Quote((Prefix() / "share/applications" / (std::string(AppId) + ".desktop")).string()));
    EXPECT_EQ(r.status, 0) << r.out;
    // The validator can print warnings or hints and still exit with 0, so the output has to be
    // empty too.
    EXPECT_EQ(r.out, "");
  }
  if (OnPath("appstreamcli")) {
    // Only the exit status decides here; the output serves as the failure message. The option
    // keeps the result independent of the network.
    const Result r = Shell("appstreamcli validate --no-net " +
                         Quote((Prefix() / "share/metainfo" / (std::string(AppId) + ".metainfo.xml")).string()));
    EXPECT_EQ(r.status, 0) << r.out;
  }
  // These text checks need no tool, so they run on every machine. The newline after the ID and the
  // quote after the version close the match: a longer ID, or 1.20 in place of 1.2, is not
  // accepted.
  const std::string desktop = ReadText(Prefix() / "share/applications" / (std::string(AppId) + ".desktop"));
  EXPECT_NE(desktop.find(std::string("Icon=") + AppId + "\n"), std::string::npos) << "one ID throughout";
  EXPECT_NE(ReadText(Prefix() / "share/metainfo" / (std::string(AppId) + ".metainfo.xml"))
                .find(std::string("<release version=\"") + host::PackageVersion() + "\""),
            std::string::npos);
}

// This does not use the Installed fixture: cpack makes its own installation from the build tree,
// so a package can be tested even if the other suite failed.
TEST(DebianPackage, HoldsTheInstallationWithItsDependencies) {
  if (!OnPath("dpkg-deb") || !OnPath("dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-dev not installed";
  const fs::path dir = FreshDirectory("deb");
  const Result made = Shell("cpack -G DEB --config " + Quote(std::string(TESSALOC_BINARY_DIR) + "/CPackConfig.cmake") +
                          " -B " + Quote(dir.string()));
  ASSERT_EQ(made.status, 0) << made.out;
  fs::path deb;
  // cpack also leaves its working directory here, so the package is picked by its extension.
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << made.out;
  // The output ends in a newline, which the substr below cuts off: "amd64\n" gives "amd64".
  const std::string arch = Shell("dpkg --print-architecture").out;
  EXPECT_EQ(deb.filename().string(),
            std::string("tessaloc_") + host::PackageVersion() + "_" + arch.substr(0, arch.find('\n')) + ".deb");

  const Result info = Shell("dpkg-deb --info " + Quote(deb.string()));
  ASSERT_EQ(info.status, 0) << info.out;
  // The first two entries end in a newline and so match whole values. The library names match as
  // substrings, which lets a version bound or a name suffix follow them.
  for (const char* field : {"Package: tessaloc\n", "Section: games\n", "libsdl2-2.0-0", "libopenmpt0", "libpng16-16"}) {
    EXPECT_NE(info.out.find(field), std::string::npos) << field << " in\n" << info.out;
  }
  EXPECT_NE(info.out.find(std::string("Version: ") + host::PackageVersion() + "\n"), std::string::npos) << info.out;

  const Result contents = Shell("dpkg-deb --contents " + Quote(deb.string()));
  ASSERT_EQ(contents.status, 0) << contents.out;
  // The leading space and the newline pin down the whole path. Without the newline, "bin/tessaloc"
  // would also be found in the line of "bin/tessaloc-capture".
  for (const char* file : InstalledFiles) {
    EXPECT_NE(contents.out.find(std::string(" ./usr/") + file + "\n"), std::string::npos) << file;
  }
  fs::remove_all(dir);
}

}  // namespace
