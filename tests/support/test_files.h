// SPDX-License-Identifier: GPL-3.0-or-later
// Files and bytes for tests: reading a file whole, comparing byte ranges
// (actual first, expected second, everywhere), and the real-world media
// folder, which TESSALOC_MEDIA_DIR may move.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_files {

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
// Every name in dir as what it is: "link to TARGET", "fifo", "folder", or a
// file's bytes; for checking that a folder was left as it was.
std::map<std::string, std::string> FolderContents(const std::filesystem::path& dir);

// Success when the two ranges hold the same bytes; else a failure naming
// what, the first differing byte, both values and both sizes. A rowWidth
// adds the row and column of that byte (320 for a mode 13h screen).
::testing::AssertionResult SameBytes(const uint8_t* actual, size_t actualSize, const uint8_t* expected,
                                     size_t expectedSize, const std::string& what, size_t rowWidth = 0);
inline ::testing::AssertionResult SameBytes(const uint8_t* actual, const uint8_t* expected, size_t count,
                                            const std::string& what, size_t rowWidth = 0) {
  return SameBytes(actual, count, expected, count, what, rowWidth);
}
// The expected.size() bytes at actual.
inline ::testing::AssertionResult SameBytes(const uint8_t* actual, const std::vector<uint8_t>& expected,
                                            const std::string& what, size_t rowWidth = 0) {
  return SameBytes(actual, expected.size(), expected.data(), expected.size(), what, rowWidth);
}
inline ::testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                                            const std::string& what, size_t rowWidth = 0) {
  return SameBytes(actual.data(), actual.size(), expected.data(), expected.size(), what, rowWidth);
}

// TESSALOC_MEDIA_DIR when set and not empty, else ../shared/media beside
// the project folder; absolute.
std::filesystem::path MediaDir();
// The regular files of MediaDir()/folder, sorted; those whose extension is
// extension ("fli", no dot) when one is given. Empty when the folder is
// absent.
std::vector<std::filesystem::path> MediaFiles(const std::string& folder, const std::string& extension = "");
// The skip message for an absent or empty MediaDir()/folder.
std::string NoMediaMessage(const std::string& folder);

}  // namespace test_files
