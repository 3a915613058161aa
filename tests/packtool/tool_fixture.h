// SPDX-License-Identifier: GPL-3.0-or-later
// Running tessaloc-pack and the default-show generator as a user does, and
// the data packs and PNG pictures the tests hand them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/common/shell.h"
#include "host/common/video_writer.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"
#include "support/test_files.h"

namespace packtool_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline fs::path Tool() { return fs::path(TESSALOC_BINARY_DIR) / "tessaloc-pack"; }
inline fs::path Generator() { return fs::path(TESSALOC_BINARY_DIR) / "tessaloc-makedemo"; }

using host::Quote;

using test_files::ReadFile;

inline std::string ReadText(const fs::path& path) {
  Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

inline void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline int RunShell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ToolRun {
  int status = -1;
  std::string out, err;
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      lines.push_back(out.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
};

// program with args (each quoted) after environment (a shell's "NAME=value "
// words, or nothing), its output kept in dir while it runs.
inline ToolRun RunProgram(const fs::path& dir, const fs::path& program, const std::vector<std::string>& args,
                          const std::string& environment = "") {
  std::string command = environment + Quote(program.string());
  for (const std::string& a : args) command.append(" ").append(Quote(a));
  fs::path out = dir / "tool.out", err = dir / "tool.err";
  ToolRun run;
  command.append(" >").append(Quote(out.string())).append(" 2>").append(Quote(err.string()));
  run.status = RunShell(command);
  run.out = ReadText(out);
  run.err = ReadText(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

// tessaloc-pack with args, its output kept in dir.
inline ToolRun RunTool(const fs::path& dir, const std::vector<std::string>& args) {
  return RunProgram(dir, Tool(), args);
}

// "64,000": counts as the tool's messages give them.
inline std::string Thousands(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A tool started as a child of the test, for what a shell would hide: its
// peak memory, the signal that ended it, a limit on its address space.
struct Child {
  pid_t pid = -1;
  fs::path out, err;
};

// addressSpace: RLIMIT_AS in bytes when not 0. Output goes to logDir.
inline Child StartTool(const fs::path& logDir, const std::vector<std::string>& args, uint64_t addressSpace = 0) {
  Child child{-1, logDir / "child.out", logDir / "child.err"};
  std::vector<std::string> words = {Tool().string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // Everything the child needs is ready before the fork: after it, only
  // async-signal-safe calls.
  const std::string out = child.out.string(), err = child.err.string();
  child.pid = fork();
  if (child.pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    if (addressSpace != 0) {
      struct rlimit limit = {addressSpace, addressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

struct ChildRun : ToolRun {
  int signal = 0;     // that ended it; 0 when it exited
  long peakKb = 0;    // ru_maxrss
  bool hung = false;  // still running after a minute, then killed
};

inline ChildRun FinishTool(const Child& child) {
  ChildRun run;
  int status = 0;
  struct rusage usage {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (wait4(child.pid, &status, WNOHANG, &usage) != child.pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child.pid, SIGKILL);
      wait4(child.pid, &status, 0, &usage);
      run.hung = true;
      break;
    }
    usleep(1000);
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.peakKb = usage.ru_maxrss;
  run.out = ReadText(child.out);
  run.err = ReadText(child.err);
  fs::remove(child.out);
  fs::remove(child.err);
  return run;
}

inline ChildRun RunChild(const fs::path& logDir, const std::vector<std::string>& args, uint64_t addressSpace = 0) {
  return FinishTool(StartTool(logDir, args, addressSpace));
}

// The sanitizers reserve terabytes of address space: no RLIMIT_AS under them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

// The names in a folder, sorted.
inline std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The records of a pack as (offset, blob), walked by their lengths.
struct Record {
  size_t offset;
  Bytes blob;
};
inline std::vector<Record> Records(const Bytes& pack) {
  std::vector<Record> records;
  size_t at = 0;
  while (at + 4 <= pack.size()) {
    uint32_t n = uint32_t(pack[at]) | uint32_t(pack[at + 1]) << 8 | uint32_t(pack[at + 2]) << 16 |
                 uint32_t(pack[at + 3]) << 24;
    if (n > pack.size() - at - 4) break;
    records.push_back({at, Bytes(pack.begin() + long(at + 4), pack.begin() + long(at + 4 + n))});
    at += 4 + n;
  }
  return records;
}

inline Bytes PackOf(const std::vector<Record>& records) {
  std::vector<Bytes> blobs;
  for (const Record& r : records) blobs.push_back(r.blob);
  return pack_fixture::Pack(blobs);
}

// One generated default show for all tests of a suite.
class PackToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new machine_fixture::TempDir;
    status_ = RunShell(Quote(Generator().string()) + " " + Quote((dir_->Path() / "show").string()));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(fs::exists(Tool())) << Tool() << " is not built";
    ASSERT_EQ(status_, 0) << "the default show could not be generated";
    pack_ = ReadFile(dir_->Path() / "show" / "VELTRA.DAT");
    records_ = Records(pack_);
    ASSERT_EQ(records_.size(), 19u);
  }
  fs::path Put(const std::string& name, const Bytes& bytes) {
    fs::path p = work_.Path() / name;
    WriteFile(p, bytes);
    return p;
  }

  inline static machine_fixture::TempDir* dir_ = nullptr;
  inline static int status_ = -1;
  machine_fixture::TempDir work_;
  Bytes pack_;
  std::vector<Record> records_;
};

// An RGB picture written as an 8-bit RGB PNG.
struct Rgb {
  uint32_t width = 0, height = 0;
  Bytes rgb;
};

inline void WritePng(const fs::path& path, const Rgb& picture) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = picture.width;
  png.height = picture.height;
  png.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&png, path.string().c_str(), 0, picture.rgb.data(), 0, nullptr))
      << path << ": " << png.message;
}

// An 8-bit value the DAC shows exactly: six bits widened as the VGA does.
inline uint8_t Dac(uint8_t six) { return static_cast<uint8_t>(six << 2 | six >> 4); }

// "" when equal, else the first differing pixel.
inline std::string FirstDifference(const uint8_t* got, uint32_t width, uint32_t height, const Rgb& want) {
  if (want.width != width || want.height != height)
    return "size " + std::to_string(width) + "x" + std::to_string(height) + " instead of " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  for (size_t i = 0; i < want.rgb.size(); i += 3)
    for (int c = 0; c < 3; ++c)
      if (want.rgb[i + c] != got[i + c]) {
        size_t p = i / 3;
        return "first difference at x " + std::to_string(p % width) + ", y " + std::to_string(p / width) + ": " +
               std::to_string(got[i]) + "," + std::to_string(got[i + 1]) + "," + std::to_string(got[i + 2]) +
               " instead of " + std::to_string(want.rgb[i]) + "," + std::to_string(want.rgb[i + 1]) + "," +
               std::to_string(want.rgb[i + 2]);
      }
  return "";
}

}  // namespace packtool_test
