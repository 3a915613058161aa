// Running tessaloc-pack and the default-show generator as a user does, and
// the data packs and PNG pictures the tests hand them.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/common/shell.h"
#include "host/common/video_writer.h"
#include "support/pack_fixture.h"

namespace packtool_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline fs::path Tool() { return fs::path(TESSALOC_BINARY_DIR) / "tessaloc-pack"; }
inline fs::path Generator() { return fs::path(TESSALOC_BINARY_DIR) / "tessaloc-makedemo"; }

using host::Quote;

inline Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// tessaloc-pack with args (each quoted), its output kept in dir.
inline ToolRun RunTool(const fs::path& dir, const std::vector<std::string>& args) {
  std::string command = Quote(Tool().string());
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
inline std::string FirstDifference(const Rgb& want, const uint8_t* got, uint32_t width, uint32_t height) {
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
