// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding FLI frames straight onto the emulated screen: a BRUN frame with a
// full palette, LC deltas, and COPY frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "authoring/fli_writer.h"
#include "codecs/fli.h"
#include "pack/data_pack.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "screen/video.h"
#include "show/show.h"

namespace {

std::vector<uint8_t> blobStore(BlobBufferSize);

// Frames of a moving band over a gradient (deltas), or of noise (copies).
std::vector<uint8_t> MakeFli(bool noise) {
  FliSource source;
  uint32_t seed = 1;
  // Copies are 64 KB each: few enough frames to fit in BlobBuffer.
  int frames = noise ? 6 : 8;
  for (int f = 0; f < frames; ++f) {
    std::vector<uint8_t> frame(64000);
    for (uint32_t i = 0; i < frame.size(); ++i) {
      uint32_t x = i % 320, y = i / 320;
      if (noise) {
        seed = seed * 1664525u + 1013904223u;
        frame[i] = static_cast<uint8_t>(seed >> 24);
      } else {
        frame[i] = static_cast<uint8_t>(x / 4 + y + ((y / 10) % 8 == static_cast<uint32_t>(f) ? 100 : 0));
      }
    }
    source.frames.push_back(frame);
  }
  std::array<uint8_t, 768> palette{};
  for (uint32_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i % 64);
  source.palettes.push_back(palette);
  return WriteFli(source);
}

// The FLI in the BlobBuffer of a fresh machine, a frame decoded per iteration.
void DecodeFrames(benchmark::State& state, const std::vector<uint8_t>& file) {
  machine::Reset(machine::Config{});
  ResetProgramState();
  ScreenWindow = VideoWindowAt(0xA0000);
  BlobBuffer = blobStore.data();
  std::copy(file.begin(), file.end(), BlobBuffer);
  blobLength = static_cast<uint32_t>(file.size());
  StartFli();
  for (auto _ : state) DecodeFliFrame();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void Play(benchmark::State& state, bool noise) {
  std::vector<uint8_t> file = MakeFli(noise);
  if (file.empty() || file.size() > BlobBufferSize) {
    state.SkipWithError("the FLI does not fit in BlobBuffer");
    return;
  }
  DecodeFrames(state, file);
}

void BM_FliDeltaFrames(benchmark::State& state) { Play(state, false); }
BENCHMARK(BM_FliDeltaFrames);

void BM_FliCopyFrames(benchmark::State& state) { Play(state, true); }
BENCHMARK(BM_FliCopyFrames);

// A ring of plasma turning over a still gradient: LC deltas of about 5,600
// short packets over 240 pieces of 25 to 140 bytes a frame, the stores'
// ends and the packets' cost more than their bytes.
void BM_FliRingFrames(benchmark::State& state) {
  FliSource source;
  for (int f = 0; f < 24; ++f) {
    std::vector<uint8_t> frame(64000);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const int dx = x - 160, dy = y - 100, r2 = dx * dx + dy * dy;
        uint8_t v = static_cast<uint8_t>(x / 5 + y / 4);
        if (r2 > 40 * 40 && r2 < 80 * 80) v = static_cast<uint8_t>(128 + (((dx * 3 + dy * 5) / 8 + f * 9) & 127));
        frame[y * 320 + x] = v;
      }
    source.frames.push_back(frame);
  }
  source.palettes.push_back({});
  DecodeFrames(state, WriteFli(source));
}
BENCHMARK(BM_FliRingFrames);

// One frame only: every frame due decodes the same BRUN frame again.
void BM_FliBrunFrame(benchmark::State& state) {
  FliSource source;
  std::vector<uint8_t> frame(64000);
  for (uint32_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>((i % 320) / 6 + (i / 320) / 3);
  source.frames.push_back(frame);
  source.palettes.push_back({});
  const std::vector<uint8_t> file = WriteFli(source);
  DecodeFrames(state, file);
  state.counters["frame_bytes"] = static_cast<double>(file.size() - 128);
}
BENCHMARK(BM_FliBrunFrame);

}  // namespace

BENCHMARK_MAIN();
