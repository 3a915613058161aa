// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/show_clock.h"

#include "codecs/fli.h"
#include "platform/load_values.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "show/show_state.h"

namespace {

// Runs the show's clock and keyboard hook from hardware interrupts. A timer tick advances the
// times and, when a frame falls due, raises a flag that the main loop clears, so frames falling
// due during slow drawing merge into one. The installers save the earlier vectors in showHooks for
// the removers, so an install has to come before its removal.
constexpr uint8_t TimerIrq = 0;
constexpr uint8_t KeyboardIrqLine = 1;
constexpr uint32_t IrqCallbackBlockSize = 21;

// What the installations found, put back by the removals.
struct ShowHooks {
  IrqHandler previousTimer;
  IrqHandler previousKeyboard;
  uint32_t previousKeyboardRealMode;
  uint8_t* keyboardCallbackBlock;
};
ShowHooks showHooks;
const ResetAtLoad showHooksAtLoad(ResetOrderShowClock, showHooks);

}  // namespace

void ShowTimerIrq() {
  OutPortByte(PicCommandPort, PicEndOfInterrupt);
  showState.elapsedTime.fetch_add(ShowTickUnits);
  // fetch_add returns the old value, hence the second addition.
  uint32_t frameTime = showState.frameTime.fetch_add(ShowTickUnits) + ShowTickUnits;
  uint8_t mode = showState.showMode.load();
  if (mode == ModeFli) {
    uint16_t countdown = static_cast<uint16_t>(fliState.fliCountdown.load() - 1);
    fliState.fliCountdown = countdown;
    if (countdown == 0) {
      showState.frameDue = 1;
      // Reloads the countdown: a fliSpeed of 3 makes a frame due on every third tick.
      fliState.fliCountdown = fliState.fliSpeed.load();
    }
  }
  if (mode == ModeAnim && frameTime >= showState.framePeriod.load()) {
    showState.frameDue = 1;
    // Drops the overshoot: a period of 2.5 ticks gives a frame every third tick.
    showState.frameTime = 0;
  }
}

void KeyboardIrq() {
  // The code stays in the port for the main loop's Esc test.
  (void)InPortByte(KeyboardDataPort);
  uint8_t v = InPortByte(KeyboardControlPort);
  // Raising bit 7 and putting it back acknowledges the key; the other bits keep their values.
  OutPortByte(KeyboardControlPort, static_cast<uint8_t>(v | 0x80));
  OutPortByte(KeyboardControlPort, v);
  OutPortByte(PicCommandPort, PicEndOfInterrupt);
}

void InstallShowTimer() {
  showHooks.previousTimer = GetIrqVector(TimerIrq);
  // With interrupts off, no tick reaches the new handler at the old rate or falls between the two
  // divisor bytes.
  DisableInterrupts();
  SetIrqVector(TimerIrq, ShowTimerIrq);
  OutPortByte(PitCommandPort, PitChannel0Mode3);
  OutPortByte(PitChannel0Port, static_cast<uint8_t>(ShowTickDivisor & 0xFF));
  OutPortByte(PitChannel0Port, static_cast<uint8_t>(ShowTickDivisor >> 8));
  EnableInterrupts();
}

void RemoveShowTimer() {
  DisableInterrupts();
  SetIrqVector(TimerIrq, showHooks.previousTimer);
  // Divisor 0: the PC's standard 65,536.
  OutPortByte(PitCommandPort, PitChannel0Mode3);
  OutPortByte(PitChannel0Port, 0x00);
  OutPortByte(PitChannel0Port, 0x00);
  EnableInterrupts();
}

// The callback block is allocated on the first install and reused by later ones.
void InstallKeyboard() {
  showHooks.previousKeyboard = GetIrqVector(KeyboardIrqLine);
  SetIrqVector(KeyboardIrqLine, KeyboardIrq);
  // Keys also reach the handler while DOS or the BIOS runs.
  if (showHooks.keyboardCallbackBlock == nullptr)
    showHooks.keyboardCallbackBlock = AllocProgramData(IrqCallbackBlockSize);
  showHooks.previousKeyboardRealMode =
      SetIrqCallback(KeyboardIrqLine, KeyboardIrq, showHooks.keyboardCallbackBlock);
}

void RemoveKeyboard() {
  FreeIrqCallback(KeyboardIrqLine, showHooks.previousKeyboardRealMode);
  SetIrqVector(KeyboardIrqLine, showHooks.previousKeyboard);
}
