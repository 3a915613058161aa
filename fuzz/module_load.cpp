// SPDX-License-Identifier: GPL-3.0-or-later
// MURANE.MOD through LoadModule, with the Gravis driver selected so that the
// samples go to the card's memory, then a few seconds of the music rendered
// as the sound output would pull it: playback is fuzzed, not only loading.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "music/music.h"
#include "platform/host.h"
#include "show/show.h"

namespace {

// Keeps the source the driver opens and pulls from it on request.
class PullHost : public machine::Host {
 public:
  bool OpenAudio(machine::AudioSource* s) override {
    source = s;
    return true;
  }
  void CloseAudio() override { source = nullptr; }
  machine::AudioSource* source = nullptr;
};

// Three seconds, in chunks of a typical output's size.
constexpr uint32_t RenderFrames = 3 * machine::AudioRate;
constexpr uint32_t ChunkFrames = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::WriteFile("MURANE.MOD", data, size);
  harness::PowerOn();
  PullHost host;
  machine::SetHost(&host);
  SelectSoundDriver(1);
  if (!musicDriver.init()) __builtin_trap();
  uint8_t status = LoadModule("MURANE.MOD");
  if (status != ModuleLoaded && status != ModuleBadHeader) __builtin_trap();
  if (status == ModuleLoaded && size < ModuleHeaderSize) __builtin_trap();
  StartMusic();
  static int16_t samples[ChunkFrames * 2];
  for (uint32_t done = 0; host.source && done < RenderFrames; done += ChunkFrames) {
    host.source->Render(samples, ChunkFrames);
  }
  StopMusic();
  musicDriver.shutdown();
  machine::SetHost(nullptr);
  harness::EndInput();
  return 0;
}
