// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/key_input.h"

#include "platform/machine.h"

namespace host {

namespace {

uint8_t Release(const PcKey& key) { return static_cast<uint8_t>(key.code | ScanCodeBreakBit); }

}  // namespace

void SendKey(const PcKey& key, bool pressed) {
  if (pressed) {
    if (key.extended) machine::QueueScanCode(ScanCodeExtendedPrefix);
    machine::QueueScanCode(key.code);
    return;
  }
  const machine::Time hold = machine::FromMilliseconds(KeyHoldMs);
  // The first code of the release waits; the rest follow it in order.
  if (key.extended) {
    machine::QueueScanCodeAfterHold(ScanCodeExtendedPrefix, key.code, hold);
    machine::QueueScanCode(Release(key));
  } else {
    machine::QueueScanCodeAfterHold(Release(key), key.code, hold);
  }
}

bool SendUsageKey(uint32_t usage, bool pressed) {
  PcKey key;
  if (!PcKeyForUsage(usage, key)) return false;
  SendKey(key, pressed);
  return true;
}

bool SendBrowserKey(const char* code, bool pressed) {
  PcKey key;
  if (code == nullptr || !PcKeyForBrowserCode(code, key)) return false;
  SendKey(key, pressed);
  return true;
}

void ScheduleKeyPress(const PcKey& key, uint64_t atMs, uint64_t holdMs) {
  const machine::Time at = machine::FromMilliseconds(atMs);
  const machine::Time hold = machine::FromMilliseconds(holdMs > KeyHoldMs ? holdMs : KeyHoldMs);
  // The release is queued at its time, behind keys pressed before it, and
  // waits further if its press came late.
  if (key.extended) {
    machine::ScheduleScanCode(at, ScanCodeExtendedPrefix);
    machine::ScheduleScanCode(at, key.code);
    machine::ScheduleScanCodeAfterHold(at + hold, ScanCodeExtendedPrefix, key.code, hold);
    machine::ScheduleScanCode(at + hold, Release(key));
  } else {
    machine::ScheduleScanCode(at, key.code);
    machine::ScheduleScanCodeAfterHold(at + hold, Release(key), key.code, hold);
  }
}

}  // namespace host
