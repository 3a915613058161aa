// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file outputs: what a folder holds at the temporary names and at the
// final name never changes what is written, and nothing is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/common/output_file.h"
#include "host/common/png_file.h"
#include "support/machine_fixture.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t Seed = 0x5EED;


void PutFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Restore {
  ~Restore() { host::SetTemporaryOutputs(true, 0); }
};

bool WriteWhole(const std::string& path, const std::string& text, bool replace, std::string& error) {
  host::OutputFile out;
  return out.Create(path, error) && out.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), error) &&
         out.Commit(replace, error);
}

// A FIFO, a link to a file outside and a dangling link at the first three
// temporary names the output will try, with named temporaries and with the
// unnamed file's name for its rename.
TEST(OutputFile, SpecialFilesAtTemporaryNamesAreSteppedOver) {
  Restore restore;
  struct Case {
    const char* name;
    bool unnamed;
    bool link;  // LinkOutput onto the name, else OutputFile
  };
  const Case cases[] = {{"named temporary", false, false},
                        {"unnamed file, named for its rename", true, false},
                        {"another name of a file", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_fixture::TempDir work;
    const fs::path dir = work.Path() / "out";
    fs::create_directory(dir);
    PutFile(work.Path() / "target", Bytes{'m', 'i', 'n', 'e'});
    PutFile(work.Path() / "from", Bytes{'n', 'e', 'w'});
    ASSERT_EQ(mkfifo(host::TemporaryName(dir.string(), Seed, 0).c_str(), 0644), 0);
    fs::create_symlink(work.Path() / "target", host::TemporaryName(dir.string(), Seed, 1));
    fs::create_symlink(work.Path() / "nowhere", host::TemporaryName(dir.string(), Seed, 2));
    PutFile(dir / "file", Bytes{'o', 'l', 'd'});
    auto expected = test_files::FolderContents(dir);
    expected["file"] = "new";

    host::SetTemporaryOutputs(c.unnamed, Seed);
    std::string error;
    const bool written = c.link ? host::LinkOutput((work.Path() / "from").string(), (dir / "file").string(), error)
                                : WriteWhole((dir / "file").string(), "new", true, error);
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(test_files::FolderContents(dir), expected);
    EXPECT_EQ(test_files::ReadFile(work.Path() / "target"), (Bytes{'m', 'i', 'n', 'e'}));
  }
}

// What the final name holds: kept when the output must not replace it,
// replaced (never written through) when it may.
TEST(OutputFile, TheFinalNameIsReplacedInOneStepOrKept) {
  Restore restore;
  struct Case {
    const char* name;
    const char* setUp;  // what "file" is before
    bool replace;
    bool written;
    std::string after;  // of "file" in Folder's words
  };
  const Case cases[] = {
      {"a file, kept", "file", false, false, "old"},
      {"a dangling link, kept", "dangling", false, false, "link to nowhere"},
      {"a FIFO, kept", "fifo", false, false, "fifo"},
      {"a file, replaced", "file", true, true, "new"},
      {"a link, replaced and its target kept", "link", true, true, "new"},
      {"a FIFO, replaced without being opened", "fifo", true, true, "new"},
  };
  for (bool unnamed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (unnamed ? ", unnamed file" : ", named temporary"));
      host::SetTemporaryOutputs(unnamed, 0);
      machine_fixture::TempDir work;
      PutFile(work.Path() / "target", Bytes{'m', 'i', 'n', 'e'});
      const fs::path file = work.Path() / "file";
      const std::string setUp = c.setUp;
      if (setUp == "file") PutFile(file, Bytes{'o', 'l', 'd'});
      if (setUp == "dangling") fs::create_symlink("nowhere", file);
      if (setUp == "link") fs::create_symlink("target", file);
      if (setUp == "fifo") {
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
      }
      std::string error;
      EXPECT_EQ(WriteWhole(file.string(), "new", c.replace, error), c.written) << error;
      if (!c.written) {
        EXPECT_EQ(error, file.string() + ": exists, not replaced");
      }
      auto folder = test_files::FolderContents(work.Path());
      EXPECT_EQ(folder["file"], c.after);
      EXPECT_EQ(folder["target"], "mine");
      EXPECT_EQ(folder.size(), 2u) << "a temporary file was left";
    }
  }
}

// A legal name of 250 bytes still leaves room for the temporary name; a PNG
// under it is whole.
TEST(OutputFile, LongestNamesAndPngsAreWrittenInEitherWay) {
  Restore restore;
  const std::vector<uint8_t> rgb(4 * 3 * 3, 0x7F);
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "named temporary");
    host::SetTemporaryOutputs(unnamed, 0);
    machine_fixture::TempDir work;
    const std::string name = (work.Path() / (std::string(246, 'n') + ".png")).string();
    std::string error;
    ASSERT_TRUE(host::WritePng(name, 4, 3, rgb.data(), error)) << error;
    ASSERT_TRUE(host::WritePng(name, 4, 3, rgb.data(), error, true, false)) << error;
    EXPECT_EQ(test_files::ReadFile(name).at(1), 'P');
    const std::string again = (work.Path() / (std::string(246, 'm') + ".png")).string();
    ASSERT_TRUE(host::ReusePng(name, again, error)) << error;
    struct stat st;
    ASSERT_EQ(stat(again.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u) << "not a hard link";
    EXPECT_EQ(test_files::FolderContents(work.Path()).size(), 2u);
  }
}

// What a signal handler removes: the named temporary files in flight, and
// nothing once they are named or discarded.
TEST(OutputFile, RemoveTemporaryOutputsTakesWhatIsInFlight) {
  Restore restore;
  host::SetTemporaryOutputs(false, Seed);
  machine_fixture::TempDir work;
  std::string error;
  host::OutputFile first, second, named;
  ASSERT_TRUE(first.Create((work.Path() / "a").string(), error)) << error;
  ASSERT_TRUE(second.Create((work.Path() / "b").string(), error)) << error;
  ASSERT_TRUE(named.Create((work.Path() / "c").string(), error)) << error;
  ASSERT_TRUE(named.Commit(true, error, false)) << error;
  EXPECT_EQ(test_files::FolderContents(work.Path()).size(), 3u);  // two temporary files and c
  host::RemoveTemporaryOutputs();
  EXPECT_EQ(test_files::FolderContents(work.Path()), (std::map<std::string, std::string>{{"c", ""}}));
}

}  // namespace
