// The sound output: SDL's audio device pulling the show's music.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "host/common/audio_sync.h"
#include "platform/host.h"

namespace window {

// Frames at most this many milliseconds long are faded out on close.
constexpr uint32_t AudioFadeFrames = machine::AudioRate / 100;

struct AudioOutput {
  SDL_AudioDeviceID device = 0;
  machine::AudioSource* source = nullptr;
  std::atomic<bool> closing{false};
  std::atomic<bool> silent{false};
  uint32_t fadeLeft = AudioFadeFrames;
  bool available = false;
  bool keepInSync = true;  // TESSALOC_AUDIO_SYNC=0: the card's clock alone
  // The music follows the machine clock rather than the card's (see AudioClockSync).
  host::AudioClockSync sync;
  std::chrono::steady_clock::time_point openedAt;
  uint64_t framesPlain = 0;  // audio thread
};

extern AudioOutput audio;

// Opens the device on source; false when there is none.
bool OpenAudioOutput(machine::AudioSource* source);
void CloseAudioOutput();

}  // namespace window
