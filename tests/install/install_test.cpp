// SPDX-License-Identifier: GPL-3.0-or-later
// What `cmake --install` and the .deb put on a machine: the four programs,
// the default show they find, man pages, the menu entry, metainfo, icons,
// the changelog and copyright; and what lintian says of the .deb.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/common/shell.h"
#include "host/common/version.h"

namespace {

namespace fs = std::filesystem;
using host::Quote;

// Installs the build into a scratch prefix, packs it as a .deb, and checks both with the programs
// themselves and with the system's own tools. Nearly everything runs through Shell, which hands
// back a command's exit status and output. Two fixtures do the slow work once per suite, in
// SetUpTestSuite, and keep the results in static members that their tests share; SetUp then fails
// or skips each test if that work did not succeed. InstalledFiles is the one list that both the
// prefix and the package are held against. Most tools are optional, and a check is left out where
// its tool is missing.
constexpr char AppId[] = "io.github.tessaloc.Tessaloc";

// A status of -1 means that the shell could not be started or did not exit normally.
struct Result {
  int status = -1;
  std::string out;  // stdout and stderr together
};

// The redirection is added at the end of the string, so in "cd x && program" it covers the program
// and not the cd.
Result Shell(const std::string& command) {
  Result result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  // Appends by count rather than as a C string, so output holding zero bytes arrives whole.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  // pclose gives a wait status, not an exit code, hence the macros.
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

bool OnPath(const std::string& program) { return Shell("command -v " + Quote(program)).status == 0; }

// Binary mode keeps the bytes as they are, which the gzip header checks need. A file that cannot
// be opened reads as an empty string, so a missing file shows up as a failed comparison in the
// caller.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process number keeps tests running in parallel apart. Numbers are reused, so a directory
// left behind under the same name is removed first.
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
    "share/man/man1/tessaloc.1.gz",
    "share/man/man1/tessaloc-capture.1.gz",
    "share/man/man1/tessaloc-pack.1.gz",
    "share/man/man1/tessaloc-makedemo.1.gz",
    "share/doc/tessaloc/changelog.gz",
    "share/doc/tessaloc/copyright",
    "share/applications/io.github.tessaloc.Tessaloc.desktop",
    "share/metainfo/io.github.tessaloc.Tessaloc.metainfo.xml",
    "share/icons/hicolor/48x48/apps/io.github.tessaloc.Tessaloc.png",
    "share/icons/hicolor/256x256/apps/io.github.tessaloc.Tessaloc.png",
};

// The prefix is installed once and shared by the tests below, which should leave it unchanged;
// their own files go beside it, directly under root_.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must come before the install command, since Prefix dereferences root_.
    root_ = new fs::path(FreshDirectory("prefix"));
    const Result r = Shell("cmake --install " + Quote(TESSALOC_BINARY_DIR) + " --prefix " + Quote(Prefix().string()));
    installed_ = r.status == 0;
    // Printed here because SetUp's message tells only that the install failed, not why.
    if (!installed_) std::fprintf(stderr, "%s\n", r.out.c_str());
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
    root_ = nullptr;
  }
  static fs::path Prefix() { return *root_ / "prefix"; }
  // A fatal failure in SetUp keeps the test body from running, so the tests may rely on a finished
  // install.
  void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed"; }

  static fs::path* root_;
  static bool installed_;
};

fs::path* Installed::root_ = nullptr;
bool Installed::installed_ = false;

TEST_F(Installed, EveryFileIsInPlace) {
  for (const char* file : InstalledFiles) EXPECT_TRUE(fs::is_regular_file(Prefix() / file)) << file;
}

// The installed capture plays the installed show to its end, frame for frame
// as the build tree's does.
TEST_F(Installed, CapturePlaysTheInstalledShow) {
  // Both runs name their logs by relative path, so they start in this directory and leave their
  // files there.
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
  // Guards the comparison below: two logs that were both empty or cut short would be equal too.
  EXPECT_GT(log.size(), 100000u) << "the whole show";
  EXPECT_EQ(log, ReadText(work / "built.log"));
}

