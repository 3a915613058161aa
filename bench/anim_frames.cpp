// SPDX-License-Identifier: GPL-3.0-or-later
// ANIM frame steps: the copy of a frame into the draw page plus the delta
// that builds the next one, and the set-up of a whole animation.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "authoring/anim_writer.h"
#include "codecs/anim.h"
#include "pack/data_pack.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "screen/video.h"
#include "show/show.h"

namespace {

std::vector<uint8_t> frameStore(FrameStoreSize);
std::vector<uint8_t> blobBuffer(BlobBufferSize);

// Twelve 320x200 frames with 16 colours: a moving band over a fixed pattern.
std::vector<uint8_t> BenchAnim() {
  AnimSource source;
  for (int i = 0; i < 48; ++i) source.rgb.push_back(static_cast<uint8_t>(i * 5));
  for (int f = 0; f < 12; ++f) {
    std::vector<uint8_t> pixels(320 * 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        int v = (x / 10 + y / 10) & 15;
        if (y >= f * 15 && y < f * 15 + 30) v = (x * 7 + y * 3 + f) & 15;
        pixels[y * 320 + x] = static_cast<uint8_t>(v);
      }
    source.frames.push_back(pixels);
  }
  return WriteAnim(source);
}

void PowerOnWith(const std::vector<uint8_t>& anim) {
  machine::Reset(machine::Config{});
  ResetProgramState();
  ScreenWindow = VideoWindowAt(0xA0000);
  FrameStore = frameStore.data();
  BlobBuffer = blobBuffer.data();
  std::memcpy(BlobBuffer, anim.data(), anim.size());
  blobLength = static_cast<uint32_t>(anim.size());
}

void BM_AnimFrameStep(benchmark::State& state) {
  PowerOnWith(BenchAnim());
  StartAnim();
  for (auto _ : state) {
    DrawPage = ScreenWindow + ((animState.frameIndex & 1) ? 0u : 0x8000u);
    ++animState.frameIndex;
    BlitAnimFrame();
    PrepareNextAnimFrame();
  }
}
BENCHMARK(BM_AnimFrameStep);

void BM_StartAnim(benchmark::State& state) {
  PowerOnWith(BenchAnim());
  for (auto _ : state) StartAnim();
}
BENCHMARK(BM_StartAnim);

}  // namespace

BENCHMARK_MAIN();
