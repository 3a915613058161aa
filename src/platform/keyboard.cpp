// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard controller.
//
// 60h read   the last scan code presented; it keeps holding it
// 61h        port B: read, write with bit 7 set, write back (acknowledge)
// 64h read   status (bit 0: a presented code waits for its IRQ 1 to end)
// Codes queued by the front end are presented one at a time, each raising
// IRQ 1, the next only once the previous IRQ 1 has been ended by an EOI.
// The queue is the one thing another thread (the window's) may touch.
// A release queued with a hold is presented no sooner than that long after
// its key's press was presented, so that a tap lasts as a finger's does.
#include <deque>
#include <mutex>
#include <utility>

#include "platform/machine_internal.h"

namespace machine {

namespace {

struct KeyboardState {
  uint8_t data = 0;
  uint8_t portB = 0x30;
  bool presented = false;  // its IRQ 1 not yet ended
  Time pressedAt[128] = {};  // when each make code was last presented
};
KeyboardState keyboard;

struct QueuedCode {
  Time at;
  uint8_t code;
  uint8_t heldKey;  // make code whose press this waits on (0: none)
  Time hold;
};

std::mutex queueMutex;
std::deque<QueuedCode> queue;  // by time, in arrival order at equal times

void Enqueue(Time at, uint8_t code, uint8_t heldKey = 0, Time hold = 0) {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    auto it = queue.end();
    while (it != queue.begin() && std::prev(it)->at > at) --it;
    queue.insert(it, {at, code, heldKey, hold});
  }
  WakeMachine();
}

// The press it waits on has been presented by the time a code reaches the
// front, since codes are presented in order.
Time DueTime(const QueuedCode& entry) {
  if (entry.heldKey == 0) return entry.at;
  const Time held = keyboard.pressedAt[entry.heldKey & 0x7F] + entry.hold;
  return held > entry.at ? held : entry.at;
}

}  // namespace

bool KeyboardNextEvent(Time& at) {
  if (keyboard.presented) return false;
  std::lock_guard<std::mutex> lock(queueMutex);
  if (queue.empty()) return false;
  const Time due = DueTime(queue.front());
  at = due > Now() ? due : Now();
  return true;
}

void KeyboardHandleEvent() {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (queue.empty()) return;
    keyboard.data = queue.front().code;
    queue.pop_front();
  }
  if ((keyboard.data & 0x80) == 0) keyboard.pressedAt[keyboard.data] = Now();
  keyboard.presented = true;
  RaiseIrq(1);
}

void KeyboardIrqEnded() { keyboard.presented = false; }

uint8_t KeyboardData() { return keyboard.data; }

void KeyboardWrite(uint16_t port, uint8_t value) {
  if (port == 0x61) keyboard.portB = value;
}

uint8_t KeyboardRead(uint16_t port) {
  switch (port) {
    case 0x60: return keyboard.data;
    case 0x61: return keyboard.portB;
    case 0x64: return static_cast<uint8_t>(0x14 | (keyboard.presented ? 1 : 0));
    default: return 0xFF;
  }
}

// More than values: the queue is shared with the front end's thread.
void ResetKeyboard() {
  keyboard = KeyboardState{};
  std::lock_guard<std::mutex> lock(queueMutex);
  queue.clear();
}
const ResetAtLoad keyboardAtLoad(ResetOrderKeyboard, ResetKeyboard);

void QueueScanCode(uint8_t code) { Enqueue(HostNow(), code); }

void ScheduleScanCode(Time at, uint8_t code) { Enqueue(at, code); }

void QueueScanCodeAfterHold(uint8_t code, uint8_t key, Time hold) { Enqueue(HostNow(), code, key, hold); }

void ScheduleScanCodeAfterHold(Time at, uint8_t code, uint8_t key, Time hold) { Enqueue(at, code, key, hold); }

}  // namespace machine
