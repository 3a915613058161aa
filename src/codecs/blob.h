// SPDX-License-Identifier: GPL-3.0-or-later
// The primitives every IFF decoder rests on: the bounded view of a blob, the
// byte-wise tag search and one ByteRun1 step.
#pragma once

#include <cstdint>

// A blob being decoded. Every read is checked against its length.
struct Blob {
  const uint8_t* data = nullptr;
  uint32_t length = 0;

  bool Has(uint32_t pos, uint32_t count) const {
    return pos <= length && count <= length - pos;
  }
  uint8_t Byte(uint32_t pos) const { return pos < length ? data[pos] : 0; }
  uint16_t Be16(uint32_t pos) const;
  uint32_t Be32(uint32_t pos) const;
  uint16_t Le16(uint32_t pos) const;
  uint32_t Le32(uint32_t pos) const;
};

// The blob now in BlobBuffer.
Blob CurrentBlob();

// A read position in a blob. The checked reads stop at the blob's end and
// say so. The unchecked ones (…Unchecked) are for a run of reads whose room
// was made sure of once before it, by Has or Runs, at a place the code
// shows; they never look at the end themselves.
struct BlobCursor {
  const uint8_t* begin;  // the blob's first byte
  const uint8_t* at;     // the next byte, never past end
  const uint8_t* end;

  // At pos, or at the blob's end when pos lies past it.
  BlobCursor(const Blob& blob, uint32_t pos)
      : begin(blob.data), at(blob.data + (pos < blob.length ? pos : blob.length)), end(blob.data + blob.length) {}

  uint32_t Pos() const { return static_cast<uint32_t>(at - begin); }
  uint32_t Left() const { return static_cast<uint32_t>(end - at); }
  bool Has(uint32_t count) const { return count <= Left(); }
  // How many of the next steps, up to most, lie inside the blob when each
  // reads and moves on by at most reach bytes: the one check for a run of
  // unchecked steps.
  uint32_t Runs(uint32_t reach, uint32_t most) const {
    const uint32_t runs = Left() / reach;
    return runs < most ? runs : most;
  }

  // Checked: false, with the cursor where it was, past the blob's end.
  bool Byte(uint8_t& value) {
    if (at == end) return false;
    value = *at++;
    return true;
  }
  bool Skip(uint32_t count) {
    if (!Has(count)) return false;
    at += count;
    return true;
  }

  // Unchecked.
  uint8_t ByteUnchecked() { return *at++; }
  uint8_t PeekUnchecked(uint32_t k) const { return at[k]; }
  uint16_t PeekLe16Unchecked() const { return static_cast<uint16_t>(at[0] | at[1] << 8); }
  void SkipUnchecked(uint32_t count) { at += count; }
};

constexpr uint32_t TagNotFound = 0xFFFFFFFFu;

// Lowest position p >= from at which the four bytes equal tag, trying every
// byte position; TagNotFound when the blob holds none (the search stops at
// the blob's end).
uint32_t FindTag(const Blob& blob, uint32_t from, const char* tag);

// Names bad data of the blob now in BlobBuffer in a diagnostic, with the pack
// record it came from and its kind ("picture", "ANIM", "FLI"). The show
// plays on.
void ReportBlobFault(const char* kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One expanded ByteRun1 control byte.
struct ByteRun {
  uint32_t count = 0;               // bytes it produces
  bool repeat = false;              // true: value count times; false: literal
  uint8_t value = 0;
  const uint8_t* literal = nullptr; // count bytes inside the blob
};

// Reads the control byte at source and its data, advances source past them.
// 0x00-0x7F: the next c + 1 bytes; 0x80-0xFF: the next byte 257 - c times
// (0x80 is a run of 129). False, with source unchanged, when the control byte
// or its data lie past the blob's end.
bool UnpackRun(const Blob& blob, uint32_t& source, ByteRun& run);
