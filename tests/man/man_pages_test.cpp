// SPDX-License-Identifier: GPL-3.0-or-later
// The manual pages in packaging/man as man shows them on an 80-column
// terminal: formatted without a warning, every line whole, the pack tool's
// commands as the tool itself gives them, and references to pages that exist.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/shell.h"

namespace {

namespace fs = std::filesystem;
using host::Quote;

struct Result {
  int status = -1;
  std::string out;
};

Result Shell(const std::string& command) {
  Result r;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

fs::path ManFolder() { return fs::path(__FILE__).parent_path().parent_path().parent_path() / "packaging" / "man"; }

std::vector<fs::path> Pages() {
  std::vector<fs::path> pages;
  for (const auto& e : fs::directory_iterator(ManFolder()))
    if (e.path().extension().string().size() == 2) pages.push_back(e.path());
  std::sort(pages.begin(), pages.end());
  return pages;
}

// man's settings pinned, so no user's environment changes what is shown.
const std::string Man = "env -u MAN_KEEP_FORMATTING -u MANOPT MANPAGER=cat PAGER=cat MANWIDTH=80 LC_ALL=C.UTF-8 man";

// The page as text, one line per element.
std::vector<std::string> Rendered(const fs::path& page) {
  Result r = Shell(Man + " -E UTF-8 -l " + Quote(page.string()) + " 2>/dev/null");
  EXPECT_EQ(r.status, 0) << page;
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    lines.push_back(r.out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string Trimmed(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Characters, not bytes, of UTF-8 text.
size_t Columns(const std::string& s) {
  return size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

class ManPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v man >/dev/null 2>&1").status != 0) GTEST_SKIP() << "man is not installed (man-db)";
    ASSERT_FALSE(Pages().empty()) << ManFolder() << " holds no pages";
  }
};

TEST_F(ManPageTest, EveryPageFormatsCleanlyOnAnEightyColumnTerminal) {
  for (const fs::path& page : Pages()) {
    SCOPED_TRACE(page.filename().string());
    // Warnings go to standard error alone.
    Result warnings = Shell(Man + " --warnings -E UTF-8 -l -Tutf8 " + Quote(page.string()) + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings.status, 0);
    EXPECT_EQ(warnings.out, "");
    const std::vector<std::string> lines = Rendered(page);
    ASSERT_GT(lines.size(), 5u);
    for (const std::string& line : lines) {
      EXPECT_LE(Columns(line), 80u) << line;
      // A hyphen that breaks a word would break a path or a variable's name
      // for whoever copies it.
      EXPECT_FALSE(line.size() >= 3 && line.compare(line.size() - 3, 3, "\u2010") == 0) << line;
    }
  }
}

// Each command's tag holds all its arguments on a line of its own, exactly as
// the tool's usage gives them, with the description below it.
TEST_F(ManPageTest, ThePackToolsCommandsStandAloneAsTheToolGivesThem) {
  const fs::path tool = fs::path(TESSALOC_BINARY_DIR) / "tessaloc-pack";
  ASSERT_TRUE(fs::exists(tool)) << tool << " is not built";
  const Result usage = Shell(Quote(tool.string()) + " --help");
  ASSERT_EQ(usage.status, 0);
  std::vector<std::string> lines = Rendered(ManFolder() / "tessaloc-pack.1");
  for (std::string& line : lines) line = Trimmed(line);
  const std::string prefix = "tessaloc-pack ";
  size_t commands = 0;
  size_t at = 0;
  while ((at = usage.out.find("\n  " + prefix, at)) != std::string::npos) {
    at += 3 + prefix.size();
    const std::string synopsis = usage.out.substr(at, usage.out.find('\n', at) - at);
    SCOPED_TRACE(synopsis);
    if (synopsis[0] == '-') {
      // The program's own options, in the synopsis.
      EXPECT_NE(std::find(lines.begin(), lines.end(), prefix + synopsis), lines.end());
      continue;
    }
    ++commands;
    auto tag = std::find(lines.begin(), lines.end(), synopsis);
    if (tag == lines.end() || tag + 1 == lines.end()) {
      ADD_FAILURE() << "no line of the page is the command with its arguments";
      continue;
    }
    EXPECT_NE(tag[1], "") << "no description below the command";
  }
  EXPECT_GT(commands, 0u) << usage.out;
}

// A reference to one of the project's pages names its file and section.
TEST_F(ManPageTest, ReferencesNameThePagesThatExist) {
  for (const fs::path& page : Pages()) {
    SCOPED_TRACE(page.filename().string());
    for (const std::string& line : Rendered(page)) {
      for (size_t at = line.find("tessaloc"); at != std::string::npos; at = line.find("tessaloc", at + 1)) {
        size_t open = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at);
        if (open == std::string::npos || line[open] != '(' || open + 2 >= line.size() || line[open + 2] != ')') continue;
        if (at > 0 && line[at - 1] != ' ' && line[at - 1] != ',') continue;
        const std::string name = line.substr(at, open - at), section = line.substr(open + 1, 1);
        // The header and footer name the page itself in capitals, never matched here.
        EXPECT_TRUE(fs::exists(ManFolder() / (name + "." + section))) << name << "(" << section << ") in: " << line;
      }
    }
  }
}

}  // namespace