TEST_F(Installed, EveryProgramAnswersHelpAndVersion) {
  for (const char* program : {"tessaloc", "tessaloc-capture", "tessaloc-pack", "tessaloc-makedemo"}) {
    SCOPED_TRACE(program);
    const std::string path = Quote((Prefix() / "bin" / program).string());
    // With both display variables removed, the programs must answer without any window system.
    const Result version = Shell("env -u DISPLAY -u WAYLAND_DISPLAY " + path + " --version");
    EXPECT_EQ(version.status, 0);
    // An exact match over stdout and stderr together, so a stray warning on either fails the test
    // as well.
    EXPECT_EQ(version.out, std::string(program) + " " + host::PackageVersion() + "\n");
    const Result help = Shell("env -u DISPLAY -u WAYLAND_DISPLAY " + path + " --help");
    EXPECT_EQ(help.status, 0);
    // The first letter is left out so that "Usage: " and "usage: " both match.
    EXPECT_NE(help.out.find("sage: "), std::string::npos) << help.out;
  }
}

TEST_F(Installed, ManPagesDesktopEntryAndMetainfoValidate) {
  if (OnPath("man")) {
    for (const char* page : {"share/man/man1/tessaloc.1.gz", "share/man/man1/tessaloc-capture.1.gz",
                             "share/man/man1/tessaloc-pack.1.gz", "share/man/man1/tessaloc-makedemo.1.gz"}) {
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
  if (OnPath("desktop-file-validate")) {
    const Result r = Shell("desktop-file-validate " +
                         Quote((Prefix() / "share/applications" / (std::string(AppId) + ".desktop")).string()));
    EXPECT_EQ(r.status, 0) << r.out;
    // The output must be empty too, so that a message which leaves the exit status at 0 still
    // counts.
    EXPECT_EQ(r.out, "");
  }
  if (OnPath("appstreamcli")) {
    // --no-net keeps the result from depending on whether the URLs in the file can be reached.
    const Result r = Shell("appstreamcli validate --no-net " +
                         Quote((Prefix() / "share/metainfo" / (std::string(AppId) + ".metainfo.xml")).string()));
    EXPECT_EQ(r.status, 0) << r.out;
  }
  const std::string desktop = ReadText(Prefix() / "share/applications" / (std::string(AppId) + ".desktop"));
  // The icon is looked up by name without its extension, so this has to equal the file name of the
  // installed PNGs.
  EXPECT_NE(desktop.find(std::string("Icon=") + AppId + "\n"), std::string::npos) << "one ID throughout";
  // The window's class is the program's name: the menu entry claims it.
  EXPECT_NE(desktop.find("\nStartupWMClass=tessaloc\n"), std::string::npos) << desktop;
  const std::string metainfo = ReadText(Prefix() / "share/metainfo" / (std::string(AppId) + ".metainfo.xml"));
  // The pattern stops at the quote after the version, leaving room for further attributes in the
  // same tag.
  EXPECT_NE(metainfo.find(std::string("<release version=\"") + host::PackageVersion() + "\""), std::string::npos);
  EXPECT_NE(metainfo.find("<project_license>GPL-3.0-or-later</project_license>"), std::string::npos) << metainfo;
}

// gzip -9n: best compression (XFL 2), no file name and no time stamp in the
// header, so the same sources give the same bytes.
TEST_F(Installed, CompressedFilesCarryNoNameOrTime) {
  for (const char* file : {"share/man/man1/tessaloc.1.gz", "share/man/man1/tessaloc-capture.1.gz",
                           "share/man/man1/tessaloc-pack.1.gz", "share/man/man1/tessaloc-makedemo.1.gz",
                           "share/doc/tessaloc/changelog.gz"}) {
    SCOPED_TRACE(file);
    const std::string bytes = ReadText(Prefix() / file);
    // A gzip file has a header of at least 10 bytes and a trailer of 8, so 18 is the least
    // possible size. The assertion also keeps the indexing below within the string.
    ASSERT_GE(bytes.size(), 18u);
    EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << "gzip, deflate";
    // Bit 3 of the flag byte says that a file name follows the header.
    EXPECT_EQ(bytes[3] & 0x08, 0) << "no file name";
    // Bytes 4 to 7 hold the modification time, and zero stands for none.
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << "no time stamp";
    EXPECT_EQ(bytes[8], 2) << "compressed with -9";
    // The checks above read only the header; this unpacks the data and compares its checksum.
    EXPECT_EQ(Shell("gzip -t " + Quote((Prefix() / file).string())).status, 0);
  }
}

// The changelog's newest entry is this version, in Debian's format; the
// copyright file is machine-readable and refers to the system's GPL text
// rather than carrying it.
TEST_F(Installed, ChangelogAndCopyrightAreDebians) {
  const Result changelog = Shell("gzip -dc " + Quote((Prefix() / "share/doc/tessaloc/changelog.gz").string()));
  ASSERT_EQ(changelog.status, 0) << changelog.out;
  // Only the first line is compared, since older entries follow it.
  EXPECT_EQ(changelog.out.substr(0, changelog.out.find('\n')),
            std::string("tessaloc (") + host::PackageVersion() + ") unstable; urgency=medium");
  if (OnPath("dpkg-parsechangelog")) {
    const fs::path plain = *root_ / "changelog";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before dpkg-parsechangelog reads it.
    std::ofstream(plain, std::ios::binary) << changelog.out;
    const Result parsed = Shell("dpkg-parsechangelog -l " + Quote(plain.string()) + " -S Version");
    EXPECT_EQ(parsed.status, 0) << parsed.out;
    EXPECT_EQ(parsed.out, std::string(host::PackageVersion()) + "\n");
  }

  const std::string copyright = ReadText(Prefix() / "share/doc/tessaloc/copyright");
  // rfind with position 0 can match only at the start, so this asks whether the file begins with
  // the line.
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u)
      << copyright;
  // The newlines around the first two tie them to whole lines; the path to the licence text may
  // stand anywhere.
  for (const char* line : {"\nFiles: *\n", "\nLicense: GPL-3.0-or-later\n", "\"/usr/share/common-licenses/GPL-3\""}) {
    EXPECT_NE(copyright.find(line), std::string::npos) << line;
  }
  // This heading stands in the GPL's full text, so finding it would mean that the licence was
  // copied in.
  EXPECT_EQ(copyright.find("TERMS AND CONDITIONS"), std::string::npos) << "the whole GPL";
}

// A value from the build's CMakeCache.txt ("" when it has none).
std::string CacheValue(const std::string& name) {
  std::istringstream cache(ReadText(fs::path(TESSALOC_BINARY_DIR) / "CMakeCache.txt"));
  for (std::string line; std::getline(cache, line);) {
    // Cache entries read NAME:TYPE=value, so "CMAKE_BUILD_TYPE:STRING=Release" gives "Release".
    // The colon in the prefix keeps a longer name that begins the same way from matching.
    if (line.rfind(name + ":", 0) == 0 && line.find('=') != std::string::npos) return line.substr(line.find('=') + 1);
  }
  return "";
}

// The .deb, built once from this build tree for the tests below.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaving dir_ null is the sign by which SetUp skips the tests.
    if (!OnPath("dpkg-deb") || !OnPath("dpkg-shlibdeps")) return;
    dir_ = new fs::path(FreshDirectory("deb"));
    // cpack first brings the build tree up to date: the tests running in
    // parallel take turns at it.
    const std::string binary = TESSALOC_BINARY_DIR;
    // flock holds the lock for as long as the cpack command after it runs. Where flock is missing
    // the prefix is empty and cpack runs without a lock.
    const std::string turns = OnPath("flock") ? "flock " + Quote(binary + "/cpack.lock") + " " : "";
    made_ = new Result(Shell(turns + "cpack -G DEB --config " + Quote(binary + "/CPackConfig.cmake") + " -B " +
                             Quote(dir_->string())));
    // The package is found by its extension, so its name stays open here and is checked by a test
    // of its own. If none was made, deb_ stays null and SetUp reports cpack's output.
    for (const auto& entry : fs::directory_iterator(*dir_)) {
      if (entry.path().extension() == ".deb") deb_ = new fs::path(entry.path());
    }
  }
  // Runs after a skipped suite as well, when all three pointers are null; only the dereference
  // needs a test, as deleting null does nothing.
  static void TearDownTestSuite() {
    if (dir_ != nullptr) fs::remove_all(*dir_);
    delete dir_;
    delete made_;
    delete deb_;
    dir_ = deb_ = nullptr;
    made_ = nullptr;
  }
  void SetUp() override {
    // The skip has to come first: made_ is null as well when the tools are missing, and the next
    // line dereferences it.
    if (dir_ == nullptr) GTEST_SKIP() << "dpkg-dev not installed";
    ASSERT_EQ(made_->status, 0) << made_->out;
    ASSERT_NE(deb_, nullptr) << made_->out;
  }
  // Valid only in a test body, after SetUp has made sure that deb_ is set.
  static const fs::path& Deb() { return *deb_; }

  static fs::path* dir_;
  static fs::path* deb_;
  static Result* made_;
};

