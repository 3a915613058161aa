// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding the two kinds of still picture straight into emulated video memory,
// and one full fade-in step.
#include <benchmark/benchmark.h>

#include <vector>

#include "authoring/iff_writer.h"
#include "codecs/picture.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "screen/palette.h"
#include "screen/video.h"
#include "show/show.h"
#include "show/show_state.h"

namespace {

// Both resets come first, so neither can undo the window and mode set after them; each benchmark
// calls this before its timed loop.
void PowerOn(uint8_t mode) {
  machine::Reset(machine::Config{});
  ResetProgramState();
  ScreenWindow = VideoWindowAt(0xA0000);
  SetVideoMode(mode);
}

void BM_ShowPicture320(benchmark::State& state) {
  std::vector<uint8_t> pixels(64000), rgb(768);
  // Column / 3 XOR row, since / binds tighter than ^: column 10 of row 2 gives 3 ^ 2 = 1. Each row
  // is thus made of groups of three equal pixels, the last cut to two.
  for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i % 320) / 3 ^ (i / 320));
  for (uint32_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> file = WritePicture320(pixels.data(), rgb.data());
  PowerOn(0x13);
  Blob blob{file.data(), static_cast<uint32_t>(file.size())};
  for (auto _ : state) ShowPicture320(blob);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000);
}
BENCHMARK(BM_ShowPicture320);

void BM_ShowPicture640(benchmark::State& state) {
  std::vector<uint8_t> pixels(640 * 480);
  // Only values 0 to 3 occur, matching the four colours in rgb; column 7 of row 2 gives 1 + 2 = 3.
  for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(((i % 640) / 5 + i / 640) & 3);
  const uint8_t rgb[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  std::vector<uint8_t> file = WritePicture640(pixels.data(), rgb);
  PowerOn(0x12);
  Blob blob{file.data(), static_cast<uint32_t>(file.size())};
  for (auto _ : state) ShowPicture640(blob);
  // Counted at two bits a pixel: 640 pixels make 160 bytes a row, 76,800 a picture.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 480 * 160);
}
BENCHMARK(BM_ShowPicture640);

void BM_FadeInStep(benchmark::State& state) {
  PowerOn(0x13);
  for (int i = 0; i < 768; ++i) PaletteShadow[i] = static_cast<uint8_t>(i & 63);
  showState.showMode = ModePicture;
  showState.scriptPos = 10;
  for (auto _ : state) {
    // Set again before each call so that every iteration starts its step from the same count.
    showState.entryFrames = 8;
    FadeInStep();
  }
}
BENCHMARK(BM_FadeInStep);

}  // namespace

BENCHMARK_MAIN();
