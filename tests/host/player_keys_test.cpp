// SPDX-License-Identifier: GPL-3.0-or-later
// The players' keys: one table for the window (HID usages) and the page
// (KeyboardEvent.code), so both take the same keys for the same actions.
#include <gtest/gtest.h>

#include "host/common/player_keys.h"

namespace {

using host::PlayerAction;

// One row names the same physical key twice, as a HID usage and as a browser code, with one
// expected action for both lookups. The two names must stay in step, or a row would compare
// different keys.
struct KeyCase {
  uint32_t usage;
  const char* code;
  host::KeyModifiers modifiers;
  PlayerAction action;
};

TEST(PlayerKeys, TheWindowAndThePageTakeTheSameKeys) {
  // The three flags are filled by position as Ctrl, Alt, Shift. All are bools, so reordering the
  // struct's fields would still compile but change what each row asks.
  const host::KeyModifiers none{}, ctrl{true, false, false}, alt{false, true, false}, shift{false, false, true};
  // Several keys appear twice with different modifiers, because the modifier decides who gets the
  // key: Enter with Alt is Fullscreen, while plain Enter gives None. The Ctrl+A row checks that
  // Ctrl alone does not claim a key.
  const KeyCase cases[] = {
      {0x48, "Pause", none, PlayerAction::PlayerActionPause},
      {0x13, "KeyP", ctrl, PlayerAction::PlayerActionPause},
      {0x13, "KeyP", none, PlayerAction::PlayerActionNone},  // a P for the show
      {0x2D, "Minus", ctrl, PlayerAction::PlayerActionVolumeDown},
      {0x56, "NumpadSubtract", ctrl, PlayerAction::PlayerActionVolumeDown},
      {0x2E, "Equal", ctrl, PlayerAction::PlayerActionVolumeUp},
      {0x2E, "Equal", none, PlayerAction::PlayerActionNone},
      {0x57, "NumpadAdd", ctrl, PlayerAction::PlayerActionVolumeUp},
      {0x18, "KeyU", ctrl, PlayerAction::PlayerActionMute},
      {0x7F, "AudioVolumeMute", none, PlayerAction::PlayerActionMute},
      {0x80, "AudioVolumeUp", none, PlayerAction::PlayerActionVolumeUp},
      {0x81, "AudioVolumeDown", none, PlayerAction::PlayerActionVolumeDown},
      {0x44, "F11", none, PlayerAction::PlayerActionFullscreen},
      {0x28, "Enter", alt, PlayerAction::PlayerActionFullscreen},
      {0x28, "Enter", none, PlayerAction::PlayerActionNone},  // Enter for the show
      {0x58, "NumpadEnter", alt, PlayerAction::PlayerActionFullscreen},
      {0x45, "F12", none, PlayerAction::PlayerActionScreenshot},
      {0x45, "F12", shift, PlayerAction::PlayerActionRawScreenshot},
      {0x29, "Escape", none, PlayerAction::PlayerActionNone},  // Esc is the show's
      {0x04, "KeyA", ctrl, PlayerAction::PlayerActionNone},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(host::PlayerActionForUsage(c.usage, c.modifiers), c.action);
    EXPECT_EQ(host::PlayerActionForBrowserCode(c.code, c.modifiers), c.action);
  }
  // A null code must give None instead of being read as a string.
  EXPECT_EQ(host::PlayerActionForBrowserCode(nullptr, none), PlayerAction::PlayerActionNone);
}

TEST(PlayerKeys, OnlyTheVolumeRepeatsAndItStaysWithinItsRange) {
  EXPECT_TRUE(host::PlayerActionRepeats(PlayerAction::PlayerActionVolumeUp));
  EXPECT_TRUE(host::PlayerActionRepeats(PlayerAction::PlayerActionVolumeDown));
  // A held key sends repeats, which would flip the pause back and forth or take a run of
  // screenshots.
  EXPECT_FALSE(host::PlayerActionRepeats(PlayerAction::PlayerActionPause));
  EXPECT_FALSE(host::PlayerActionRepeats(PlayerAction::PlayerActionScreenshot));
  // A full step of ten would give 105, so the result stops at 100.
  EXPECT_EQ(host::SteppedVolume(95, PlayerAction::PlayerActionVolumeUp), 100u);
  EXPECT_EQ(host::SteppedVolume(100, PlayerAction::PlayerActionVolumeUp), 100u);
  EXPECT_EQ(host::SteppedVolume(70, PlayerAction::PlayerActionVolumeDown), 60u);
  // The step down is ten, as 70 to 60 shows; from 5 it ends at 0 instead of passing below it.
  EXPECT_EQ(host::SteppedVolume(5, PlayerAction::PlayerActionVolumeDown), 0u);
  // An action that is not a volume step returns the level unchanged, so muting does not lose the
  // 40.
  EXPECT_EQ(host::SteppedVolume(40, PlayerAction::PlayerActionMute), 40u);
}

}  // namespace