fs::path* DebianPackage::dir_ = nullptr;
fs::path* DebianPackage::deb_ = nullptr;
Result* DebianPackage::made_ = nullptr;

TEST_F(DebianPackage, HoldsTheInstallationWithItsDependencies) {
  const std::string arch = Shell("dpkg --print-architecture").out;
  // dpkg prints the architecture with a newline, which is cut off: "amd64" gives a name that ends
  // in "_amd64.deb".
  EXPECT_EQ(Deb().filename().string(),
            std::string("tessaloc_") + host::PackageVersion() + "_" + arch.substr(0, arch.find('\n')) + ".deb");

  const Result info = Shell("dpkg-deb --info " + Quote(Deb().string()));
  ASSERT_EQ(info.status, 0) << info.out;
  for (const char* field : {"Package: tessaloc\n", "Section: video\n", "libsdl2-2.0-0", "libopenmpt0", "libpng16-16"}) {
    EXPECT_NE(info.out.find(field), std::string::npos) << field << " in\n" << info.out;
  }
  EXPECT_NE(info.out.find(std::string("Version: ") + host::PackageVersion() + "\n"), std::string::npos) << info.out;

  const Result contents = Shell("dpkg-deb --contents " + Quote(Deb().string()));
  ASSERT_EQ(contents.status, 0) << contents.out;
  for (const char* file : InstalledFiles) {
    // The space in front and the newline behind make the whole path match: without the newline,
    // bin/tessaloc would also be found in the line for bin/tessaloc-pack.
    EXPECT_NE(contents.out.find(std::string(" ./usr/") + file + "\n"), std::string::npos) << file;
  }
}

