// SPDX-License-Identifier: GPL-3.0-or-later
// The players' own keys, the same in the window and the page: pause,
// volume, mute, fullscreen and screenshots. Every other key is the show's.
#pragma once

#include <cstdint>

namespace host {

enum class PlayerAction : uint8_t {
  PlayerActionNone = 0,
  PlayerActionFullscreen,
  PlayerActionScreenshot,
  PlayerActionRawScreenshot,
  PlayerActionPause,
  PlayerActionVolumeDown,
  PlayerActionVolumeUp,
  PlayerActionMute,
};

struct KeyModifiers {
  bool ctrl = false;  // Ctrl, or the Command key of a Mac keyboard
  bool alt = false;
  bool shift = false;
};

// The volume's step, in percent, for the volume keys and controls.
constexpr uint32_t VolumeStep = 10;

// The action of a key by its USB HID usage (SDL's scancodes), or by its
// KeyboardEvent.code ("KeyP", "F11"); PlayerActionNone for the show's keys.
PlayerAction PlayerActionForUsage(uint32_t usage, KeyModifiers modifiers);
PlayerAction PlayerActionForBrowserCode(const char* code, KeyModifiers modifiers);

// Whether a held key repeats its action (the volume's), or acts once.
bool PlayerActionRepeats(PlayerAction action);

// The volume after a step down or up from volume (0 to 100).
uint32_t SteppedVolume(uint32_t volume, PlayerAction action);

}  // namespace host
