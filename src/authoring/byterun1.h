// SPDX-License-Identifier: GPL-3.0-or-later
// ByteRun1 packer: each row packed on its own; literals of 1-128 bytes,
// runs of 2-128 (control byte 0x80 is never written: other decoders read it
// as a no-op).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

void AppendByteRun1(std::vector<uint8_t>& out, const uint8_t* row, size_t count);
