// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/byterun1.h"

namespace {

// Packs a row by scanning for equal bytes: a run goes out as a control byte and its value, and the
// bytes between runs wait as a literal until a run, a full 128 or the row's end flushes them.
constexpr size_t MaxLiteral = 128;
constexpr size_t MaxRun = 128;

void FlushLiteral(std::vector<uint8_t>& out, const uint8_t* start, size_t count) {
  if (count == 0) return;
  out.push_back(static_cast<uint8_t>(count - 1));
  out.insert(out.end(), start, start + count);
}

}  // namespace

void AppendByteRun1(std::vector<uint8_t>& out, const uint8_t* row, size_t count) {
  size_t literalStart = 0;
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < MaxRun && row[i + run] == row[i]) ++run;
    // A pair inside a literal costs the same as leaving it there.
    bool asRun = run >= 3 || (run == 2 && literalStart == i);
    if (asRun) {
      FlushLiteral(out, row + literalStart, i - literalStart);
      // A run of 3 gives 254 and one of 128 gives 129.
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      literalStart = i;
    } else {
      i += run;
      // A pair can take the literal from 127 to 129; 128 go out and one stays pending.
      while (i - literalStart >= MaxLiteral) {
        FlushLiteral(out, row + literalStart, MaxLiteral);
        literalStart += MaxLiteral;
      }
    }
  }
  FlushLiteral(out, row + literalStart, i - literalStart);
}
