// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps music pulled by a sound card on the machine clock, whatever the
// card's own clock does: the source is read at a rate a little off 1 (at
// most about 1%) that follows the card's measured rate and pulls the music
// back onto the clock. A card that agrees with the clock gets the samples
// unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host.h"

namespace host {

class AudioClockSync {
 public:
  // Forget everything: a new stream starts.
  void Reset();
  // Fills frames stereo frames for the card from source. elapsed: seconds
  // of the host clock since the stream started, taken as the callback runs.
  void Render(machine::AudioSource& source, int16_t* samples, uint32_t frames, double elapsed);
  // Seconds of music read from the source so far.
  double MusicSeconds() const;
  // Music time ahead of the clock, relative to the moment the stream
  // settled (0 until then).
  double Error() const { return lastError_; }

 private:
  double ReadRate(double elapsed, uint32_t frames);

  std::vector<int16_t> fifo_;  // source frames not yet used, interleaved
  double readPos_ = 0;         // in source frames from the start of fifo_
  double consumed_ = 0;        // source frames used
  uint64_t cardFrames_ = 0;    // frames handed to the card
  bool settled_ = false;
  double settledAt_ = 0;
  double settledLead_ = 0;
  uint64_t settledCard_ = 0;
  double smoothedError_ = 0;
  double lastError_ = 0;
};

}  // namespace host
