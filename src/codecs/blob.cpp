// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/blob.h"

#include <cstdarg>
#include <cstdio>

#include <cstring>

#include "pack/data_pack.h"
#include "platform/platform.h"

uint16_t Blob::Be16(uint32_t pos) const {
  // A value only partly inside the blob reads as 0, so a caller that must tell that from a stored
  // 0 asks Has first.
  if (!Has(pos, 2)) return 0;
  return static_cast<uint16_t>(data[pos] << 8 | data[pos + 1]);
}

uint32_t Blob::Be32(uint32_t pos) const {
  if (!Has(pos, 4)) return 0;
  // Widened before the shift: a promoted byte of 0x80 or more shifted by 24 would not fit a signed
  // int.
  return uint32_t{data[pos]} << 24 | uint32_t{data[pos + 1]} << 16 | uint32_t{data[pos + 2]} << 8 |
         data[pos + 3];
}

uint16_t Blob::Le16(uint32_t pos) const {
  if (!Has(pos, 2)) return 0;
  return static_cast<uint16_t>(data[pos] | data[pos + 1] << 8);
}

uint32_t Blob::Le32(uint32_t pos) const {
  if (!Has(pos, 4)) return 0;
  return data[pos] | uint32_t{data[pos + 1]} << 8 | uint32_t{data[pos + 2]} << 16 |
         uint32_t{data[pos + 3]} << 24;
}

Blob CurrentBlob() {
  // Capped at the buffer's size, since Has trusts length; without a buffer it becomes 0 and the
  // null data is never read.
  uint32_t length = blobLength <= BlobBufferSize ? blobLength : BlobBufferSize;
  return Blob{BlobBuffer, BlobBuffer ? length : 0};
}

void ReportBlobFault(const char* kind, const char* format, ...) {
  char text[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The blob in the BlobBuffer is the last record read.
  if (packRecordsRead > 0)
    ReportDiagnostic(machine::Severity::Warning, "codecs", "%s record %u (%s): %s", DataPackName,
                     unsigned{packRecordsRead - 1}, kind, text);
  else
    ReportDiagnostic(machine::Severity::Warning, "codecs", "%s: %s", kind, text);
}

uint32_t FindTag(const Blob& blob, uint32_t from, const char* tag) {
  // The length is tested first because length - 4 would wrap on a shorter blob.
  if (blob.length < 4 || from > blob.length - 4) return TagNotFound;
  // Still every byte position in order: memchr finds the next candidate
  // first byte, the rest is compared there.
  const uint8_t first = static_cast<uint8_t>(tag[0]);
  // Last start with room for four bytes, which keeps the memcmp below inside the blob.
  const uint8_t* const last = blob.data + (blob.length - 4);
  const uint8_t* p = blob.data + from;
  while (p <= last) {
    p = static_cast<const uint8_t*>(std::memchr(p, first, static_cast<size_t>(last - p) + 1));
    if (p == nullptr) break;
    if (std::memcmp(p + 1, tag + 1, 3) == 0) return static_cast<uint32_t>(p - blob.data);
    ++p;
  }
  return TagNotFound;
}

bool UnpackRun(const Blob& blob, uint32_t& source, ByteRun& run) {
  if (!blob.Has(source, 1)) return false;
  uint8_t c = blob.data[source];
  if (c < 0x80) {
    uint32_t n = uint32_t{c} + 1;
    // Checked before run or source changes: 0x02 needs three bytes behind it and moves source by
    // 4.
    if (!blob.Has(source + 1, n)) return false;
    run.count = n;
    run.repeat = false;
    // Points into the blob without copying; value may be left from an earlier run, so repeat is
    // tested first.
    run.literal = blob.data + source + 1;
    source += n + 1;
  } else {
    if (!blob.Has(source + 1, 1)) return false;
    // 0xFE gives 257 - 254 = 3 copies.
    run.count = 257u - c;
    run.repeat = true;
    run.value = blob.data[source + 1];
    run.literal = nullptr;
    source += 2;
  }
  return true;
}
