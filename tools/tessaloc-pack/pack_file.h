// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a data pack the way the show reads it: records, the kind of each
// blob from its own bytes, and the built-in script entry that consumes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packtool {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t MaxBlobLength = 510000;  // the show's blob buffer
// Records a walk looks at before it stops: far past the 19 any show reads, so
// that a huge file (or a run of empty records) is not read to its end.
constexpr uint32_t MaxRecordsWalked = 100;

struct PackRecord {
  uint32_t index = 0;
  uint64_t offset = 0;      // of the 4 length bytes in the file
  uint32_t blobLength = 0;  // as stated
  uint64_t present = 0;     // blob bytes the file holds (less than blobLength when cut)
  bool lengthCut = false;   // the file ends inside the 4 length bytes
  bool loaded = false;      // the present bytes were read (never more than the blob buffer holds)

  bool Cut() const { return lengthCut || present < blobLength; }
  bool TooLong() const { return !lengthCut && blobLength > MaxBlobLength; }
};

// A pack file walked record by record from byte 0, as the show walks it: a
// cut record, or one longer than the blob buffer, is the last one given. Only
// the record being looked at is in memory, whatever the file's size.
class PackReader {
 public:
  PackReader(int fd, uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}

  // The next record; with blob, its present bytes too when it is within the
  // blob buffer (record.loaded). False at the end of the walk, and on a read
  // error (ReadError() then says what failed).
  bool Next(PackRecord& record, Bytes* blob);
  // Up to count bytes from the file's start, for recognising what it is.
  Bytes Head(uint32_t count);

  uint64_t FileSize() const { return fileSize_; }
  const std::string& ReadError() const { return readError_; }

 private:
  bool ReadAt(uint64_t offset, uint8_t* data, size_t count);

  int fd_;
  uint64_t fileSize_;
  uint64_t at_ = 0;
  uint32_t index_ = 0;
  bool ended_ = false;
  std::string readError_;
};

enum BlobKind : uint8_t {
  BlobKindEmpty,
  BlobKindUnknown,
  BlobKindPbm,
  BlobKindIlbm,
  BlobKindAnim,
  BlobKindFli,
  BlobKindFlc,  // the later, wider FLI format: the show does not play it
};

struct BlobInfo {
  BlobKind kind = BlobKindUnknown;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t planes = 0;
  bool header = false;       // BMHD (pictures) or first frame header (ANIM) within the blob
  uint32_t frames = 0;       // ANIM: DLTA tags - 1 (0 when fewer than two); FLI: header frames
  uint32_t dltaTags = 0;
  uint32_t frameSize = 0;    // ANIM
  uint16_t speed = 0;        // FLI
  char formType[5] = {};     // FORM type of an unknown IFF form
};

BlobInfo ReadBlobInfo(const uint8_t* data, uint32_t length);
// "IFF PBM picture 320x200x8", "IFF ANIM 320x200x4, 24 frames of 32,000 bytes", ...
std::string DescribeKind(const BlobInfo& info);
// "picture", "anim", "fli", "blob": the extract file names use these.
const char* KindFileStem(const BlobInfo& info);
const char* KindFileExtension(const BlobInfo& info);

// "a PNG file", "an ELF program", ... from a file's first bytes (1,084 are
// enough); "" when none of the formats a pack gets mistaken for.
std::string RecogniseFile(const Bytes& head);

enum Expect : uint8_t {
  ExpectPicture320,
  ExpectPicture640,
  ExpectAnim,
  ExpectFli,
  ExpectPictureOrAnim,  // modes 5-7: shown by the blob's own form type
};

// A built-in script entry that consumes a record.
struct Consumer {
  uint32_t entry = 0;
  uint8_t control = 0;
  uint16_t durationMs = 0;
  uint16_t rate = 0;
  Expect expect = ExpectPicture320;
};

// The consumers of the built-in script's records, in record order.
std::vector<Consumer> ScriptConsumers();
// "ANIM at 17 fps, 3938 ms, holds its last frame"
std::string DescribeEntry(const Consumer& consumer);

// One line per problem, each naming the record and the field; empty when the
// show plays the pack as its built-in script expects. name prefixes every line.
std::vector<std::string> VerifyPack(PackReader& reader, const std::string& name);

// "1,234,567": counts people read.
std::string Thousands(uint64_t n);
// "1 byte", "2 bytes", "64,000 bytes".
std::string Counted(uint64_t n, const char* one, const char* many);

}  // namespace packtool
