#include "host/window/key_input.h"

#include "host/common/scan_codes.h"
#include "platform/machine.h"

namespace window {

void SendKey(SDL_Scancode scancode, bool pressed) {
  // SDL's scancodes are USB HID usages.
  host::PcKey key;
  if (!host::PcKeyForUsage(static_cast<uint32_t>(scancode), key)) return;
  if (key.extended) machine::QueueScanCode(host::ScanCodeExtendedPrefix);
  machine::QueueScanCode(pressed ? key.code : static_cast<uint8_t>(key.code | host::ScanCodeBreakBit));
}

}  // namespace window
