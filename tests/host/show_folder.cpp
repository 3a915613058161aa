// SPDX-License-Identifier: GPL-3.0-or-later
#include "show_folder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "authoring/anim_writer.h"
#include "authoring/fli_writer.h"
#include "authoring/iff_writer.h"
#include "authoring/mod_writer.h"
#include "authoring/pack_writer.h"
#include "host/common/shell.h"

namespace hosttest {

namespace {

// Builds made-up show data with the project's writers, puts it on disk and runs programs against
// it for the host tests. The small generators return encoded blobs, which WriteShowFolder appends
// to one pack in a fixed order and writes beside a module. Their content depends only on loop
// indexes and the seed, so the encoders get the same input on each run. FreshDirectory hands out
// folders keyed by process id and records them in a shared list, whose destructor removes them at
// program end. RunCommand captures into files inside the given folder, so that folder must exist
// first.
std::vector<uint8_t> Picture320(int seed) {
  std::vector<uint8_t> pixels(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) pixels[y * 320 + x] = static_cast<uint8_t>((x + y * seed) & 0xFF);
  std::vector<uint8_t> rgb(768);
  for (int i = 0; i < 256; ++i) {
    rgb[i * 3] = static_cast<uint8_t>(i);
    rgb[i * 3 + 1] = static_cast<uint8_t>(255 - i);
    rgb[i * 3 + 2] = static_cast<uint8_t>(i * seed);
  }
  return WritePicture320(pixels.data(), rgb.data());
}

std::vector<uint8_t> Picture640(int seed) {
  std::vector<uint8_t> pixels(640 * 480);
  // Squares of 40 pixels in four colours. The mask keeps the index inside the four RGB triples
  // below: with seed 1, pixel (80, 40) is 2 + 1 + 1 = 4, which wraps to 0.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) pixels[y * 640 + x] = static_cast<uint8_t>(((x / 40) + (y / 40) + seed) & 3);
  const uint8_t rgb[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255};
  return WritePicture640(pixels.data(), rgb);
}

std::vector<uint8_t> Anim(int seed) {
  AnimSource source;
  source.rgb.resize(48);
  for (int i = 0; i < 16; ++i) {
    source.rgb[i * 3] = static_cast<uint8_t>(i * 16);
    source.rgb[i * 3 + 1] = static_cast<uint8_t>(i * 8 + seed);
    source.rgb[i * 3 + 2] = static_cast<uint8_t>(255 - i * 16);
  }
  // The f * 16 term shifts the pattern from frame to frame, so successive frames differ; the & 15
  // in the loop stays within the 16 colours set above.
  for (int f = 0; f < 4; ++f) {
    std::vector<uint8_t> frame(320 * 200, 0);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        frame[y * 320 + x] = static_cast<uint8_t>(((x + f * 16 + seed) / 20 + y / 25) & 15);
    source.frames.push_back(std::move(frame));
  }
  return WriteAnim(source);
}

std::vector<uint8_t> Fli(int seed) {
  FliSource source;
  source.speed = 5;
  for (int f = 0; f < 3; ++f) {
    std::vector<uint8_t> frame(64000);
    for (int i = 0; i < 64000; ++i) frame[i] = static_cast<uint8_t>((i / 320 + f * 30 + seed) & 0xFF);
    source.frames.push_back(std::move(frame));
  }
  std::array<uint8_t, 768> palette{};
  // The mask keeps each component within 0-63: i = 10 gives 70, stored as 6.
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>((i * 7) & 63);
  source.palettes.push_back(palette);
  return WriteFli(source);
}

std::vector<uint8_t> Module() {
  ModSong song;
  song.title = "host test";
  song.channels = 4;
  ModSample& sample = song.samples[0];
  sample.name = "square";
  // One square-wave cycle, 32 values up and 32 down. The loop set below spans all 64, so a held
  // note does not run out.
  for (int i = 0; i < 64; ++i) sample.data.push_back(static_cast<int8_t>(i < 32 ? 100 : -100));
  sample.loopStart = 0;
  sample.loopLength = 64;
  song.orders = {0, 1};
  for (int p = 0; p < 2; ++p) {
    std::vector<ModNote> notes(64 * 4);
    // A note on every fourth row, stepping through the channels: row 20 has step 5, so channel 5 %
    // 4 = 1 and index 81. The second pattern starts three semitone steps higher.
    for (int row = 0; row < 64; row += 4) {
      notes[row * 4 + (row / 4) % 4] = ModNote{ModPeriod(1, (row / 4 + p * 3) % 12), 1, 0, 0};
    }
    song.patterns.push_back(std::move(notes));
  }
  return WriteMod(song);
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary);
  // A failed open leaves the stream in a failed state and makes this write do nothing, so the one
  // check below covers both.
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    error = path.string() + ": cannot write";
    return false;
  }
  return true;
}

}  // namespace

