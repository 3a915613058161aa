// SPDX-License-Identifier: GPL-3.0-or-later
// ByteRun1 expansion through UnpackRun into a plain 64,000-byte buffer, next
// to memcpy and memset of the same output: the limit any unpacker can reach.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "authoring/byterun1.h"
#include "codecs/blob.h"

namespace {

constexpr uint32_t OutputSize = 64000;
constexpr uint32_t RowBytes = 320;

enum UnpackInput { InputLiterals, InputRuns, InputPicture };

// 200 rows of 320 bytes, packed row by row as the picture writer does.
std::vector<uint8_t> Packed(UnpackInput input) {
  std::vector<uint8_t> pixels(OutputSize);
  uint32_t seed = 7;
  for (uint32_t i = 0; i < OutputSize; ++i) {
    // The fixed start value gives the same fixture on every run. Unsigned overflow wraps, and the
    // cases below take the top bits, which vary better than the low ones.
    seed = seed * 1664525u + 1013904223u;
    const uint32_t x = i % RowBytes, y = i / RowBytes;
    switch (input) {
      case InputLiterals: pixels[i] = static_cast<uint8_t>(seed >> 24); break;
      // A whole row holds one value; as a ByteRun1 repeat covers at most 128 bytes, 320 bytes need
      // at least three runs.
      case InputRuns: pixels[i] = static_cast<uint8_t>(y); break;
      // In row 0, columns 0 to 39 are noise from 0 to 15; column 40 gives 1 % 3, so a flat 40 / 16
      // = 2 that lasts to column 47.
      case InputPicture:
        // Flat bands with a noisy stripe: runs and literals of many lengths.
        pixels[i] = (x / 40 + y / 25) % 3 == 0 ? static_cast<uint8_t>(seed >> 28) : static_cast<uint8_t>(x / 16 + y / 8);
        break;
    }
  }
  std::vector<uint8_t> packed;
  for (uint32_t y = 0; y < OutputSize / RowBytes; ++y) AppendByteRun1(packed, pixels.data() + y * RowBytes, RowBytes);
  return packed;
}

void Unpack(benchmark::State& state, UnpackInput input) {
  const std::vector<uint8_t> packed = Packed(input);
  const Blob blob{packed.data(), static_cast<uint32_t>(packed.size())};
  std::vector<uint8_t> out(OutputSize);
  for (auto _ : state) {
    uint32_t source = 0, written = 0;
    ByteRun run;
    // Stops when out is full or UnpackRun returns false; the second case can leave written short,
    // which the check after the loop catches.
    while (written < OutputSize && UnpackRun(blob, source, run)) {
      // Cuts a run to the space left: with 63,990 bytes written, a run of 20 gives 10, so neither
      // branch writes past out.
      const uint32_t n = run.count < OutputSize - written ? run.count : OutputSize - written;
      if (run.repeat) {
        std::memset(out.data() + written, run.value, n);
      } else {
        std::memcpy(out.data() + written, run.literal, n);
      }
      written += n;
    }
    // These two calls keep the compiler from dropping the writes to out, which nothing else reads.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    if (written != OutputSize) {
      state.SkipWithError("the packed fixture did not expand to 64,000 bytes");
      return;
    }
  }
  // Counts expanded bytes, not packed ones, so the rate compares directly with the memcpy and
  // memset limits.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * OutputSize);
  state.counters["packed_bytes"] = static_cast<double>(packed.size());
}

void BM_UnpackRunLiterals(benchmark::State& state) { Unpack(state, InputLiterals); }
BENCHMARK(BM_UnpackRunLiterals);

void BM_UnpackRunRepeats(benchmark::State& state) { Unpack(state, InputRuns); }
BENCHMARK(BM_UnpackRunRepeats);

void BM_UnpackRunPicture(benchmark::State& state) { Unpack(state, InputPicture); }
BENCHMARK(BM_UnpackRunPicture);

void BM_MemcpyLimit(benchmark::State& state) {
  std::vector<uint8_t> in(OutputSize, 0x5A), out(OutputSize);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), OutputSize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * OutputSize);
}
BENCHMARK(BM_MemcpyLimit);

void BM_MemsetLimit(benchmark::State& state) {
  std::vector<uint8_t> out(OutputSize);
  uint8_t value = 0;
  for (auto _ : state) {
    // The fill value changes on each pass and wraps from 255 to 0.
    std::memset(out.data(), ++value, OutputSize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * OutputSize);
}
BENCHMARK(BM_MemsetLimit);

}  // namespace

BENCHMARK_MAIN();