// No error and no warning. In an optimised build with the hardening flags
// the programs must also show them (fortified calls, immediate binding) and
// be stripped of the compilers' version strings.
TEST_F(DebianPackage, LintianFindsNoErrorOrWarning) {
  if (!OnPath("lintian")) GTEST_SKIP() << "lintian not installed";
  // With --fail-on none the tags that lintian finds do not change its exit status, so a status
  // other than 0 means that it could not do its work. --display-info adds the "I: " lines, where
  // the hardening tags are looked for.
  const Result lintian = Shell("lintian --display-info --fail-on none " + Quote(Deb().string()));
  ASSERT_EQ(lintian.status, 0) << "lintian did not run:\n" << lintian.out;

  const std::string type = CacheValue("CMAKE_BUILD_TYPE");
  // The hardening tags count only if the flags were on, no sanitizer or fuzzing build was asked
  // for, and the build type is an optimised one; fortified calls need optimisation. A missing
  // cache entry reads as "", so without TESSALOC_HARDEN this is false.
  const bool hardened = CacheValue("TESSALOC_HARDEN") == "ON" && CacheValue("TESSALOC_SANITIZE") != "ON" &&
                        CacheValue("TESSALOC_FUZZ") != "ON" &&
                        (type == "Release" || type == "RelWithDebInfo" || type == "MinSizeRel");
  const std::vector<std::string> hardeningTags = {"hardening-no-bindnow", "hardening-no-fortify-functions",
                                                  "hardening-no-relro", "binary-has-unneeded-section"};
  std::string findings;
  std::istringstream lines(lintian.out);
  for (std::string line; std::getline(lines, line);) {
    bool bad = line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0;
    if (hardened && line.rfind("I: ", 0) == 0) {
      // The colon and the spaces around the tag make it match as a whole name, as in "I: tessaloc:
      // hardening-no-relro [usr/bin/tessaloc]". Other informational tags are let through.
      for (const std::string& tag : hardeningTags) bad = bad || line.find(": " + tag + " ") != std::string::npos;
    }
    if (bad) findings += line + "\n";
  }
  // Compares the collected lines at the end, so that one run shows every finding and not just the
  // first.
  EXPECT_EQ(findings, "") << "lintian on " << Deb().filename().string() << ":\n" << lintian.out;
}

}  // namespace
