#include "host/capture/output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/machine.h"

namespace host {

namespace {

// One output the command line names.
struct Output {
  const char* option;
  std::string path;
  bool folder = false;   // --png
  bool anyKind = false;  // a log may go to a pipe or a device
};

// The output can be written where it is asked for, without making any
// folder but a missing --png folder itself.
bool CheckOutput(const Output& output, std::string& error) {
  const std::string name = std::string(output.option) + " " + output.path;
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
  const std::string parent = std::filesystem::path(output.path).parent_path().string();
  if (stat(parent.c_str(), &info) != 0) {
    error = name + ": the folder " + parent + " does not exist";
  } else if (!S_ISDIR(info.st_mode)) {
    error = name + ": " + parent + " is not a folder";
  } else if (access(parent.c_str(), W_OK | X_OK) != 0) {
    error = name + ": cannot write in the folder " + parent + ": " + std::strerror(errno);
  }
  return error.empty();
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
  std::error_code ec;
  id.resolved = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) id.resolved = path;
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
  return a.resolved == b.resolved;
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

bool CheckOutputs(const CaptureOptions& options, std::string& error) {
  std::vector<Output> outputs;
  if (!options.logPath.empty()) outputs.push_back({"--log", options.logPath, false, true});
  if (!options.pngDirectory.empty()) outputs.push_back({"--png", options.pngDirectory, true, false});
  if (!options.wavPath.empty()) outputs.push_back({"--wav", options.wavPath});
  if (!options.sheetPath.empty()) outputs.push_back({"--sheet", options.sheetPath});
  if (!options.videoPath.empty()) outputs.push_back({"--video", options.videoPath});
  std::vector<Identity> seen;
  // The show's own files, as its DOS finds them: any case.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(options.directory.empty() ? "." : options.directory, ec)) {
    const std::string file = entry.path().filename().string();
    if (machine::SameDosName(file, "VELTRA.DAT") || machine::SameDosName(file, "MURANE.MOD"))
      seen.push_back(IdentityOf("the show's " + file, entry.path().string()));
  }
  for (const Output& output : outputs) {
    if (!CheckOutput(output, error)) return false;
    const Identity id = IdentityOf(output.option, output.path);
    for (const Identity& other : seen) {
      if (!SameFile(id, other)) continue;
      error = other.name[0] == '-' ? other.name + " and " + output.option + " name the same file, " + output.path
                                   : std::string(output.option) + " " + output.path + " is " + other.name;
      return false;
    }
    seen.push_back(id);
  }
  return true;
}

}  // namespace host
