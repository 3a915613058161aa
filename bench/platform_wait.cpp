// SPDX-License-Identifier: GPL-3.0-or-later
// The real-time clock's wait: 700 retraces (10 s) of a program that does
// nothing but wait for the retrace, as the show's main loop does between
// frames, with a front end that takes every frame. The wait sleeps until
// each event, so the process should stay under 3% of one core.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "host/common/machine_config.h"
#include "platform/machine.h"
#include "platform/platform.h"

namespace {

constexpr int Retraces = 700;
constexpr double GoalPercent = 3.0;

class CountingHost : public machine::Host {
 public:
  void Frame(const machine::VgaFrame& frame) override { lastByte = frame.rgb[frame.width * frame.height * 3 - 1]; ++frames; }
  uint64_t frames = 0;
  uint8_t lastByte = 0;
};

void WaitProgram() {
  SetAx(0x0013);
  RealModeCall(0x10);
  EnableInterrupts();
  for (int i = 0; i < Retraces; ++i) {
    while (InPortByte(0x3DA) & 0x08) {
    }
    while (!(InPortByte(0x3DA) & 0x08)) {
    }
  }
  ExitToDos(0);
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  machine::Config config = host::ConfigFromEnvironment(machine::ClockMode::RealTime);
  machine::Reset(config);
  CountingHost host;
  machine::SetHost(&host);
  double cpuBefore = CpuSeconds();
  auto wallBefore = std::chrono::steady_clock::now();
  machine::Run(WaitProgram);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  double cpu = CpuSeconds() - cpuBefore;
  double percent = 100.0 * cpu / wall;
  std::printf("real-time wait for %d retraces: %.2f s wall, %.3f s CPU, %.2f%% of one core (goal < %.0f%%), %llu frames\n",
              Retraces, wall, cpu, percent, GoalPercent, static_cast<unsigned long long>(host.frames));
  return percent < GoalPercent ? 0 : 1;
}
