// SPDX-License-Identifier: GPL-3.0-or-later
// 8254 timer, channel 0 (the one wired to IRQ 0).
//
// 43h write  control word: bits 7-6 channel, 5-4 access (0 latch, 3 low then
//            high), 3-1 mode. A control word for channel 0 stops it until
//            its new count is written whole.
// 40h write  count, low byte then high byte; 0 means 65,536. The channel
//            restarts: its first tick one period later.
// 40h read   the latched (or current) count, low byte then high byte.
// 41h/42h    not connected to anything the machine models.
// Each tick is an IRQ 0 request every divisor PIT units (mode 3 square wave:
// one rising edge a period).
#include "platform/machine_internal.h"

namespace machine {

PitState pit;
const ResetAtLoad pitAtLoad(ResetOrderPit, pit);

namespace {

uint16_t CurrentCount() {
  if (!pit.counting) return static_cast<uint16_t>(pit.divisor);
  uint64_t left = (pit.nextTick - Now()) / TicksPerPitUnit;
  return static_cast<uint16_t>(left);
}

}  // namespace

bool PitNextEvent(Time& at) {
  if (!pit.counting) return false;
  at = pit.nextTick;
  return true;
}

void PitHandleEvent() {
  RaiseIrq(0);
  pit.nextTick += static_cast<Time>(pit.divisor) * TicksPerPitUnit;
}

void PitWrite(uint16_t port, uint8_t value) {
  if (port == 0x43) {
    if ((value >> 6) != 0) return;
    if (((value >> 4) & 3) == 0) {
      pit.latched = CurrentCount();
      pit.latchState = 1;
      pit.readHigh = false;
      return;
    }
    pit.control = value;
    pit.expectHigh = false;
    pit.counting = false;
    return;
  }
  if (port != 0x40) return;
  uint8_t access = (pit.control >> 4) & 3;
  uint32_t count = 0;
  if (access == 3) {
    if (!pit.expectHigh) {
      pit.pendingCount = value;
      pit.expectHigh = true;
      return;
    }
    pit.expectHigh = false;
    count = static_cast<uint32_t>(pit.pendingCount | (value << 8));
  } else if (access == 1) {
    count = value;
  } else {
    count = static_cast<uint32_t>(value << 8);
  }
  pit.divisor = count == 0 ? 65536 : count;
  pit.counting = true;
  pit.nextTick = Now() + static_cast<Time>(pit.divisor) * TicksPerPitUnit;
}

uint8_t PitRead(uint16_t port) {
  if (port != 0x40) return 0xFF;
  uint16_t count = pit.latchState ? pit.latched : CurrentCount();
  bool high = pit.readHigh;
  pit.readHigh = !high;
  if (high) pit.latchState = 0;
  return static_cast<uint8_t>(high ? count >> 8 : count);
}

uint16_t PitDivisor() { return static_cast<uint16_t>(pit.divisor); }

}  // namespace machine
