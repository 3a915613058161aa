// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/mod_writer.h"

#include <algorithm>
#include <cstring>

namespace {

// Lays out a whole module in one zero-filled buffer: header, patterns, then sample data. WriteMod
// checks the song first and returns an empty result at the first broken limit, then works out the
// full size, because the helpers write at given offsets and never grow the buffer. Whatever is not
// written stays zero, which pads short texts and patterns. Periods are stored as the notes hold
// them; ModPeriod is a separate lookup.
constexpr uint32_t HeaderSize = 1084;
constexpr uint32_t RowsPerPattern = 64;
// Lengths are stored as 16-bit counts of two-byte words, so 65,535 words is the most.
constexpr uint32_t MaxSampleBytes = 131070;

// ProTracker periods at finetune 0, C-1 .. B-3.
constexpr uint16_t PeriodTable[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

void PutBe16(std::vector<uint8_t>& out, uint32_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

void PutText(std::vector<uint8_t>& out, uint32_t at, const std::string& text, uint32_t size) {
  // Longer text is cut, and text that fills the field has no zero after it.
  std::copy_n(text.begin(), std::min<size_t>(text.size(), size), out.begin() + at);
}

bool SampleFits(const ModSample& s) {
  if (s.data.size() % 2 != 0 || s.data.size() > MaxSampleBytes) return false;
  if (s.finetune > 15 || s.volume > 64) return false;
  if (s.loopStart % 2 != 0 || s.loopLength % 2 != 0) return false;
  if (s.loopLength > 2 && s.loopStart + s.loopLength > s.data.size()) return false;
  return true;
}

}  // namespace

std::vector<uint8_t> WriteMod(const ModSong& song) {
  const int channels = song.channels;
  if (channels != 4 && channels != 6 && channels != 8) return {};
  if (song.orders.empty() || song.orders.size() > 128) return {};
  for (const ModSample& s : song.samples)
    if (!SampleFits(s)) return {};
  uint32_t patternCount = static_cast<uint32_t>(song.patterns.size());
  for (uint8_t o : song.orders) {
    if (o > 127) return {};
    // An order may name a pattern past the list: two patterns and an order of 5 make six, the last
    // four empty.
    patternCount = std::max<uint32_t>(patternCount, o + 1u);
  }
  for (const auto& p : song.patterns)
    if (p.size() > RowsPerPattern * channels) return {};

  const uint32_t patternBytes = RowsPerPattern * channels * 4;
  uint32_t sampleBytes = 0;
  for (const ModSample& s : song.samples) sampleBytes += static_cast<uint32_t>(s.data.size());
  std::vector<uint8_t> out(HeaderSize + patternCount * patternBytes + sampleBytes, 0);

  PutText(out, 0, song.title, 20);
  for (int i = 0; i < 31; ++i) {
    const ModSample& s = song.samples[i];
    // The 31 records of 30 bytes end at 950, where the order count goes.
    const uint32_t at = 20 + i * 30;
    PutText(out, at, s.name, 22);
    PutBe16(out, at + 22, static_cast<uint16_t>(s.data.size() / 2));
    out[at + 24] = s.finetune;
    out[at + 25] = s.volume;
    const bool loops = s.loopLength > 2;
    PutBe16(out, at + 26, static_cast<uint16_t>(loops ? s.loopStart / 2 : 0));
    // One word is the trackers' mark of an unlooped sample.
    PutBe16(out, at + 28, static_cast<uint16_t>(loops ? s.loopLength / 2 : 1));
  }
  out[950] = static_cast<uint8_t>(song.orders.size());
  out[951] = song.restart;
  std::copy(song.orders.begin(), song.orders.end(), out.begin() + 952);
  const char* tag = channels == 4 ? "M.K." : channels == 6 ? "6CHN" : "8CHN";
  std::memcpy(out.data() + 1080, tag, 4);

  for (uint32_t p = 0; p < song.patterns.size(); ++p) {
    uint32_t at = HeaderSize + p * patternBytes;
    for (const ModNote& n : song.patterns[p]) {
      // The sample number is split around the period: sample 18 (0x12), period 428 (0x1AC) and
      // effect 0xC give 0x11, 0xAC, 0x2C.
      out[at] = static_cast<uint8_t>((n.sample & 0xF0) | ((n.period >> 8) & 0x0F));
      out[at + 1] = static_cast<uint8_t>(n.period);
      out[at + 2] = static_cast<uint8_t>(((n.sample & 0x0F) << 4) | (n.effect & 0x0F));
      out[at + 3] = n.param;
      at += 4;
    }
  }

  // Counted with patternCount, not the list's size, so the samples start after the empty patterns
  // too.
  uint32_t at = HeaderSize + patternCount * patternBytes;
  for (const ModSample& s : song.samples) {
    std::copy(s.data.begin(), s.data.end(), out.begin() + at);
    at += static_cast<uint32_t>(s.data.size());
  }
  return out;
}

uint16_t ModPeriod(int octave, int semitone) {
  if (octave < 0 || octave > 2 || semitone < 0 || semitone > 11) return 0;
  // Octave 1, semitone 9 is entry 21, period 254.
  return PeriodTable[octave * 12 + semitone];
}
