// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/player_keys.h"

#include <cstring>

#include "host/common/window_options.h"

namespace host {

namespace {

// Turns a key and its modifiers into a player action through one constant table, which both
// lookups scan, one by usage and one by browser code. The row found goes to ActionOf, which weighs
// the modifiers. None tells the caller that the key is not a player's.
enum Needs : uint8_t { NeedsNothing, NeedsCtrl, NeedsAlt };

struct PlayerKey {
  uint32_t usage;
  const char* browserCode;
  Needs needs;
  PlayerAction action;
  PlayerAction withShift;  // the action with Shift held, if another
};

constexpr PlayerAction None = PlayerAction::PlayerActionNone;

// Ctrl with a key the emulated program is unlikely to need, the function
// keys the players use, and the keyboard's media keys.
constexpr PlayerKey PlayerKeys[] = {
    {0x44, "F11", NeedsNothing, PlayerAction::PlayerActionFullscreen, None},
    {0x28, "Enter", NeedsAlt, PlayerAction::PlayerActionFullscreen, None},
    {0x58, "NumpadEnter", NeedsAlt, PlayerAction::PlayerActionFullscreen, None},
    {0x45, "F12", NeedsNothing, PlayerAction::PlayerActionScreenshot, PlayerAction::PlayerActionRawScreenshot},
    {0x48, "Pause", NeedsNothing, PlayerAction::PlayerActionPause, None},
    {0x13, "KeyP", NeedsCtrl, PlayerAction::PlayerActionPause, None},
    {0x2D, "Minus", NeedsCtrl, PlayerAction::PlayerActionVolumeDown, None},
    {0x56, "NumpadSubtract", NeedsCtrl, PlayerAction::PlayerActionVolumeDown, None},
    {0x2E, "Equal", NeedsCtrl, PlayerAction::PlayerActionVolumeUp, None},
    {0x57, "NumpadAdd", NeedsCtrl, PlayerAction::PlayerActionVolumeUp, None},
    {0x18, "KeyU", NeedsCtrl, PlayerAction::PlayerActionMute, None},
    {0x81, "AudioVolumeDown", NeedsNothing, PlayerAction::PlayerActionVolumeDown, None},
    {0x80, "AudioVolumeUp", NeedsNothing, PlayerAction::PlayerActionVolumeUp, None},
    {0x7F, "AudioVolumeMute", NeedsNothing, PlayerAction::PlayerActionMute, None},
};

PlayerAction ActionOf(const PlayerKey& key, KeyModifiers modifiers) {
  // Only a missing modifier rules a row out: P without Ctrl gives None, while Ctrl+F11 is still
  // fullscreen.
  if ((key.needs == NeedsCtrl && !modifiers.ctrl) || (key.needs == NeedsAlt && !modifiers.alt)) return None;
  // None in withShift means that Shift changes nothing, so Shift+F11 stays fullscreen while
  // Shift+F12 takes the raw screenshot.
  return modifiers.shift && key.withShift != None ? key.withShift : key.action;
}

}  // namespace

PlayerAction PlayerActionForUsage(uint32_t usage, KeyModifiers modifiers) {
  for (const PlayerKey& key : PlayerKeys) {
    // The first row with this usage decides, even when its modifier is missing, so a second row
    // for the same key would not be reached.
    if (key.usage == usage) return ActionOf(key, modifiers);
  }
  return None;
}

PlayerAction PlayerActionForBrowserCode(const char* code, KeyModifiers modifiers) {
  if (code == nullptr) return None;
  for (const PlayerKey& key : PlayerKeys) {
    if (std::strcmp(key.browserCode, code) == 0) return ActionOf(key, modifiers);
  }
  return None;
}

bool PlayerActionRepeats(PlayerAction action) {
  return action == PlayerAction::PlayerActionVolumeDown || action == PlayerAction::PlayerActionVolumeUp;
}

uint32_t SteppedVolume(uint32_t volume, PlayerAction action) {
  if (action == PlayerAction::PlayerActionVolumeUp) return volume + VolumeStep < MaxVolume ? volume + VolumeStep : MaxVolume;
  // Compared before subtracting, as volume is unsigned and 5 - 10 would wrap to a huge number: 25
  // gives 15, and 10 or less gives 0.
  if (action == PlayerAction::PlayerActionVolumeDown) return volume > VolumeStep ? volume - VolumeStep : 0;
  return volume;
}

}  // namespace host
