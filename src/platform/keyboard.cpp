// Keyboard controller.
//
// 60h read   the last scan code presented; it keeps holding it
// 61h        port B: read, write with bit 7 set, write back (acknowledge)
// 64h read   status (bit 0: a presented code waits for its IRQ 1 to end)
// Codes queued by the front end are presented one at a time, each raising
// IRQ 1, the next only once the previous IRQ 1 has been ended by an EOI.
// The queue is the one thing another thread (the window's) may touch.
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
};
KeyboardState keyboard;

std::mutex queueMutex;
std::deque<std::pair<Time, uint8_t>> queue;  // by time, in arrival order at equal times

void Enqueue(Time at, uint8_t code) {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    auto it = queue.end();
    while (it != queue.begin() && std::prev(it)->first > at) --it;
    queue.insert(it, {at, code});
  }
  WakeMachine();
}

}  // namespace

bool KeyboardNextEvent(Time& at) {
  if (keyboard.presented) return false;
  std::lock_guard<std::mutex> lock(queueMutex);
  if (queue.empty()) return false;
  at = queue.front().first > Now() ? queue.front().first : Now();
  return true;
}

void KeyboardHandleEvent() {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (queue.empty()) return;
    keyboard.data = queue.front().second;
    queue.pop_front();
  }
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

void ResetKeyboard() {
  keyboard = KeyboardState{};
  std::lock_guard<std::mutex> lock(queueMutex);
  queue.clear();
}

void QueueScanCode(uint8_t code) { Enqueue(HostNow(), code); }

void ScheduleScanCode(Time at, uint8_t code) { Enqueue(at, code); }

}  // namespace machine
