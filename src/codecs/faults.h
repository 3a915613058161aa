// SPDX-License-Identifier: GPL-3.0-or-later
// What a parser found wrong with a blob: codes with the numbers that go with
// them, in the order met. The player and the pack tool each put them into
// words of their own; the rules that find them live once, in the parser.
#pragma once

#include <cstdint>

struct Fault {
  uint8_t code = 0;
  uint32_t a = 0;
  uint32_t b = 0;
};

struct Faults {
  static constexpr uint32_t Capacity = 8;
  uint32_t count = 0;
  Fault items[Capacity];

  // Faults beyond the capacity are dropped: the first ones tell the story.
  void Add(uint8_t code, uint32_t a = 0, uint32_t b = 0) {
    if (count < Capacity) items[count++] = Fault{code, a, b};
  }
  const Fault* Find(uint8_t code) const {
    for (uint32_t i = 0; i < count; ++i)
      if (items[i].code == code) return &items[i];
    return nullptr;
  }
};
