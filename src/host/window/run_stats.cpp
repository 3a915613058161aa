/*
 * Measures a run on the host's steady clock and writes it as name and value lines to the file
 * TESSALOC_STATS names. StartStats sets the zero point for the frame stamps and the wall time, so
 * it has to come before NoteFrame and WriteStats. NoteFrame gathers a stamp and a mode per frame
 * in the shared stats, and WriteStats reduces them to figures at the end.
 */
#include "host/window/run_stats.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace window {

RunStats stats;

void StartStats() {
  if (const char* path = std::getenv("TESSALOC_STATS"); path != nullptr && *path != '\0') {
    stats.wanted = true;
    stats.path = path;
    // Room for about 234 s at 70.086 frames a second before push_back has to move the data
    // mid-run.
    stats.frameHostSeconds.reserve(16384);
    stats.frameModes.reserve(16384);
  }
  stats.start = std::chrono::steady_clock::now();
}

double AudioLead() {
  // The card has played on since the last callback.
  const int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
  const double played = static_cast<double>(stats.musicFrames.load()) / machine::AudioRate +
                        static_cast<double>(nowNs - stats.musicStampNs.load()) / 1e9;
  const double machineSeconds =
      static_cast<double>(machine::Now() - stats.audioOpened) / static_cast<double>(machine::TicksPerSecond);
  // 2.005 s played against 2.000 s of machine time gives 0.005; a negative result means the sound
  // lags.
  return played - machineSeconds;
}

void NoteFrame(uint8_t mode) {
  if (!stats.wanted) return;
  stats.frameHostSeconds.push_back(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - stats.start).count());
  stats.frameModes.push_back(mode);
  // Taken once, at the first frame more than 0.3 s after the audio opened. The order matters: 3 /
  // 10 alone is 0 in integers.
  if (stats.audioOpen && !stats.leadEarlyTaken &&
      machine::Now() - stats.audioOpened > machine::TicksPerSecond * 3 / 10) {
    stats.leadEarly = AudioLead();
    stats.leadEarlyTaken = true;
  }
}

void WriteStats() {
  FILE* out = std::fopen(stats.path.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "tessaloc: TESSALOC_STATS: cannot write %s\n", stats.path.c_str());
    return;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - stats.start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // User and system time of all the process's threads, so cpu_percent can pass 100.
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // Retrace intervals on the host clock, within one video timing.
  std::vector<double> intervals;
  const double vgaPeriod = 1.0 / 70.086;
  for (size_t i = 1; i < stats.frameHostSeconds.size(); ++i) {
    // Mode 0x12 refreshes at about 60 Hz, so an interval with such a frame at either end would
    // count as false jitter.
    if (stats.frameModes[i] == 0x12 || stats.frameModes[i - 1] == 0x12) continue;
    intervals.push_back(stats.frameHostSeconds[i] - stats.frameHostSeconds[i - 1]);
  }
  double mean = 0, deviation = 0, worst = 0;
  for (double v : intervals) mean += v;
  if (!intervals.empty()) mean /= static_cast<double>(intervals.size());
  for (double v : intervals) {
    // Measured from the nominal period, not the mean: a steady 15 ms against 14.268 ms reports
    // 0.732 ms of jitter.
    deviation += (v - vgaPeriod) * (v - vgaPeriod);
    worst = std::max(worst, std::fabs(v - vgaPeriod));
  }
  if (!intervals.empty()) deviation = std::sqrt(deviation / static_cast<double>(intervals.size()));
  std::fprintf(out, "wall_seconds %.3f\n", wall);
  std::fprintf(out, "cpu_seconds %.3f\n", cpu);
  std::fprintf(out, "cpu_percent %.2f\n", wall > 0 ? 100.0 * cpu / wall : 0.0);
  std::fprintf(out, "frames_handed_over %zu\n", stats.frameHostSeconds.size());
  std::fprintf(out, "frames_presented %llu\n", static_cast<unsigned long long>(stats.framesPresented));
  std::fprintf(out, "interval_mean_ms %.4f\n", mean * 1000);
  std::fprintf(out, "interval_jitter_ms %.4f\n", deviation * 1000);
  std::fprintf(out, "interval_worst_ms %.4f\n", worst * 1000);
  std::fprintf(out, "audio_buffer_frames %d\n", stats.audioBufferFrames);
  if (stats.leadEndTaken) {
    std::fprintf(out, "audio_drift_ms %.3f\n", (stats.leadEnd - stats.leadEarly) * 1000);
  } else {
    std::fprintf(out, "audio_drift_ms none\n");
  }
  std::fclose(out);
}

}  // namespace window
