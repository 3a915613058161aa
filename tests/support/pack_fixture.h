// SPDX-License-Identifier: GPL-3.0-or-later
// Data packs, scripts and power-on for tests of the show's spine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"
#include "support/machine_fixture.h"

namespace pack_fixture {

using machine_fixture::Bytes;

// One record: the blob's length (little-endian) and the blob.
Bytes Record(const Bytes& blob);
Bytes Pack(const std::vector<Bytes>& blobs);

struct ScriptLine {
  uint32_t timing;
  uint8_t control;
};
constexpr uint32_t Timing(uint16_t ms, uint16_t rate) { return uint32_t{rate} << 16 | ms; }
// The entries packed as the show stores them, then the end mark.
Bytes Script(const std::vector<ScriptLine>& lines);
// Makes the show run script (kept alive here); call after ResetProgramState.
void InstallScript(const Bytes& script);

// Small valid blobs of each kind; seed varies the picture.
Bytes Picture320Blob(uint8_t seed);
Bytes Picture640Blob(uint8_t seed);
Bytes AnimBlob(uint8_t seed);
Bytes FliBlob(uint8_t seed);
// The 19 blobs of the built-in script, in its order.
std::vector<Bytes> BuiltInScriptBlobs();

// Power-on in dir with the given memory, reset of the program, a host.
machine::Config ConfigIn(const std::filesystem::path& dir, uint32_t conventionalKb = 600,
                         uint32_t extendedKb = 15360);
void PowerOn(const machine::Config& config, machine::Host* host);

}  // namespace pack_fixture
