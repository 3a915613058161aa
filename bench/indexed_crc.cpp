// SPDX-License-Identifier: GPL-3.0-or-later
// The capture log's CRC of a frame from its indices and palette, without
// making its RGB bytes: a 16-colour picture of each planar mode, the tables
// kept from the frame before (as while the colours stay).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/common/indexed_crc.h"

namespace {

void SixteenColours(benchmark::State& state, size_t pixels) {
  std::vector<uint8_t> indices(pixels);
  uint32_t seed = 5;
  for (uint8_t& v : indices) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 28);
  }
  uint8_t palette[768] = {};
  for (int i = 0; i < 48; ++i) palette[i] = static_cast<uint8_t>(i * 5);
  host::IndexedCrc crc;
  for (auto _ : state) benchmark::DoNotOptimize(crc.CrcOfSixteenColours(indices.data(), pixels, palette));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pixels * 3);
}

void BM_CrcOfSixteenColours320(benchmark::State& state) { SixteenColours(state, 320 * 200); }
BENCHMARK(BM_CrcOfSixteenColours320);
void BM_CrcOfSixteenColours640(benchmark::State& state) { SixteenColours(state, 640 * 480); }
BENCHMARK(BM_CrcOfSixteenColours640);

}  // namespace

BENCHMARK_MAIN();
