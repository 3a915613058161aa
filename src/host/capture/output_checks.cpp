// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/capture/output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/common/printable_name.h"
#include "host/common/streamed_file.h"
#include "platform/machine.h"

namespace host {

namespace {

// One output the command line names.
struct Output {
  const char* option;
  std::string path;
  bool folder = false;   // --png
  bool anyKind = false;  // a log may go to a pipe or a device
  bool inPlace = false;  // written where it is named (the log, the WAV)
};

// The output can be written where it is asked for, without making any
// folder but a missing --png folder itself.
bool CheckOutput(const Output& output, std::string& error) {
  const std::string name = std::string(output.option) + " " + PrintableName(output.path);
  struct stat info;
  if (stat(output.path.c_str(), &info) == 0) {
    if (output.folder) {
      if (!S_ISDIR(info.st_mode)) error = name + ": not a folder";
      else if (access(output.path.c_str(), W_OK | X_OK) != 0) error = name + ": cannot write in it: " + std::strerror(errno);
      return error.empty();
    }
    if (S_ISDIR(info.st_mode)) error = name + ": is a folder, not a file";
    else if (!S_ISREG(info.st_mode) && !output.anyKind) error = name + ": not a regular file";
    else if (access(output.path.c_str(), W_OK) != 0) error = name + ": cannot be written: " + std::strerror(errno);
    return error.empty();
  }
  if (errno != ENOENT) {
    error = name + ": " + std::strerror(errno);
    return false;
  }
  const std::string parent = PrintableName(std::filesystem::path(output.path).parent_path().string());
  if (stat(std::filesystem::path(output.path).parent_path().c_str(), &info) != 0) {
    error = name + ": the folder " + parent + " does not exist";
  } else if (!S_ISDIR(info.st_mode)) {
    error = name + ": " + parent + " is not a folder";
  } else if (access(std::filesystem::path(output.path).parent_path().c_str(), W_OK | X_OK) != 0) {
    error = name + ": cannot write in the folder " + parent + ": " + std::strerror(errno);
  }
  return error.empty();
}

// Where path leads through its links, absolute (a dangling link leads to
// the name it holds).
std::filesystem::path FollowLinks(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  for (int links = 0; links < 40; ++links) {
    const std::filesystem::path name = p.filename();
    if (name.empty() || name == "." || name == "..") break;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(p.parent_path(), ec);
    if (!ec) p = folder / name;
    struct stat info;
    if (lstat(p.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return p;
    const std::filesystem::path target = std::filesystem::read_symlink(p, ec);
    if (ec) return p;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  const std::filesystem::path whole = std::filesystem::weakly_canonical(p, ec);
  return ec ? p : whole;
}

// Where a path leads: its resolved name and, when it exists, its device and
// inode (hard links and bind mounts have other names).
struct Identity {
  std::string name;
  std::string resolved;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

Identity IdentityOf(const std::string& name, const std::string& path) {
  Identity id;
  id.name = name;
  id.resolved = FollowLinks(path).string();
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    id.exists = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
  }
  return id;
}

bool SameFile(const Identity& a, const Identity& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.exists == b.exists && a.resolved == b.resolved;
}

// Whether two folders are one, also when one does not exist yet.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat infoA, infoB;
  const bool hasA = stat(a.c_str(), &infoA) == 0, hasB = stat(b.c_str(), &infoB) == 0;
  if (hasA && hasB) return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
  if (hasA != hasB) return false;
  std::error_code ec;
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

bool IsShowName(const std::string& name) {
  return machine::SameDosName(name, "VELTRA.DAT") || machine::SameDosName(name, "MURANE.MOD");
}

// The log and the WAV are written in place: never through a link, but for
// the log's to a pipe or a device, and /dev/stdout and the like.
bool CheckNoLink(const Output& output, std::string& error) {
  struct stat info;
  if (!output.inPlace || lstat(output.path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
  const bool pipeOrDevice = stat(output.path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode));
  if (output.anyKind && (pipeOrDevice || NamesOwnDescriptor(output.path))) return true;
  error = std::string(output.option) + " " + PrintableName(output.path) +
          ": a symbolic link; " + (output.anyKind ? "only one to a pipe or a device is followed" : "an output is never written through one");
  return false;
}

}  // namespace

bool UsableFolder(const std::string& folder) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return access(folder.c_str(), X_OK) == 0;
}

std::vector<std::string> ShowFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
    if (IsShowName(entry.path().filename().string())) files.push_back(entry.path().string());
  }
  return files;
}

bool IsFrameName(const std::string& name) {
  constexpr size_t prefix = 6, suffix = 4;  // "frame-", ".png"
  if (name.size() < prefix + 6 + suffix || name.compare(0, prefix, "frame-") != 0 ||
      name.compare(name.size() - suffix, suffix, ".png") != 0) {
    return false;
  }
  for (size_t i = prefix; i < name.size() - suffix; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool CheckOutputs(const CaptureOptions& options, std::string& error) {
  std::vector<Output> outputs;
  if (!options.logPath.empty()) outputs.push_back({"--log", options.logPath, false, true, true});
  if (!options.pngDirectory.empty()) outputs.push_back({"--png", options.pngDirectory, true, false});
  if (!options.wavPath.empty()) outputs.push_back({"--wav", options.wavPath, false, false, true});
  if (!options.sheetPath.empty()) outputs.push_back({"--sheet", options.sheetPath});
  if (!options.videoPath.empty()) outputs.push_back({"--video", options.videoPath});
  const std::filesystem::path showFolder = options.directory.empty() ? "." : options.directory;
  std::vector<Identity> seen;
  // The show's own files, as its DOS finds them: any case.
  for (const std::string& file : ShowFiles(options.directory)) {
    seen.push_back(IdentityOf("the show's " + std::filesystem::path(file).filename().string(), file));
  }
  for (const Output& output : outputs) {
    if (!CheckOutput(output, error) || !CheckNoLink(output, error)) return false;
    const std::string name = std::string(output.option) + " " + PrintableName(output.path);
    const Identity id = IdentityOf(output.option, output.path);
    for (const Identity& other : seen) {
      if (!SameFile(id, other)) continue;
      error = other.name[0] == '-' ? other.name + " and " + output.option + " name the same file, " + PrintableName(output.path)
                                   : name + " is " + PrintableName(other.name);
      return false;
    }
    // Where it lands: the name given (a whole file replaces a link there) and
    // where its links lead.
    std::error_code ec;
    const std::filesystem::path given = std::filesystem::absolute(output.path, ec);
    const std::filesystem::path places[] = {given, FollowLinks(output.path)};
    for (const std::filesystem::path& place : places) {
      if (output.folder) break;
      const std::string file = place.filename().string();
      if (IsShowName(file) && SameFolder(place.parent_path(), showFolder)) {
        error = name + ": the show would read it as its own " + file + " (its DOS takes names in any case)";
        return false;
      }
      if (!options.pngDirectory.empty() && IsFrameName(file) &&
          SameFolder(place.parent_path(), FollowLinks(options.pngDirectory))) {
        error = name + ": a frame of --png " + PrintableName(options.pngDirectory) + " takes that name";
        return false;
      }
    }
    seen.push_back(id);
  }
  return true;
}

}  // namespace host
