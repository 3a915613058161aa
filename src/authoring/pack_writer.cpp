// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/pack_writer.h"

// Joins blobs into one run of bytes, each behind its length in four bytes, lowest first; an empty
// blob still takes four zero bytes.
void AppendPackRecord(std::vector<uint8_t>& pack, const std::vector<uint8_t>& blob) {
  const uint32_t n = static_cast<uint32_t>(blob.size());
  for (int i = 0; i < 4; ++i) pack.push_back(static_cast<uint8_t>(n >> (8 * i)));
  pack.insert(pack.end(), blob.begin(), blob.end());
}

std::vector<uint8_t> WritePack(const std::vector<std::vector<uint8_t>>& blobs) {
  std::vector<uint8_t> pack;
  for (const std::vector<uint8_t>& blob : blobs) AppendPackRecord(pack, blob);
  return pack;
}
