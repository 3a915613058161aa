// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "host/common/output_file.h"
#include "host/common/printable_name.h"
#include "host/common/version.h"
#include "platform/machine.h"

namespace {

// Generates the demo show's two files, or the program's icon, as the command line asks. main calls
// Run, which parses the arguments, answers help and version itself and otherwise hands over to
// MakeIcon or MakeShow. MakeShow settles the target names, builds and checks all data in memory,
// and only then writes, so a refusal or a failed check leaves existing show files as they were.
// The exit status is 0 for success, 2 for a wrong command line and 1 for a failure after that.
constexpr uint32_t MaxBlobBytes = 510000;

// The caller picks the stream: stdout when help was asked for, stderr after a mistake.
void Usage(FILE* out) {
  std::fprintf(out,
               "usage: tessaloc-makedemo [--overwrite] DIR\n"
               "       tessaloc-makedemo --icon SIZE FILE.png\n"
               "       tessaloc-makedemo -h | --help | -V | --version\n"
               "Generates the default show into DIR (created if needed):\n"
               "  DIR/VELTRA.DAT  the 19 pictures and animations of the built-in script\n"
               "  DIR/MURANE.MOD  the music\n"
               "An existing VELTRA.DAT or MURANE.MOD (in any case) is kept and nothing is\n"
               "written, unless --overwrite: then each file is replaced in one step.\n"
               "--icon writes the program's icon, SIZE x SIZE pixels (16 to 1024).\n");
}

// The show's files under their DOS names; a file the show would open in
// their place (the same name in another case) counts as there.
constexpr const char* ShowFiles[] = {"VELTRA.DAT", "MURANE.MOD"};

// Whole under its name or not at all; a link there is replaced, never
// written through.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, bool replace) {
  host::OutputFile out;
  std::string error;
  // The chain stops at the first step that fails, with that step's message in error. replace
  // matters only at Commit, so a file that turned up after ChooseNames looked is still judged
  // here.
  if (out.Create(path, error) && out.Write(bytes.data(), bytes.size(), error) && out.Commit(replace, error))
    return true;
  std::fprintf(stderr, "tessaloc-makedemo: %s\n", host::PrintableName(error).c_str());
  return false;
}

// The name in dir each show file goes to: the one the show would open if
// there is one (replaced only with overwrite), else its DOS name. False with
// a message when a file is there and overwrite is not given.
bool ChooseNames(const std::filesystem::path& dir, bool overwrite, std::vector<std::string>& names) {
  // The names come out in the order of ShowFiles, and MakeShow relies on it: names[0] is the pack,
  // names[1] the music.
  for (const char* file : ShowFiles) {
    std::string found;
    int error = 0;
    if (!machine::FindDosName(dir.string(), file, found, error)) {
      // Not found with error 0 means the name is free; any other value is an errno from looking.
      if (error != 0) {
        std::fprintf(stderr, "tessaloc-makedemo: cannot read %s: %s\n", host::PrintableName(dir.string()).c_str(), std::strerror(error));
        return false;
      }
      found = file;
    } else if (!overwrite) {
      std::fprintf(stderr, "tessaloc-makedemo: %s exists: not replaced (--overwrite replaces it)\n",
                   host::PrintableName((dir / found).string()).c_str());
      return false;
    }
    names.push_back((dir / found).string());
  }
  return true;
}

constexpr host::ArgumentOption DemoOptions[] = {{"--icon", nullptr, true}, {"--overwrite", nullptr, false}};
// An index into DemoOptions: reordering that table means changing this too.
constexpr size_t OptionIcon = 0;

struct DemoArgs {
  bool help = false, version = false, icon = false, overwrite = false;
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
        if (argument.option == OptionIcon) {
          args.icon = true;
          args.iconSize = argument.value;
        } else {
          // With two options in the table, whatever is not --icon is --overwrite. A third option
          // needs a branch of its own.
          args.overwrite = true;
        }
        break;
    }
  }
  return true;
}

int MakeIcon(const DemoArgs& args) {
  const char* text = args.iconSize.c_str();
  char* end = nullptr;
  const unsigned long size = std::strtoul(text, &end, 10);
  // end == text catches a SIZE without digits, *end catches trailing text such as the px of 64px.
  // A number too large for strtoul comes back as its maximum, and -5 wraps to a huge value; both
  // fall to the upper limit.
  if (args.plain.size() != 1 || end == text || *end != '\0' || size < 16 || size > 1024 || args.plain[0].empty()) {
    std::fprintf(stderr, "tessaloc-makedemo: --icon needs SIZE (16 to 1024) and FILE.png\n");
    Usage(stderr);
    return 2;
  }
  std::string error;
  if (!demo::WriteIcon(static_cast<uint32_t>(size), args.plain[0], error)) {
    std::fprintf(stderr, "tessaloc-makedemo: %s\n", host::PrintableName(error).c_str());
    return 1;
  }
  return 0;
}

int MakeShow(const std::filesystem::path& dir, bool overwrite) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // An existing directory is no error for create_directories. The second test covers a path that
  // is there but is something else.
  if (ec || !std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "tessaloc-makedemo: cannot create directory %s: %s\n", host::PrintableName(dir.string()).c_str(),
                 ec ? ec.message().c_str() : "not a directory");
    return 1;
  }
  // Looked at before anything is made: a refusal changes nothing.
  std::vector<std::string> names;
  if (!ChooseNames(dir, overwrite, names)) return 1;
  auto blobs = demo::MakeAllBlobs();
  // All blobs are checked before the first byte is written, so one that is too large costs no
  // existing file.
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
  // The two files are committed one by one: if the music fails, the new pack stays.
  if (!WriteFile(names[0], WritePack(blobs), overwrite)) return 1;
  if (!WriteFile(names[1], module, overwrite)) return 1;
  return 0;
}

int Run(int argc, char** argv) {
  DemoArgs args;
  std::string error;
  if (!ReadCommandLine(argc, argv, args, error)) {
    std::fprintf(stderr, "tessaloc-makedemo: %s\n", host::PrintableName(error).c_str());
    Usage(stderr);
    return 2;
  }
  // Help and version are answered before the operands are counted, so they work with or without
  // DIR. Help wins when both are given.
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
  return MakeShow(args.plain[0], args.overwrite);
}

}  // namespace

int main(int argc, char** argv) {
  // Installed before Run, so that it is in force when the first output file is created.
  host::RemoveTemporaryOutputsOnSignals();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tessaloc-makedemo: out of memory\n");
    return 1;
  }
}
