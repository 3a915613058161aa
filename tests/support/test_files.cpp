// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace test_files {

namespace fs = std::filesystem;

// Supports tests by reading files whole, describing byte differences, and listing folders and
// media. FolderContents reads plain files through ReadFile. MediaFiles and NoMediaMessage both
// start from MediaDir, which reads the environment again on each call, so the skip message names
// the same folder that was searched as long as the variable is unchanged.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

::testing::AssertionResult SameBytes(const uint8_t* actual, size_t actualSize, const uint8_t* expected,
                                     size_t expectedSize, const std::string& what, size_t rowWidth) {
  const size_t common = std::min(actualSize, expectedSize);
  size_t at = 0;
  while (at < common && actual[at] == expected[at]) ++at;
  // An equal common prefix is not enough: 3 bytes against 5 that start the same still fail,
  // through the size message below.
  if (at == common && actualSize == expectedSize) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << what << ": ";
  if (at < common) {
    failure << "first difference at byte " << at;
    // With rowWidth 320, byte 325 is reported as row 1, column 5; zero means no rows and must not
    // reach the division.
    if (rowWidth != 0) failure << " (row " << at / rowWidth << ", column " << at % rowWidth << ")";
    failure << ": got " << int{actual[at]} << ", expected " << int{expected[at]} << "; ";
  } else {
    failure << "equal over the first " << common << " bytes; ";
  }
  if (actualSize == expectedSize) failure << "both " << actualSize << " bytes";
  else failure << "sizes differ: got " << actualSize << " bytes, expected " << expectedSize;
  return failure;
}

fs::path MediaDir() {
  const char* set = std::getenv("TESSALOC_MEDIA_DIR");
  const fs::path dir = set != nullptr && *set != '\0' ? fs::path(set) : fs::path(TESSALOC_MEDIA_DEFAULT);
  std::error_code error;
  const fs::path absolute = fs::absolute(dir, error);
  return (error ? dir : absolute).lexically_normal();
}

std::vector<fs::path> MediaFiles(const std::string& folder, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code error;
  // The error_code overloads turn an absent folder into an empty list instead of an exception.
  for (fs::directory_iterator it(MediaDir() / folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error) && (extension.empty() || it->path().extension() == "." + extension))
      files.push_back(it->path());
  // Directory iteration has no specified order, so sorting keeps test runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::string NoMediaMessage(const std::string& folder) {
  return "no real-world media: " + (MediaDir() / folder).string() + " is absent or empty (set TESSALOC_MEDIA_DIR)";
}

std::map<std::string, std::string> FolderContents(const std::filesystem::path& dir) {
  std::map<std::string, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Links must be tested first, because is_fifo and is_directory follow a link and would
    // describe its target.
    if (entry.is_symlink()) {
      names[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_fifo()) {
      names[name] = "fifo";
    } else if (entry.is_directory()) {
      names[name] = "folder";
    } else {
      const std::vector<uint8_t> bytes = ReadFile(entry.path());
      names[name] = std::string(bytes.begin(), bytes.end());
    }
  }
  return names;
}

}  // namespace test_files
