// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/audio_sync.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

// The card's rate is measured from here on, against the lead it has then.
constexpr double SettleSeconds = 0.3;
constexpr double MaxCorrection = 0.01;
constexpr uint32_t RenderChunk = 256;
// Rates this close to 1 with the music this close to the clock are left alone.
constexpr double RateDeadband = 2e-4;
constexpr double ErrorDeadband = 0.002;

}  // namespace

void AudioClockSync::Reset() {
  *this = AudioClockSync();
  fifo_.reserve(8192);
}

double AudioClockSync::MusicSeconds() const { return consumed_ / machine::AudioRate; }

double AudioClockSync::ReadRate(double elapsed, uint32_t frames) {
  const double musicTime = MusicSeconds();
  if (!settled_) {
    if (elapsed < SettleSeconds) return 1.0;
    settled_ = true;
    settledAt_ = elapsed;
    settledLead_ = musicTime - elapsed;
    settledCard_ = cardFrames_;
    return 1.0;
  }
  double rate = 1.0;
  const double span = elapsed - settledAt_;
  if (span > 2.0) {
    // The card's frames per second of the clock, as a share of AudioRate.
    const double cardRate = static_cast<double>(cardFrames_ - settledCard_) / (span * machine::AudioRate);
    if (cardRate > 0.5) rate = 1.0 / cardRate;
  }
  // One percent of rate per 10 ms the music is ahead or behind, averaged over
  // about half a second (callbacks come with some jitter).
  lastError_ = musicTime - elapsed - settledLead_;
  smoothedError_ += (lastError_ - smoothedError_) * std::min(1.0, frames / (0.5 * machine::AudioRate));
  rate *= 1.0 - std::clamp(smoothedError_, -MaxCorrection, MaxCorrection);
  if (std::fabs(rate - 1.0) < RateDeadband && std::fabs(smoothedError_) < ErrorDeadband) return 1.0;
  return std::clamp(rate, 1.0 - 2 * MaxCorrection, 1.0 + 2 * MaxCorrection);
}

void AudioClockSync::Render(machine::AudioSource& source, int16_t* samples, uint32_t frames, double elapsed) {
  const double rate = ReadRate(elapsed, frames);
  // At rate 1 the read position moves to the nearest whole sample (at most
  // half a sample, 10 microseconds), so no interpolation dulls the sound.
  if (rate == 1.0) readPos_ = std::floor(readPos_ + 0.5);
  if (rate == 1.0 && readPos_ == 0 && fifo_.empty()) {
    source.Render(samples, frames);
  } else {
    for (uint32_t j = 0; j < frames; ++j) {
      const size_t index = static_cast<size_t>(readPos_);
      while (index + 1 >= fifo_.size() / 2) {
        const size_t at = fifo_.size();
        fifo_.resize(at + RenderChunk * 2);
        source.Render(fifo_.data() + at, RenderChunk);
      }
      const double f = readPos_ - static_cast<double>(index);
      for (int c = 0; c < 2; ++c) {
        const double a = fifo_[index * 2 + c], b = fifo_[index * 2 + 2 + c];
        samples[j * 2 + c] = static_cast<int16_t>(std::lround(a + (b - a) * f));
      }
      readPos_ += rate;
    }
    const size_t used = std::min(static_cast<size_t>(readPos_), fifo_.size() / 2);
    fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(used * 2));
    readPos_ -= static_cast<double>(used);
  }
  consumed_ += rate * frames;
  cardFrames_ += frames;
}

}  // namespace host
