// SPDX-License-Identifier: GPL-3.0-or-later
// The sound output: SDL's audio device pulling the show's music.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "host/common/audio_sync.h"
#include "host/common/pause_gate.h"
#include "platform/host.h"

namespace window {

// The last audio frames before a close are faded out over this many (10 ms):
// the sound stops without a click.
constexpr uint32_t AudioFadeFrames = machine::AudioRate / 100;

struct AudioOutput {
  SDL_AudioDeviceID device = 0;
  machine::AudioSource* source = nullptr;
  std::atomic<bool> closing{false};
  std::atomic<bool> silent{false};
  uint32_t fadeLeft = AudioFadeFrames;
  bool available = false;
  bool keepInSync = true;  // TESSALOC_AUDIO_SYNC=0: the card's clock alone
  // The music follows the machine clock rather than the card's (see AudioClockSync),
  // and the clock stands still while paused.
  host::AudioClockSync sync;
  host::PausableStopwatch sinceOpened;
  uint64_t framesPlain = 0;  // audio thread
  std::atomic<bool> paused{false};  // silence, and the music stands still
  std::atomic<uint32_t> volume{100};  // percent
  std::atomic<bool> muted{false};
};

extern AudioOutput audio;

// Starts SDL's audio with the audio library's own messages kept off stderr;
// sets audio.available.
void InitAudio();
// Opens the device on source; false when there is none.
bool OpenAudioOutput(machine::AudioSource* source);
void CloseAudioOutput();
// Any thread: the music stops where it is, or goes on from there.
void PauseAudio(bool paused);

}  // namespace window
