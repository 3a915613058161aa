// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/window/audio_output.h"

#include <dlfcn.h>

#include <cstring>

#include "host/window/run_stats.h"
#include "platform/machine.h"

namespace window {

AudioOutput audio;

namespace {

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void AudioRender(int16_t* samples, uint32_t frames) {
  if (audio.keepInSync) {
    audio.sync.Render(*audio.source, samples, frames, audio.sinceOpened.Seconds());
  } else {
    audio.source->Render(samples, frames);
    audio.framesPlain += frames;
  }
  const double music = audio.keepInSync ? audio.sync.MusicSeconds() * machine::AudioRate
                                        : static_cast<double>(audio.framesPlain);
  stats.musicFrames.store(static_cast<uint64_t>(music), std::memory_order_relaxed);
  stats.musicStampNs.store(SteadyNs(), std::memory_order_relaxed);
}

void ApplyVolume(int16_t* samples, uint32_t frames) {
  const int32_t gain = audio.muted.load(std::memory_order_relaxed)
                           ? 0
                           : static_cast<int32_t>(audio.volume.load(std::memory_order_relaxed));
  if (gain >= 100) return;
  for (uint32_t i = 0; i < frames * 2; ++i) samples[i] = static_cast<int16_t>(samples[i] * gain / 100);
}

// alsa-lib reports every device it fails to open on stderr, which on a
// machine without a sound card is a page of noise before SDL's one answer.
// SDL loads the same library, so its handler is ours to set.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(QuietAlsaError);
  // Kept loaded: SDL's own dlopen must find this instance.
}

void AudioCallback(void*, Uint8* stream, int length) {
  auto* samples = reinterpret_cast<int16_t*>(stream);
  const uint32_t frames = static_cast<uint32_t>(length) / 4;
  if (audio.silent.load(std::memory_order_acquire) || audio.source == nullptr) {
    std::memset(stream, 0, static_cast<size_t>(length));
    return;
  }
  if (audio.paused.load(std::memory_order_acquire)) {
    // Nothing is played, so nothing counts as played on.
    std::memset(stream, 0, static_cast<size_t>(length));
    stats.musicStampNs.store(SteadyNs(), std::memory_order_relaxed);
    return;
  }
  AudioRender(samples, frames);
  ApplyVolume(samples, frames);
  if (!audio.closing.load(std::memory_order_acquire)) return;
  // A short ramp to silence, so closing does not click.
  for (uint32_t i = 0; i < frames; ++i) {
    const int32_t gain = static_cast<int32_t>(audio.fadeLeft);
    samples[2 * i] = static_cast<int16_t>(samples[2 * i] * gain / static_cast<int32_t>(AudioFadeFrames));
    samples[2 * i + 1] = static_cast<int16_t>(samples[2 * i + 1] * gain / static_cast<int32_t>(AudioFadeFrames));
    if (audio.fadeLeft > 0) --audio.fadeLeft;
  }
  if (audio.fadeLeft == 0) audio.silent.store(true, std::memory_order_release);
}

}  // namespace

void InitAudio() {
  SilenceAlsa();
  audio.available = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void PauseAudio(bool paused) {
  audio.sinceOpened.SetPaused(paused);
  audio.paused.store(paused, std::memory_order_release);
}

bool OpenAudioOutput(machine::AudioSource* source) {
  // The music driver says on stderr that the show runs silently.
  if (!audio.available) return false;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(machine::AudioRate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  audio.source = source;
  audio.closing = false;
  audio.silent = false;
  audio.fadeLeft = AudioFadeFrames;
  audio.sync.Reset();
  audio.framesPlain = 0;
  audio.sinceOpened.Start();
  audio.sinceOpened.SetPaused(audio.paused.load());
  audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audio.device == 0) {
    audio.source = nullptr;
    return false;
  }
  stats.audioOpened = machine::Now();
  stats.audioOpen = true;
  stats.audioBufferFrames = have.samples;
  SDL_PauseAudioDevice(audio.device, 0);
  return true;
}

void CloseAudioOutput() {
  if (audio.device == 0) return;
  if (stats.audioOpen && stats.leadEarlyTaken) {
    stats.leadEnd = AudioLead();
    stats.leadEndTaken = true;
  }
  stats.audioOpen = false;
  audio.closing = true;
  // Let the ramp play out, but never wait long on a stuck device.
  for (int i = 0; i < 20 && !audio.silent.load(); ++i) SDL_Delay(5);
  SDL_CloseAudioDevice(audio.device);
  audio.device = 0;
  audio.source = nullptr;
}

}  // namespace window
