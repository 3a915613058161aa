// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/anim_delta.h"

namespace {

constexpr uint8_t SameOp = 0x00;
constexpr uint8_t UniqFlag = 0x80;

// Reads an op list one byte at a time; a read past the blob's end sets failed.
// By position, not through a BlobCursor, which made bench_anim_delta's
// deltas about 6% slower.
struct OpReader {
  const Blob& blob;
  uint32_t pos;
  bool failed = false;

  uint8_t Next() {
    if (pos >= blob.length) {
      failed = true;
      return 0;
    }
    return blob.data[pos++];
  }
};

// How many of the n rows from row on lie on a frame of height rows.
inline uint32_t RowsWritten(uint32_t row, uint32_t n, uint32_t height) {
  if (row >= height) return 0;
  return n < height - row ? n : height - row;
}

// value into the column at rows row to row + n - 1, those on the frame.
inline void StoreRun(uint8_t* column, uint32_t row, uint32_t n, uint32_t height, uint32_t rowStep, uint8_t value) {
  const uint32_t rows = RowsWritten(row, n, height);
  if (rows == 0) return;
  uint8_t* out = column + row * rowStep;
  for (uint32_t k = 0; k < rows; ++k, out += rowStep) *out = value;
}

// values[k] into the column at row + k, for the rows on the frame.
inline void StoreValues(uint8_t* column, uint32_t row, uint32_t n, uint32_t height, uint32_t rowStep,
                        const uint8_t* values) {
  const uint32_t rows = RowsWritten(row, n, height);
  if (rows == 0) return;
  uint8_t* out = column + row * rowStep;
  for (uint32_t k = 0; k < rows; ++k, out += rowStep) *out = values[k];
}

// Applies one plane's op list; rows past the column's last row are not
// written. False when an op ran past the last row.
bool DecodePlane(OpReader& ops, uint8_t* column0, uint32_t columns, uint32_t rowStep, uint16_t height) {
  bool inside = true;
  for (uint32_t c = 0; c < columns; ++c) {
    uint8_t* column = column0 + c;
    uint8_t opCount = ops.Next();
    if (ops.failed) return inside;
    // The op count is only a flag: ops follow until the column is covered.
    if (opCount == 0) continue;
    int16_t rowsLeft = static_cast<int16_t>(height);
    uint32_t row = 0;
    while (rowsLeft > 0) {
      uint8_t op = ops.Next();
      if (ops.failed) return inside;
      uint32_t n;
      if (op == SameOp) {
        n = ops.Next();
        uint8_t value = ops.Next();
        if (ops.failed) return inside;
        if (n == 0) n = 256;
        StoreRun(column, row, n, height, rowStep, value);
      } else if (op < UniqFlag) {
        n = op;
      } else {
        n = op & 0x7Fu;
        if (n == 0) n = 256;
        if (ops.blob.Has(ops.pos, n)) {
          // Every value is inside the blob: those for rows on the frame are
          // stored, the rest passed over.
          StoreValues(column, row, n, height, rowStep, ops.blob.data + ops.pos);
          ops.pos += n;
        } else {
          for (uint32_t k = 0; k < n; ++k) {
            uint8_t value = ops.Next();
            if (ops.failed) return inside;
            if (row + k < height) column[(row + k) * rowStep] = value;
          }
        }
      }
      if (op >= UniqFlag || op == SameOp) inside &= row + n <= height;
      row += n;
      rowsLeft = static_cast<int16_t>(rowsLeft - static_cast<int16_t>(n));
    }
  }
  return inside;
}

}  // namespace

uint32_t FindAnimDelta(const Blob& blob, uint32_t i) {
  uint32_t tag = FindTag(blob, 1, "DLTA");
  for (uint32_t k = 0; k < i && tag != TagNotFound; ++k) tag = FindTag(blob, tag + 9, "DLTA");
  return tag;
}

uint32_t FindAnimDeltas(const Blob& blob, uint32_t* positions, uint32_t capacity) {
  uint32_t count = 0;
  for (uint32_t tag = FindTag(blob, 1, "DLTA"); tag != TagNotFound && count < capacity;
       tag = FindTag(blob, tag + 9, "DLTA"))
    positions[count++] = tag;
  return count;
}

void DecodeAnimDeltaAt(const Blob& blob, uint32_t tag, const AnimGeometry& geometry, uint8_t* frame,
                       Faults& faults) {
  const uint32_t data = tag + 8;
  const uint32_t chunkLength = blob.Be32(tag + 4);
  const uint32_t deltaEnd = blob.Has(data, chunkLength) ? data + chunkLength : blob.length;
  const uint32_t columns = geometry.width / 8u;
  const uint32_t rowStep = uint32_t{geometry.planes} * columns;

  for (uint32_t p = 0; p < geometry.planes; ++p) {
    if (!blob.Has(data + 4 * p, 4)) {
      faults.Add(AnimDeltaOffsetsPastEnd);
      return;
    }
    uint32_t offset = blob.Be32(data + 4 * p);
    if (offset == 0) continue;
    // An op list outside the delta leaves its plane unchanged.
    if (offset >= deltaEnd - data) {
      faults.Add(AnimDeltaOutside, p, offset);
      continue;
    }
    OpReader ops{blob, data + offset};
    bool inside = DecodePlane(ops, frame + p * columns, columns, rowStep, geometry.height);
    if (ops.failed) faults.Add(AnimDeltaOpsPastEnd, p);
    if (!inside) faults.Add(AnimDeltaPastLastRow, p, geometry.height - 1u);
  }
}
