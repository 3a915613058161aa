// SPDX-License-Identifier: GPL-3.0-or-later
// Test modules, a front end that pulls the music, and measures of the sound.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/mod_writer.h"
#include "platform/host.h"

namespace music_fixture {

// 48 kHz frames in one row at speed 6, 125 BPM: 6 ticks of 2.5/125 s.
constexpr uint32_t FramesPerRow = 5760;

// Sample 1: a looped square wave, loud enough to measure; C-2.
inline ModSong ToneSong(int channels, int patterns = 1) {
  ModSong song;
  song.title = "tone";
  song.channels = channels;
  ModSample& square = song.samples[0];
  square.name = "square";
  square.data.resize(64);
  for (size_t i = 0; i < square.data.size(); ++i) square.data[i] = i < 32 ? 96 : -96;
  square.loopStart = 0;
  square.loopLength = 64;
  // Empty slots as the trackers leave them.
  for (int i = 1; i < 31; ++i) song.samples[i].volume = 0;
  for (int p = 0; p < patterns; ++p) song.patterns.emplace_back(64 * channels);
  song.orders.assign(1, 0);
  return song;
}

inline ModNote Tone(uint8_t effect = 0, uint8_t param = 0) { return ModNote{ModPeriod(1, 0), 1, effect, param}; }

inline ModNote& Cell(ModSong& song, int pattern, int row, int channel) {
  return song.patterns[pattern][row * song.channels + channel];
}

// Keeps the source it is given and pulls from it on request.
class PullHost : public machine::Host {
 public:
  explicit PullHost(bool hasAudio = true) : hasAudio_(hasAudio) {}
  bool OpenAudio(machine::AudioSource* s) override {
    ++opens;
    if (!hasAudio_) return false;
    source = s;
    return true;
  }
  void CloseAudio() override {
    ++closes;
    source = nullptr;
  }
  // Interleaved left/right; silence when nothing is open.
  std::vector<int16_t> Pull(uint32_t frames, uint32_t chunk = 1024) {
    std::vector<int16_t> out(size_t{frames} * 2, 0);
    for (uint32_t done = 0; source && done < frames; done += chunk) {
      uint32_t n = frames - done < chunk ? frames - done : chunk;
      source->Render(out.data() + size_t{done} * 2, n);
    }
    return out;
  }

  machine::AudioSource* source = nullptr;
  int opens = 0;
  int closes = 0;

 private:
  bool hasAudio_;
};

struct Energy {
  uint64_t left = 0;
  uint64_t right = 0;
};

// Sum of magnitudes of each side over frames [from, to).
inline Energy Measure(const std::vector<int16_t>& s, uint32_t from, uint32_t to) {
  Energy e;
  for (uint32_t i = from; i < to && size_t{i} * 2 + 1 < s.size(); ++i) {
    e.left += static_cast<uint64_t>(std::abs(s[2 * i]));
    e.right += static_cast<uint64_t>(std::abs(s[2 * i + 1]));
  }
  return e;
}

// 'L', 'R', '-' (silent) or '?' (both) for one window.
inline char Side(const Energy& e, uint32_t frames) {
  const uint64_t loud = uint64_t{frames} * 200;  // an average magnitude of 200
  const bool l = e.left > loud, r = e.right > loud;
  if (l && !r && e.right * 100 < e.left) return 'L';
  if (r && !l && e.left * 100 < e.right) return 'R';
  if (!l && !r) return '-';
  return '?';
}

// The side heard in each row's window, leaving out the edges of the row.
inline std::string RowSides(const std::vector<int16_t>& s, uint32_t rows) {
  std::string out;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint32_t from = r * FramesPerRow + 600, to = (r + 1) * FramesPerRow - 200;
    out += Side(Measure(s, from, to), to - from);
  }
  return out;
}

}  // namespace music_fixture
