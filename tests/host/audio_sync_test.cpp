// SPDX-License-Identifier: GPL-3.0-or-later
// Music read for a sound card whose clock runs fast or slow stays on the
// machine clock, smoothly; a card on time gets the samples unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/common/audio_sync.h"

namespace {

// A slow sine on both channels, its frames numbered in order.
class SineSource : public machine::AudioSource {
 public:
  void Render(int16_t* samples, uint32_t frames) override {
    for (uint32_t i = 0; i < frames; ++i, ++frame_) {
      const int16_t v = static_cast<int16_t>(std::lround(20000.0 * std::sin(frame_ * 2 * M_PI * 440.0 / 48000.0)));
      samples[2 * i] = v;
      samples[2 * i + 1] = static_cast<int16_t>(-v);
    }
  }
  uint64_t frame_ = 0;
};

// Drives a simulated card: callbacks of 1024 frames at cardRate x 48 kHz.
struct CardRun {
  std::vector<int16_t> out;
  double finalError = 0;
};

CardRun RunCard(double cardRate, double seconds) {
  SineSource source;
  host::AudioClockSync sync;
  sync.Reset();
  CardRun run;
  std::vector<int16_t> buffer(2048);
  uint64_t delivered = 0;
  while (delivered < static_cast<uint64_t>(seconds * 48000 * cardRate)) {
    const double elapsed = static_cast<double>(delivered) / (48000.0 * cardRate);
    sync.Render(source, buffer.data(), 1024, elapsed);
    run.out.insert(run.out.end(), buffer.begin(), buffer.end());
    delivered += 1024;
  }
  run.finalError = sync.Error();
  return run;
}

TEST(AudioClockSync, CardOnTimeGetsTheSourceUnchanged) {
  const CardRun run = RunCard(1.0, 10);
  SineSource reference;
  std::vector<int16_t> expected(run.out.size());
  reference.Render(expected.data(), static_cast<uint32_t>(expected.size() / 2));
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(run.out[i], expected[i]) << "first difference at sample " << i;
  }
}

TEST(AudioClockSync, FastAndSlowCardsStayWithinTwoMillisecondsAndSmooth) {
  // The largest step a 440 Hz sine of amplitude 20,000 takes between samples,
  // read at most 2% fast.
  const double maxStep = 20000.0 * 2 * M_PI * 440.0 / 48000.0 * 1.02 + 2;
  for (double cardRate : {1.009, 0.991, 1.0003}) {
    SCOPED_TRACE(cardRate);
    const CardRun run = RunCard(cardRate, 60);
    EXPECT_LT(std::fabs(run.finalError), 0.002);
    double worst = 0;
    for (size_t i = 2; i < run.out.size(); i += 2) worst = std::max(worst, std::fabs(double(run.out[i]) - run.out[i - 2]));
    EXPECT_LE(worst, maxStep) << "a jump in the resampled music";
  }
}

}  // namespace
