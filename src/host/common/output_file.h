// SPDX-License-Identifier: GPL-3.0-or-later
// The user's files as the programs read and write them: inputs opened
// without ever blocking and only when they are regular files, whole-file
// outputs that appear whole under their name or not at all. Not in the page:
// its file system has no linkat.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace host {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// A regular file open for reading.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  // False with a message naming the file when it cannot be opened or is not
  // a regular file: a FIFO or a device is refused before it could block.
  bool Open(const std::string& path, std::string& error);
  // Reads count bytes from where the last read ended; false with a message
  // when the file holds fewer.
  bool Read(uint8_t* data, size_t count, std::string& error);

  int Fd() const { return fd_; }
  uint64_t Size() const { return size_; }
  const FileId& Id() const { return id_; }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  FileId id_;
  std::string path_;
};

// The file at path, following links; false when there is none.
bool FindFile(const std::string& path, FileId& id, bool& regular, bool& folder);

// A file written whole or not at all. Where the file system allows, it is an
// unnamed file in the target's folder that only Commit gives a name, so that
// even SIGKILL leaves nothing behind; else a hidden temporary file of a fixed
// length of name (".tessaloc-XXXXXXXXXXXX.part") created beside the target
// without following a link or opening what is there, removed on every
// failure and by RemoveTemporaryOutputs. The final name is never followed:
// a link there is replaced (or refused), never written through.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // discards what Commit did not name

  bool Create(const std::string& path, std::string& error);
  bool Write(const uint8_t* data, size_t count, std::string& error);
  // Open for reading too: what was written can be checked before Commit.
  int Fd() const { return fd_; }
  // Names the file. replace: a file already there is replaced in one step;
  // else Commit fails with "exists, not replaced" and leaves that file alone.
  // sync: the data reaches the disk before the name does (not for files
  // written by the thousand, like a capture's frames).
  bool Commit(bool replace, std::string& error, bool sync = true);
  void Discard();
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  bool unnamed_ = false;
  int slot_ = -1;  // in the registry of named temporary files
  std::string path_;
  std::string tempPath_;  // of the named temporary file
};

// path becomes another name of the file at from (a hard link, else a copy),
// in one step, replacing what path held; false with a message naming path.
bool LinkOutput(const std::string& from, const std::string& path, std::string& error);

// Test hook: false makes Create use a named temporary file even where the
// file system could give an unnamed one; seed, when not 0, fixes the
// sequence of temporary names (TemporaryName gives them).
void SetTemporaryOutputs(bool unnamed, uint64_t seed);
// The n-th name (from 0) the sequence seeded with seed gives in folder.
std::string TemporaryName(const std::string& folder, uint64_t seed, unsigned n);

// Removes every named temporary file in flight. Async-signal-safe: for a
// signal handler that is about to end the program.
void RemoveTemporaryOutputs();
// Handlers for SIGINT, SIGTERM and SIGHUP that remove the temporary files
// and end the program by the signal, for the tools that have no handlers of
// their own.
void RemoveTemporaryOutputsOnSignals();

}  // namespace host
