#include "host/window/key_input.h"

#include "host/common/scan_codes.h"
#include "platform/machine.h"

namespace window {

void SendKey(SDL_Scancode scancode, bool pressed) {
  // SDL's scancodes are USB HID usages.
  host::PcKey key;
  if (!host::PcKeyForUsage(static_cast<uint32_t>(scancode), key)) return;
  if (pressed) {
    if (key.extended) machine::QueueScanCode(host::ScanCodeExtendedPrefix);
    machine::QueueScanCode(key.code);
    return;
  }
  const machine::Time hold = machine::FromMilliseconds(KeyHoldMs);
  const uint8_t release = static_cast<uint8_t>(key.code | host::ScanCodeBreakBit);
  // The first code of the release waits; the rest follow it in order.
  if (key.extended) {
    machine::QueueScanCodeAfterHold(host::ScanCodeExtendedPrefix, key.code, hold);
    machine::QueueScanCode(release);
  } else {
    machine::QueueScanCodeAfterHold(release, key.code, hold);
  }
}

}  // namespace window