bool WriteShowFolder(const std::string& dir, std::string& error) {
  std::error_code ec;
  // The error code is not looked at: without the folder, WriteBytes cannot open its file and
  // reports that.
  std::filesystem::create_directories(dir, ec);
  // Blob kinds in script order: entries 0-18 of the built-in script.
  std::vector<uint8_t> pack;
  // Position in the pack is what ties a blob to its script entry, so keep order and count. Seeds
  // differ within each kind, which keeps the records distinguishable.
  for (int i = 0; i < 6; ++i) AppendPackRecord(pack, Picture320(i + 1));
  for (int i = 0; i < 5; ++i) AppendPackRecord(pack, Anim(i));
  AppendPackRecord(pack, Fli(0));
  AppendPackRecord(pack, Anim(5));
  AppendPackRecord(pack, Fli(1));
  AppendPackRecord(pack, Anim(6));
  AppendPackRecord(pack, Picture320(7));
  for (int i = 0; i < 3; ++i) AppendPackRecord(pack, Picture640(i));
  const std::filesystem::path base(dir);
  return WriteBytes(base / "VELTRA.DAT", pack, error) && WriteBytes(base / "MURANE.MOD", Module(), error);
}

namespace {

// Folders the tests made go away when the test program ends (kept when
// TESSALOC_KEEP_TEST_FILES is set, for a look after a failure).
struct MadeDirectories {
  std::vector<std::filesystem::path> paths;
  ~MadeDirectories() {
    if (std::getenv("TESSALOC_KEEP_TEST_FILES") != nullptr) return;
    for (const auto& path : paths) {
      // The error_code overload keeps a failed removal from throwing out of the destructor.
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }
};

MadeDirectories madeDirectories;

}  // namespace

std::string FreshDirectory(const std::string& name) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  std::filesystem::path root = tmp != nullptr ? tmp : std::filesystem::temp_directory_path();
  root /= "tessaloc-host-" + std::to_string(getpid()) + "-" + name;
  std::error_code ec;
  // Removing first makes the folder empty even when a kept one has the same process id and name.
  std::filesystem::remove_all(root, ec);
  std::filesystem::create_directories(root, ec);
  madeDirectories.paths.push_back(root);
  return root.string();
}

CommandResult RunCommand(const std::string& dir, const std::string& command) {
  const std::string outPath = dir + "/.stdout";
  const std::string errPath = dir + "/.stderr";
  // The command goes in unquoted so that it may carry its own arguments and variable settings. If
  // cd fails, && keeps it from running elsewhere.
  const std::string line = "cd " + Quote(dir) + " && " + command + " >" + Quote(outPath) + " 2>" + Quote(errPath);
  const int raw = std::system(line.c_str());
  CommandResult result;
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = ReadFileText(outPath);
  result.err = ReadFileText(errPath);
  return result;
}

std::string BinaryPath(const std::string& name) {
  const char* dir = std::getenv("TESSALOC_BINARY_DIR");
  return std::string(dir != nullptr ? dir : TESSALOC_BINARY_DIR) + "/" + name;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  const std::string text = ReadFileText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

bool OnPath(const std::string& program) {
  const std::string line = "command -v " + Quote(program) + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

}  // namespace hosttest
