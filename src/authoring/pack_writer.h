// SPDX-License-Identifier: GPL-3.0-or-later
// Data packs as the show reads them: records of a blob's little-endian
// length and the blob, one after another.
#pragma once

#include <cstdint>
#include <vector>

void AppendPackRecord(std::vector<uint8_t>& pack, const std::vector<uint8_t>& blob);
std::vector<uint8_t> WritePack(const std::vector<std::vector<uint8_t>>& blobs);
