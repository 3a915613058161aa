// Reading a data pack the way the show reads it: records, the kind of each
// blob from its own bytes, and the built-in script entry that consumes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packtool {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t MaxBlobLength = 510000;  // the show's blob buffer

struct PackRecord {
  uint32_t index = 0;
  uint64_t offset = 0;      // of the 4 length bytes in the file
  uint32_t blobLength = 0;  // as stated
  uint64_t present = 0;     // blob bytes the file holds (less than blobLength when cut)
  bool lengthCut = false;   // the file ends inside the 4 length bytes
};

struct PackLayout {
  std::vector<PackRecord> records;  // every record start the file holds
  uint64_t fileSize = 0;
};

// Walks the records from byte 0 to the end of the file; a cut record, or one
// longer than the show's blob buffer, is the last one listed.
PackLayout ReadLayout(const Bytes& pack);

enum BlobKind : uint8_t {
  BlobKindEmpty,
  BlobKindUnknown,
  BlobKindPbm,
  BlobKindIlbm,
  BlobKindAnim,
  BlobKindFli,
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
// "IFF PBM picture 320x200x8", "IFF ANIM 320x200x4, 24 frames of 32000 bytes", ...
std::string DescribeKind(const BlobInfo& info);
// "picture", "anim", "fli", "blob": the extract file names use these.
const char* KindFileStem(const BlobInfo& info);
const char* KindFileExtension(const BlobInfo& info);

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
std::vector<std::string> VerifyPack(const Bytes& pack, const std::string& name);

}  // namespace packtool
