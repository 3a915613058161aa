// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/window/run_stats.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/common/output_file.h"
#include "host/common/printable_name.h"

namespace window {

// Gathers a run's timings in one shared record and writes them out as lines of a name and a value.
// StartStats comes first: it sets the clock that frame times and wall time are measured from, and
// turns recording on if a path is given. NoteFrame then adds one entry per frame to two vectors
// that must stay equally long, and WriteStats reduces them to interval figures. AudioLead compares
// the music played with the machine's clock, and the report gives the change between two such
// readings.
RunStats stats;

void StartStats() {
  if (const char* path = std::getenv("TESSALOC_STATS"); path != nullptr && *path != '\0') {
    stats.wanted = true;
    stats.path = path;
    // Room for 16384 frames up front, so that growing the vectors does not disturb the timing
    // being measured early on.
    stats.frameHostSeconds.reserve(16384);
    stats.frameModes.reserve(16384);
  }
  stats.start = std::chrono::steady_clock::now();
}

double AudioLead() {
  // The card has played on since the last callback.
  const int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
  // Frames counted up to the last stamp, plus the time since it: 44100 frames at a rate of 44100
  // and a stamp 5 ms old would give 1.005 s.
  const double played = static_cast<double>(stats.musicFrames.load()) / machine::AudioRate +
                        static_cast<double>(nowNs - stats.musicStampNs.load()) / 1e9;
  const double machineSeconds =
      static_cast<double>(machine::Now() - stats.audioOpened) / static_cast<double>(machine::TicksPerSecond);
  return played - machineSeconds;
}

void NoteFrame(uint8_t mode) {
  if (!stats.wanted) return;
  stats.frameHostSeconds.push_back(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - stats.start).count());
  stats.frameModes.push_back(mode);
  // Taken once, at the first frame past 0.3 s. Multiplying before dividing keeps the whole-number
  // ticks exact.
  if (stats.audioOpen && !stats.leadEarlyTaken &&
      machine::Now() - stats.audioOpened > machine::TicksPerSecond * 3 / 10) {
    stats.leadEarly = AudioLead();
    stats.leadEarlyTaken = true;
  }
}

namespace {

// Appends one formatted line; text beyond 127 characters would be cut. The attribute lets the
// compiler check arguments against the format.
[[gnu::format(printf, 2, 3)]] void Line(std::string& text, const char* format, ...) {
  char line[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  text += line;
}

}  // namespace

void WriteStats() {
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - stats.start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // Retrace intervals on the host clock, within one video timing.
  std::vector<double> intervals;
  const double vgaPeriod = 1.0 / 70.086;
  for (size_t i = 1; i < stats.frameHostSeconds.size(); ++i) {
    // An interval is dropped if the frame at either end has mode 0x12, so a switch into or out of
    // it does not count either.
    if (stats.frameModes[i] == 0x12 || stats.frameModes[i - 1] == 0x12) continue;
    intervals.push_back(stats.frameHostSeconds[i] - stats.frameHostSeconds[i - 1]);
  }
  double mean = 0, deviation = 0, worst = 0;
  for (double v : intervals) mean += v;
  if (!intervals.empty()) mean /= static_cast<double>(intervals.size());
  for (double v : intervals) {
    // Measured from the nominal period, not from the mean, so a steady but wrong rate shows as
    // jitter too. Errors of 0 and 2 ms give sqrt(4 / 2) = 1.414 ms.
    deviation += (v - vgaPeriod) * (v - vgaPeriod);
    worst = std::max(worst, std::fabs(v - vgaPeriod));
  }
  if (!intervals.empty()) deviation = std::sqrt(deviation / static_cast<double>(intervals.size()));
  std::string text;
  Line(text, "wall_seconds %.3f\n", wall);
  Line(text, "cpu_seconds %.3f\n", cpu);
  Line(text, "cpu_percent %.2f\n", wall > 0 ? 100.0 * cpu / wall : 0.0);
  Line(text, "frames_handed_over %zu\n", stats.frameHostSeconds.size());
  Line(text, "frames_presented %llu\n", static_cast<unsigned long long>(stats.framesPresented));
  Line(text, "interval_mean_ms %.4f\n", mean * 1000);
  Line(text, "interval_jitter_ms %.4f\n", deviation * 1000);
  Line(text, "interval_worst_ms %.4f\n", worst * 1000);
  Line(text, "audio_buffer_frames %d\n", stats.audioBufferFrames);
  if (stats.leadEndTaken) {
    // The difference cancels any constant offset between the two clocks, such as buffering, and
    // leaves only the drift.
    Line(text, "audio_drift_ms %.3f\n", (stats.leadEnd - stats.leadEarly) * 1000);
  } else {
    Line(text, "audio_drift_ms none\n");
  }
  // Written whole, as every output is: never through a link or into a FIFO.
  host::OutputFile out;
  std::string error;
  // The first step that fails skips the rest, and its error is the one printed.
  if (!out.Create(stats.path, error) ||
      !out.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), error) || !out.Commit(true, error)) {
    std::fprintf(stderr, "tessaloc: TESSALOC_STATS: %s\n", host::PrintableName(error).c_str());
  }
}

}  // namespace window
