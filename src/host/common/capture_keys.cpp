// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/capture_keys.h"

#include "host/common/arguments.h"
#include "host/common/scan_codes.h"
#include "show/show_status.h"

namespace host {

namespace {

// A 64-step fade at the slowest retrace rate (59.94 Hz): the most any entry
// can add to the show's timeline.
constexpr uint64_t FadeMs = 1068;
// Retraces in a second, rounded up (70.086 Hz).
constexpr uint64_t RetracesPerSecond = 71;

}  // namespace

uint64_t ShowLimitMs() {
  uint64_t entries = 0;
  const uint64_t script = ScriptMilliseconds(&entries);
  return script + (entries + 1) * FadeMs;
}

uint64_t ShowLimitFrames() { return ShowLimitMs() * RetracesPerSecond / 1000; }

bool ParseKeyValue(const std::string& text, uint64_t limitMs, CaptureKey& key, std::string& error) {
  if (text.empty()) {
    error = "--key needs a non-empty value";
    return false;
  }
  const size_t atSign = text.rfind('@');
  key = CaptureKey();
  if (atSign == std::string::npos || atSign == 0) {
    error = "--key needs NAME@MS, not \"" + text + "\"";
    return false;
  }
  key.name = text.substr(0, atSign);
  if (!ParseWholeNumber(text.substr(atSign + 1), key.atMs)) {
    error = "--key needs a time in whole milliseconds after '@', not \"" + text + "\"";
    return false;
  }
  if (key.atMs > limitMs) {
    error = "--key " + text + ": the show is over by " + std::to_string(limitMs) + " ms";
    return false;
  }
  if (!ScanCodeForKeyName(key.name, key.code)) {
    error = "--key: unknown key name \"" + key.name + "\"";
    return false;
  }
  return true;
}

}  // namespace host
