// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/fli.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "show/show.h"
#include "show/show_clock.h"
#include "show/show_state.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"

using namespace machine_fixture;
using namespace pack_fixture;

namespace {

// Drives the show's timer and keyboard handlers on the emulated PC and checks what they leave
// behind. Two tests run a program that installs a handler, polls a port while interrupts arrive,
// removes the handler and exits; a third calls the timer handler directly. Results come back
// through file-level variables, which a test resets before its run. Afterwards the tests also
// check that the timer or the keys are back with the BIOS.
struct TickCase {
  const char* name;
  uint8_t mode;
  uint32_t framePeriod;
  uint16_t fliSpeed;
  uint32_t ticks;
  uint32_t every;  // a frame falls due on every n-th tick; 0: never
};

// Filled by the program run on the machine.
TickCase current;
std::vector<uint32_t> dueTicks;
std::vector<machine::Time> tickTimes;
uint32_t ticksSeen;
machine::Time installedAt;

// Stands in front of the show's handler to see each tick's outcome.
void WatchedTick() {
  ShowTimerIrq();
  ++ticksSeen;
  if (tickTimes.size() < 4) tickTimes.push_back(machine::Now());
  if (showState.frameDue) {
    dueTicks.push_back(ticksSeen);
    // Cleared here, or the next tick would count as due even when it is not.
    showState.frameDue = 0;
  }
}

void TickProgram() {
  EnableInterrupts();
  showState.showMode = current.mode;
  showState.framePeriod = current.framePeriod;
  fliState.fliSpeed = current.fliSpeed;
  // A countdown that starts at the full speed puts the first frame on tick fliSpeed.
  fliState.fliCountdown = current.fliSpeed;
  InstallShowTimer();
  installedAt = machine::Now();
  // Has to follow InstallShowTimer, so that the watch is the last handler set and receives the
  // ticks.
  SetIrqVector(0, WatchedTick);
  while (ticksSeen < current.ticks) InPortByte(0x3DA);
  RemoveShowTimer();
  ExitToDos(0);
}

TEST(ShowClockTest, FramesFallDueAtTheEntryRateOrTheFliSpeed) {
  // A frame is due once the collected ticks reach the period, and the excess is dropped, so the
  // spacing stays even: one tick for a period of ShowTickUnits, two for one unit more. Speed 0
  // sends a 16-bit countdown through its whole range, so frames come on ticks 65536 and 131072 of
  // the 131077.
  const std::vector<TickCase> cases{
      {"rate 17", ModeAnim, 1193180 / 17, 0, 40, 5},
      {"rate 35", ModeAnim, 1193180 / 35, 0, 40, 2},
      {"period of one tick", ModeAnim, ShowTickUnits, 0, 10, 1},
      {"period just over a tick", ModeAnim, ShowTickUnits + 1, 0, 10, 2},
      {"no rate yet", ModeAnim, 0, 0, 10, 1},
      {"fli speed 1", ModeFli, 0, 1, 10, 1},
      {"fli speed 3", ModeFli, 0, 3, 30, 3},
      {"fli speed 0 wraps", ModeFli, 0, 0, 2 * 65536 + 5, 65536},
      {"still picture", ModePicture, 70187, 3, 30, 0},
  };
  for (const TickCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RecordingHost host(/*keepPixels=*/false);
    PowerOn(ConfigIn(dir.Path()), &host);
    current = c;
    dueTicks.clear();
    tickTimes.clear();
    ticksSeen = 0;
    uint32_t biosTicks = machine::BiosTickCount();
    ASSERT_EQ(machine::Run(TickProgram), 0);
    std::vector<uint32_t> expected;
    // With every at 0 the loop must not start, as t would never grow.
    for (uint32_t t = c.every; c.every != 0 && t <= c.ticks; t += c.every) expected.push_back(t);
    EXPECT_EQ(dueTicks, expected);
    EXPECT_EQ(showState.elapsedTime, c.ticks * ShowTickUnits);
    // The BIOS count stands still, so the show's ticks are not passed on to it.
    EXPECT_EQ(machine::BiosTickCount(), biosTicks);
    // A divisor of 0 means 65536 to the PIT, the rate the BIOS uses.
    EXPECT_EQ(machine::PitDivisor(), 0);
    // Each tick lasts ShowTickDivisor PitUnits.
    ASSERT_GE(tickTimes.size(), 2u);
    EXPECT_EQ(machine::PitUnits(tickTimes[1] - tickTimes[0]), ShowTickDivisor);
  }
}

TEST(ShowClockTest, TimerHandlerCountsTheShowClockOnly) {
  TempDir dir;
  RecordingHost host(/*keepPixels=*/false);
  PowerOn(ConfigIn(dir.Path()), &host);
  showState.showMode = ModeAnim;
  showState.framePeriod = 3 * ShowTickUnits - 1;
  for (int i = 0; i < 3; ++i) ShowTimerIrq();
  // A frame fell due on the third tick; the excess is dropped.
  EXPECT_EQ(showState.frameDue, 1);
  EXPECT_EQ(showState.frameTime, 0u);
  EXPECT_EQ(showState.elapsedTime, 3 * ShowTickUnits);
  showState.elapsedTime = 0xFFFFFFFFu - 100;
  ShowTimerIrq();
  // The sum wraps at 32 bits: 0xFFFFFFFF - 100 plus ShowTickUnits is ShowTickUnits - 101.
  EXPECT_EQ(showState.elapsedTime, ShowTickUnits - 101);
  EXPECT_EQ(showState.frameTime, ShowTickUnits);
}

std::vector<uint8_t> keyCodes;
int keysInBiosDuringShow;

void KeyboardProgram() {
  EnableInterrupts();
  InstallKeyboard();
  machine::Time until = machine::Now() + machine::FromMilliseconds(300);
  while (machine::Now() < until) InPortByte(0x3DA);
  keysInBiosDuringShow = machine::BiosKeyBufferCount();
  keyCodes.push_back(InPortByte(0x60));
  RemoveKeyboard();
  // After removal the BIOS gets its keys again.
  until = machine::Now() + machine::FromMilliseconds(300);
  while (machine::Now() < until) InPortByte(0x3DA);
  ExitToDos(0);
}

TEST(ShowClockTest, KeyboardHandlerSwallowsEveryKeyAndLeavesTheCodeInThePort) {
  TempDir dir;
  RecordingHost host(/*keepPixels=*/false);
  PowerOn(ConfigIn(dir.Path()), &host);
  keyCodes.clear();
  keysInBiosDuringShow = -1;
  // 'a', Esc and space, make and break, while the handler is installed.
  const uint8_t codes[] = {0x1E, 0x9E, 0x01, 0x81, 0x39};
  // The codes arrive at 50, 90, 130, 170 and 210 ms, inside the program's first 300 ms. The two
  // scheduled below fall in its second wait, after RemoveKeyboard.
  for (int i = 0; i < 5; ++i) machine::ScheduleScanCode(machine::FromMilliseconds(50 + 40 * i), codes[i]);
  machine::ScheduleScanCode(machine::FromMilliseconds(450), 0xB9);
  machine::ScheduleScanCode(machine::FromMilliseconds(460), 0x1E);
  TraceRecorder trace;
  ASSERT_EQ(machine::Run(KeyboardProgram), 0);
  EXPECT_EQ(keysInBiosDuringShow, 0);
  ASSERT_EQ(keyCodes.size(), 1u);
  EXPECT_EQ(keyCodes[0], 0x39);
  EXPECT_GE(machine::BiosKeyBufferCount(), 1);
  // The real-mode route of IRQ 1 is set and given back.
  EXPECT_EQ(FindInOrder(trace.words, {"vector 1", "callback 1", "freed 1", "vector 1"}), "");
}

}  // namespace
