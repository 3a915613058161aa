// SPDX-License-Identifier: GPL-3.0-or-later
// What every harness shares: a freshly powered-on machine per input with the
// show's buffers allocated, the input placed in the BlobBuffer, and the bytes
// the show must never touch made unreadable for AddressSanitizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace harness {

// Power-on with pools just large enough for the three buffers, the program
// reset, the buffers allocated and the screen window computed.
void PowerOn(machine::Config config = machine::Config{});

// Copies up to BlobBufferSize bytes into the BlobBuffer and sets blobLength;
// the rest of the BlobBuffer and the memory around the FrameStore become
// poisoned, so that a read past the blob or a write past the FrameStore is
// reported.
void LoadBlob(const uint8_t* data, size_t size);

// Poisons [at, at + size) until the end of the input.
void Poison(const uint8_t* at, size_t size);

// Lifts every poisoning; each harness calls it before returning.
void EndInput();

// A directory of this process for the files DOS opens.
const std::filesystem::path& WorkDir();
void WriteFile(const std::string& name, const uint8_t* data, size_t size);

// Copy of the four planes, to tell later which bytes were written.
std::vector<uint8_t> SnapshotPlanes();
// Traps when a byte of plane p at [from, 65,536) differs from the snapshot:
// the decoder wrote outside the screen it owns.
void CheckPlanesUnchanged(const std::vector<uint8_t>& before, int plane, uint32_t from);

}  // namespace harness
