// tessaloc-makedemo DIR: writes the default show, VELTRA.DAT and MURANE.MOD.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "authoring/pack_writer.h"
#include "demo_content.h"
#include "host/common/version.h"

namespace {

// Upper bound for one blob, inclusive: Run accepts 510000 bytes and refuses 510001.
constexpr uint32_t MaxBlobBytes = 510000;

// The stream is the caller's choice: stdout when help was asked for, stderr when the arguments
// were wrong.
void Usage(FILE* out) {
  std::fprintf(out,
               "usage: tessaloc-makedemo DIR\n"
               "       tessaloc-makedemo --icon SIZE FILE.png\n"
               "       tessaloc-makedemo --help | --version\n"
               "Generates the default show into DIR (created if needed):\n"
               "  DIR/VELTRA.DAT  the 19 pictures and animations of the built-in script\n"
               "  DIR/MURANE.MOD  the music\n"
               "--icon writes the program's icon, SIZE x SIZE pixels (16 to 1024).\n");
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "tessaloc-makedemo: cannot create %s: %s\n", path.string().c_str(), std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first in the expression so that it runs even after a short fwrite. Its result
  // counts as well, because stdio may hold the last bytes back and meet a full disk only while
  // closing.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "tessaloc-makedemo: cannot write %s\n", path.string().c_str());
  return ok;
}

// Returns the exit status: 0 for success, 1 when the work itself fails, 2 for arguments it cannot
// use.
int Run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    host::PrintVersion("tessaloc-makedemo");
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--icon") == 0) {
    char* end = nullptr;
    const unsigned long size = argc == 4 ? std::strtoul(argv[2], &end, 10) : 0;
    // The argc test comes first because end is still null unless strtoul ran. "64" leaves end on
    // the terminator and passes; "64x" leaves it on the x, and an empty SIZE leaves it at the
    // start, so both are refused.
    if (argc != 4 || end == argv[2] || *end != '\0' || size < 16 || size > 1024 || argv[3][0] == '\0') {
      std::fprintf(stderr, "tessaloc-makedemo: --icon needs SIZE (16 to 1024) and FILE.png\n");
      Usage(stderr);
      return 2;
    }
    std::string error;
    if (!demo::WriteIcon(static_cast<uint32_t>(size), argv[3], error)) {
      std::fprintf(stderr, "tessaloc-makedemo: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  // A leading '-' is refused, so a mistyped option does not become a directory of that name.
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    Usage(stderr);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "tessaloc-makedemo: cannot create directory %s: %s\n", dir.string().c_str(),
                 ec ? ec.message().c_str() : "not a directory");
    return 1;
  }
  auto blobs = demo::MakeAllBlobs();
  // Blobs and module are all built and checked before the first WriteFile, so content that breaks
  // a limit leaves files from an earlier run untouched.
  for (size_t i = 0; i < blobs.size(); ++i) {
    if (blobs[i].empty() || blobs[i].size() > MaxBlobBytes) {
      std::fprintf(stderr, "tessaloc-makedemo: blob %zu of VELTRA.DAT is %zu bytes (must be 1 to %u)\n", i,
                   blobs[i].size(), MaxBlobBytes);
      return 1;
    }
  }
  auto module = demo::MakeModule();
  if (module.empty()) {
    std::fprintf(stderr, "tessaloc-makedemo: the song does not fit the MOD format\n");
    return 1;
  }
  if (!WriteFile(dir / "VELTRA.DAT", WritePack(blobs))) return 1;
  if (!WriteFile(dir / "MURANE.MOD", module)) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tessaloc-makedemo: out of memory\n");
    return 1;
  }
}
