// SPDX-License-Identifier: GPL-3.0-or-later
// The machine clock: one time line for every device, in units that divide
// both the PIT input clock (1,193,180 Hz) and the VGA dot clock (25.175 MHz).
//
// Events: PIT channel 0 ticks, vertical retrace start and end, keyboard
// presentations. They are handled one at a time, in time order; at equal
// times the PIT comes first, then the VGA, then the keyboard.
//
// Virtual clock: only a read of 3DAh moves time, straight to the next event
// (unless the read has news for the program: see cpu.cpp).
// Real-time clock: time follows the host's steady clock; every platform call
// first handles what has fallen due, and a 3DAh read whose next event lies
// ahead sleeps until it (or until a key arrives from the front end).
#include <chrono>

#include "platform/machine_internal.h"

namespace machine {

ClockState machineClock;

namespace {

struct Stepping {
  bool catchingUp = false;
  // Steps on the virtual clock since the host was last offered its turn.
  uint32_t stepsSinceYield = 0;
};
Stepping stepping;
const ResetAtLoad steppingAtLoad(ResetOrderClock, stepping);
constexpr uint32_t StepsPerYield = 256;

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Time NsToTime(int64_t ns) {
  if (ns <= 0) return 0;
  return static_cast<Time>(static_cast<unsigned __int128>(ns) * TicksPerSecond / 1000000000u);
}

int64_t TimeToNs(Time t) {
  return static_cast<int64_t>(static_cast<unsigned __int128>(t) * 1000000000u / TicksPerSecond);
}

enum EventSource { EventNone, EventPit, EventRetrace, EventKey };

EventSource NextEvent(Time& at) {
  EventSource source = EventNone;
  Time candidate = 0;
  if (PitNextEvent(candidate)) {
    at = candidate;
    source = EventPit;
  }
  if (RetraceNextEvent(candidate) && (source == EventNone || candidate < at)) {
    at = candidate;
    source = EventRetrace;
  }
  if (KeyboardNextEvent(candidate) && (source == EventNone || candidate < at)) {
    at = candidate;
    source = EventKey;
  }
  return source;
}

void HandleEvent(EventSource source, Time at) {
  if (at > machineClock.now.load(std::memory_order_relaxed)) machineClock.now.store(at, std::memory_order_relaxed);
  switch (source) {
    case EventPit: PitHandleEvent(); break;
    case EventRetrace: RetraceHandleEvent(); break;
    case EventKey: KeyboardHandleEvent(); break;
    case EventNone: break;
  }
}

bool RealTime() { return machineClock.running && CurrentConfig().clock == ClockMode::RealTime; }


}  // namespace

uint64_t Microseconds(Time t) {
  return t / TicksPerSecond * 1000000u + (t % TicksPerSecond) * 1000000u / TicksPerSecond;
}

uint64_t PitUnits(Time t) { return t / TicksPerPitUnit; }

Time FromMilliseconds(uint64_t ms) { return ms * (TicksPerSecond / 1000); }

Time Now() { return machineClock.now.load(std::memory_order_relaxed); }

Time HostNow() {
  if (!RealTime()) return Now();
  return NsToTime(SteadyNs() - machineClock.hostEpochNs);
}

void StartHostClock() { machineClock.hostEpochNs = SteadyNs() - TimeToNs(Now()); }

void CatchUpWithHost() {
  if (!RealTime()) return;
  if (stepping.catchingUp || cpu.handlerDepth > 0) return;
  stepping.catchingUp = true;
  Time limit = HostNow();
  for (;;) {
    Time at = 0;
    EventSource source = NextEvent(at);
    if (source == EventNone || at > limit) break;
    HandleEvent(source, at);
    TakePendingIrqs();
  }
  if (limit > Now()) machineClock.now.store(limit, std::memory_order_relaxed);
  stepping.catchingUp = false;
}

void EnterPlatformCall() {
  if (RealTime()) CatchUpWithHost();
  TakePendingIrqs();
}

void LeavePlatformCall() { TakePendingIrqs(); }

void StepToNextEvent() {
  for (;;) {
    Time at = 0;
    EventSource source = NextEvent(at);
    if (source == EventNone) return;
    if (RealTime()) {
      if (at > HostNow() && CurrentHost()->SleepUntil(at)) continue;
    } else if (++stepping.stepsSinceYield >= StepsPerYield) {
      stepping.stepsSinceYield = 0;
      CurrentHost()->Yield();
    }
    HandleEvent(source, at);
    return;
  }
}

void WakeMachine() { CurrentHost()->Wake(); }

std::chrono::steady_clock::time_point HostDeadline(Time at) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(machineClock.hostEpochNs + TimeToNs(at)));
}

// More than values: the clock's atomics are stored, not made again, since a
// host's thread may read them; and the plain host's sleep forgets its wake.
void ResetClock() {
  machineClock.now.store(0, std::memory_order_relaxed);
  machineClock.running = false;
  machineClock.hostEpochNs = 0;
  ResetHostWake();
}
const ResetAtLoad clockAtLoad(ResetOrderClock, ResetClock);

}  // namespace machine
