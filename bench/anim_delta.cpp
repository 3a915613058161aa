// SPDX-License-Identifier: GPL-3.0-or-later
// Byte-vertical deltas applied to a frame slot: the delta alone, per frame,
// near the start of a blob and near its end (every call scans the blob from
// its start for its DLTA tag), and cycled through a whole animation.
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

// 320x200, 16 colours: a 64x48 block drifting over diagonal stripes, with a
// band of fine dither changing under it, as a typical looping ANIM moves.
std::vector<uint8_t> MakeAnim(int frames) {
  AnimSource source;
  for (int i = 0; i < 48; ++i) source.rgb.push_back(static_cast<uint8_t>(i * 5));
  for (int f = 0; f < frames; ++f) {
    std::vector<uint8_t> pixels(320 * 200);
    const int bx = (f * 7) % 256, by = (f * 3) % 152;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        int v = ((x + y) / 12) & 7;
        if (x >= bx && x < bx + 64 && y >= by && y < by + 48) v = 8 + (((x ^ y) + f) & 7);
        pixels[y * 320 + x] = static_cast<uint8_t>(v);
      }
    source.frames.push_back(std::move(pixels));
  }
  return WriteAnim(source);
}

// The largest animation of this kind that still fits in the BlobBuffer.
const std::vector<uint8_t>& LargeAnim() {
  static std::vector<uint8_t> anim;
  if (anim.empty()) {
    for (int frames = 16;; frames += 16) {
      std::vector<uint8_t> next = MakeAnim(frames);
      if (next.size() > BlobBufferSize) break;
      anim = std::move(next);
    }
  }
  return anim;
}

bool PowerOnWith(const std::vector<uint8_t>& anim) {
  machine::Reset(machine::Config{});
  ResetProgramState();
  AllocateBuffers();
  ScreenWindow = VideoWindowAt(0xA0000);
  if (anim.empty() || anim.size() > BlobBufferSize) return false;
  std::memcpy(BlobBuffer, anim.data(), anim.size());
  blobLength = static_cast<uint32_t>(anim.size());
  StartAnim();
  return animState.rejected == 0 && animState.frameCount > 2;
}

// Delta i (from 1) applied to the slot it builds, as the frame step does.
void ApplyDeltas(benchmark::State& state, bool cycle, bool last) {
  if (!PowerOnWith(LargeAnim())) {
    state.SkipWithError("the animation was not accepted");
    return;
  }
  const uint32_t count = animState.frameCount;
  uint32_t i = last ? count - 1 : 1;
  for (auto _ : state) {
    uint8_t* slot = FrameStore + ((i + 1) % 2 + 1) * animState.frameSize;
    DecodeAnimDelta(slot, i);
    benchmark::DoNotOptimize(slot);
    if (cycle) i = i + 1 < count ? i + 1 : 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["blob_bytes"] = static_cast<double>(blobLength);
  state.counters["deltas"] = static_cast<double>(count + 1);
}

void BM_DecodeAnimDeltaFirst(benchmark::State& state) { ApplyDeltas(state, false, false); }
BENCHMARK(BM_DecodeAnimDeltaFirst);

void BM_DecodeAnimDeltaLast(benchmark::State& state) { ApplyDeltas(state, false, true); }
BENCHMARK(BM_DecodeAnimDeltaLast);

void BM_DecodeAnimDeltaCycle(benchmark::State& state) { ApplyDeltas(state, true, false); }
BENCHMARK(BM_DecodeAnimDeltaCycle);

// A whole frame step of the large animation: page copy plus the next delta.
void BM_AnimFrameStepLarge(benchmark::State& state) {
  if (!PowerOnWith(LargeAnim())) {
    state.SkipWithError("the animation was not accepted");
    return;
  }
  for (auto _ : state) {
    DrawPage = ScreenWindow + ((animState.frameIndex & 1) ? 0u : 0x8000u);
    ++animState.frameIndex;
    BlitAnimFrame();
    PrepareNextAnimFrame();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["frames"] = static_cast<double>(animState.frameCount);
}
BENCHMARK(BM_AnimFrameStepLarge);

}  // namespace

BENCHMARK_MAIN();
