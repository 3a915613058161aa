// SPDX-License-Identifier: GPL-3.0-or-later
// The VGA's frame hand-over: video memory through the attribute registers and
// the DAC into RGB24, once per retrace, for each scan-out the show uses.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/machine.h"
#include "platform/machine_internal.h"
#include "platform/platform.h"
#include "screen/video.h"
#include "show/show.h"

namespace {

void SetMapMask(uint8_t mask) {
  OutPortByte(0x3C4, 0x02);
  OutPortByte(0x3C5, mask);
}

// Noise in every plane byte and a full DAC, so no colour is special.
void FillScreen(uint8_t mode) {
  machine::Reset(machine::Config{});
  ResetProgramState();
  ScreenWindow = VideoWindowAt(0xA0000);
  SetVideoMode(mode);
  std::vector<uint8_t> noise(0x10000);
  uint32_t seed = 3;
  for (uint8_t& b : noise) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  if (mode == 0x13) {
    VideoCopy(ScreenWindow, noise.data(), 64000);
  } else {
    for (int plane = 0; plane < 4; ++plane) {
      SetMapMask(static_cast<uint8_t>(1u << plane));
      VideoCopy(ScreenWindow, noise.data() + plane * 97, 0x10000 - 4 * 97);
    }
    SetMapMask(0x0F);
  }
  OutPortByte(0x3C8, 0);
  for (int i = 0; i < 768; ++i) OutPortByte(0x3C9, static_cast<uint8_t>((i * 7) & 63));
}

void HandOver(benchmark::State& state, uint8_t mode) {
  FillScreen(mode);
  machine::VgaFrame frame;
  std::vector<uint8_t> rgb;
  machine::RenderFrame(frame, rgb);
  if (frame.width == 0 || rgb.size() < size_t{frame.width} * frame.height * 3) {
    state.SkipWithError("the VGA handed over no picture");
    return;
  }
  for (auto _ : state) {
    machine::RenderFrame(frame, rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.width * frame.height * 3);
  state.counters["pixels"] = static_cast<double>(frame.width) * frame.height;
}

// Mode 0Dh: 320x200, 16 colours, planar (ANIM pages).
void BM_RenderFramePlanar320(benchmark::State& state) { HandOver(state, 0x0D); }
BENCHMARK(BM_RenderFramePlanar320);

// Mode 12h: 640x480, 16 colours, planar (640x480 pictures).
void BM_RenderFramePlanar640(benchmark::State& state) { HandOver(state, 0x12); }
BENCHMARK(BM_RenderFramePlanar640);

// Mode 13h: 320x200, 256 colours, chain-4 (pictures and FLI).
void BM_RenderFrameChain4(benchmark::State& state) { HandOver(state, 0x13); }
BENCHMARK(BM_RenderFrameChain4);

// The two halves of the hand-over on their own, on each vector path this CPU
// has (0 portable, 1 SSE2, 2 SSSE3, 3 AVX2): the planes into indices, and
// sixteen colours into RGB24.
bool TakePath(benchmark::State& state) {
  const auto path = static_cast<machine::VectorPath>(state.range(0));
  if (!machine::SetVectorPath(path)) {
    state.SkipWithError("this CPU has no such path");
    return false;
  }
  return true;
}

void ScanIndices(benchmark::State& state, uint8_t mode) {
  FillScreen(mode);
  const machine::VectorPath chosen = machine::CurrentVectorPath();
  if (!TakePath(state)) return;
  machine::VgaFrame frame;
  std::vector<uint8_t> indices;
  for (auto _ : state) {
    machine::ScanIndices(mode, 0, frame, indices);
    benchmark::DoNotOptimize(indices.data());
  }
  machine::SetVectorPath(chosen);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.width * frame.height);
}

void BM_ScanIndicesPlanar320(benchmark::State& state) { ScanIndices(state, 0x0D); }
BENCHMARK(BM_ScanIndicesPlanar320)->DenseRange(0, 3);
void BM_ScanIndicesPlanar640(benchmark::State& state) { ScanIndices(state, 0x12); }
BENCHMARK(BM_ScanIndicesPlanar640)->DenseRange(0, 3);
void BM_ScanIndicesChain4(benchmark::State& state) { ScanIndices(state, 0x13); }
BENCHMARK(BM_ScanIndicesChain4)->DenseRange(0, 3);

void ColourSixteen(benchmark::State& state, uint8_t mode) {
  FillScreen(mode);
  machine::VgaFrame frame;
  std::vector<uint8_t> indices, rgb;
  machine::ScanIndices(mode, 0, frame, indices);
  uint8_t palette[768];
  machine::ExpandPalette(mode, palette);
  const machine::VectorPath chosen = machine::CurrentVectorPath();
  if (!TakePath(state)) return;
  for (auto _ : state) {
    machine::ColourIndices(indices.data(), indices.size(), palette, true, rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
  machine::SetVectorPath(chosen);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rgb.size());
}

void BM_ColourSixteen320(benchmark::State& state) { ColourSixteen(state, 0x0D); }
BENCHMARK(BM_ColourSixteen320)->DenseRange(0, 3);
void BM_ColourSixteen640(benchmark::State& state) { ColourSixteen(state, 0x12); }
BENCHMARK(BM_ColourSixteen640)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
