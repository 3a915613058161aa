// SPDX-License-Identifier: GPL-3.0-or-later
#include "harness.h"

#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "pack/data_pack.h"
#include "platform/platform.h"
#include "screen/video.h"
#include "show/show.h"

namespace harness {
namespace {

// Poisoning outlasts the input within one process, so each region is kept here for EndInput to
// lift.
std::vector<std::pair<const uint8_t*, size_t>> poisoned;

}  // namespace

void PowerOn(machine::Config config) {
  // 600 KB conventional holds the TransferBuffer and the FrameStore; the
  // BlobBuffer comes from a 500 KB extended pool, close to its end.
  config.extendedKb = 500;
  // WriteFile uses the same directory, fixed for the process, so a harness may write its files
  // before or after this call.
  config.directory = WorkDir().string();
  machine::Reset(config);
  ResetProgramState();
  AllocateBuffers();
  ScreenWindow = VideoWindowAt(0xA0000);
}

void Poison(const uint8_t* at, size_t size) {
  if (size == 0) return;
  // ASan tracks memory in 8-byte granules, so when a region ends inside one, its last few bytes
  // may stay readable.
  ASAN_POISON_MEMORY_REGION(at, size);
  poisoned.emplace_back(at, size);
}

void LoadBlob(const uint8_t* data, size_t size) {
  // The cut also keeps the subtraction below from wrapping: a full buffer leaves 0 bytes to
  // poison, and a 100-byte blob makes BlobBuffer[100] the first poisoned byte.
  if (size > BlobBufferSize) size = BlobBufferSize;
  std::memcpy(BlobBuffer, data, size);
  blobLength = static_cast<uint32_t>(size);
  Poison(BlobBuffer + size, BlobBufferSize - size);
  // The TransferBuffer lies just before the FrameStore and free conventional
  // memory after it: neither is any decoder's.
  Poison(TransferBuffer, TransferBufferSize);
  Poison(FrameStore + FrameStoreSize, 16 * 1024);
}

void EndInput() {
  for (auto& [at, size] : poisoned) ASAN_UNPOISON_MEMORY_REGION(at, size);
  poisoned.clear();
}

const std::filesystem::path& WorkDir() {
  static const std::filesystem::path dir = [] {
    // The process id keeps fuzzers running side by side out of each other's files.
    std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("tessaloc-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(WorkDir(), ignored);
    });
    return p;
  }();
  return dir;
}

void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  // The same name comes back with later inputs, so truncation drops the tail of a longer earlier
  // one.
  std::ofstream out(WorkDir() / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<uint8_t> SnapshotPlanes() {
  std::vector<uint8_t> copy(4 * 65536);
  for (int p = 0; p < 4; ++p) std::memcpy(copy.data() + p * 65536, machine::VideoPlane(p), 65536);
  return copy;
}

void CheckPlanesUnchanged(const std::vector<uint8_t>& before, int plane, uint32_t from) {
  const uint8_t* now = machine::VideoPlane(plane);
  for (uint32_t i = from; i < 65536; ++i) {
    // Byte 16,000 of plane 2 is compared with before[147072], that is 2 * 65,536 + 16,000.
    if (now[i] != before[plane * 65536 + i]) {
      std::fprintf(stderr, "written outside the screen: plane %d byte %u\n", plane, i);
      __builtin_trap();
    }
  }
}

}  // namespace harness
