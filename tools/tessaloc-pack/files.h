// The user's files as tessaloc-pack reads and writes them: inputs opened
// without ever blocking and only when they are regular files, outputs that
// appear whole under their name or not at all.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace packtool {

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
// even SIGKILL leaves nothing behind; else a hidden temporary file beside the
// target, removed on every failure and on SIGINT, SIGTERM and SIGHUP.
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
  // else Commit fails and leaves that file alone.
  bool Commit(bool replace, std::string& error);
  void Discard();

 private:
  int fd_ = -1;
  bool unnamed_ = false;
  std::string path_;
  std::string tempPath_;  // of the named temporary file
};

}  // namespace packtool
