// tessaloc-makedemo DIR: writes the default show, VELTRA.DAT and MURANE.MOD.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "authoring/pack_writer.h"
#include "demo_content.h"
#include "host/common/arguments.h"
#include "host/common/version.h"

namespace {

constexpr uint32_t MaxBlobBytes = 510000;

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: tessaloc-makedemo DIR\n"
               "       tessaloc-makedemo --icon SIZE FILE.png\n"
               "       tessaloc-makedemo -h | --help | -V | --version\n"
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
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "tessaloc-makedemo: cannot write %s\n", path.string().c_str());
  return ok;
}

constexpr host::ArgumentOption DemoOptions[] = {{"--icon", nullptr, true}};

struct DemoArgs {
  bool help = false, version = false, icon = false;
  std::string iconSize;
  std::vector<std::string> plain;  // DIR, or --icon's FILE.png
};

// False with error on a usage error.
bool ReadCommandLine(int argc, char** argv, DemoArgs& args, std::string& error) {
  const std::vector<std::string> given(argv + 1, argv + argc);
  host::ArgumentReader reader(given, DemoOptions);
  while (!reader.AtEnd()) {
    host::Argument argument;
    if (!reader.Next(argument, error)) return false;
    switch (argument.kind) {
      case host::ArgumentKindHelp: args.help = true; break;
      case host::ArgumentKindVersion: args.version = true; break;
      case host::ArgumentKindPlain: args.plain.push_back(argument.value); break;
      case host::ArgumentKindOption:
        args.icon = true;
        args.iconSize = argument.value;
        break;
    }
  }
  return true;
}

int MakeIcon(const DemoArgs& args) {
  const char* text = args.iconSize.c_str();
  char* end = nullptr;
  const unsigned long size = std::strtoul(text, &end, 10);
  if (args.plain.size() != 1 || end == text || *end != '\0' || size < 16 || size > 1024 || args.plain[0].empty()) {
    std::fprintf(stderr, "tessaloc-makedemo: --icon needs SIZE (16 to 1024) and FILE.png\n");
    Usage(stderr);
    return 2;
  }
  std::string error;
  if (!demo::WriteIcon(static_cast<uint32_t>(size), args.plain[0], error)) {
    std::fprintf(stderr, "tessaloc-makedemo: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int MakeShow(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "tessaloc-makedemo: cannot create directory %s: %s\n", dir.string().c_str(),
                 ec ? ec.message().c_str() : "not a directory");
    return 1;
  }
  auto blobs = demo::MakeAllBlobs();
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

int Run(int argc, char** argv) {
  DemoArgs args;
  std::string error;
  if (!ReadCommandLine(argc, argv, args, error)) {
    std::fprintf(stderr, "tessaloc-makedemo: %s\n", error.c_str());
    Usage(stderr);
    return 2;
  }
  if (args.help) {
    Usage(stdout);
    return 0;
  }
  if (args.version) {
    host::PrintVersion("tessaloc-makedemo");
    return 0;
  }
  if (args.icon) return MakeIcon(args);
  if (args.plain.size() != 1 || args.plain[0].empty()) {
    Usage(stderr);
    return 2;
  }
  return MakeShow(args.plain[0]);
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
