// SPDX-License-Identifier: GPL-3.0-or-later
// VGA sequencer and graphics controller.
//
// 3C4h index, 3C5h data:
//   02h  map mask: planes 0-3 a CPU write reaches
//   04h  memory mode: bit 3 chain-4 (offset o -> plane o & 3, address o >> 2)
//   00h, 01h, 03h kept, no effect
// 3CEh index, 3CFh data: graphics controller registers 00h-08h kept; the
// machine always writes in write mode 0 with the map mask alone.
#include "platform/machine_internal.h"

namespace machine {

SequencerState sequencer;
const ResetAtLoad sequencerAtLoad(ResetOrderSequencer, sequencer);

namespace {

struct GraphicsState {
  uint8_t index = 0;
  std::array<uint8_t, 9> regs{};
};
GraphicsState graphics;
const ResetAtLoad graphicsAtLoad(ResetOrderSequencer, graphics);

}  // namespace

void SequencerWrite(uint16_t port, uint8_t value) {
  if (port == 0x3C4) {
    sequencer.index = value;
  } else if (sequencer.index < sequencer.regs.size()) {
    sequencer.regs[sequencer.index] = sequencer.index == 2 ? static_cast<uint8_t>(value & 0x0F) : value;
  }
}

uint8_t SequencerRead(uint16_t port) {
  if (port == 0x3C4) return sequencer.index;
  return sequencer.index < sequencer.regs.size() ? sequencer.regs[sequencer.index] : 0xFF;
}

void GraphicsWrite(uint16_t port, uint8_t value) {
  if (port == 0x3CE) {
    graphics.index = value;
  } else if (graphics.index < graphics.regs.size()) {
    graphics.regs[graphics.index] = value;
  }
}

uint8_t GraphicsRead(uint16_t port) {
  if (port == 0x3CE) return graphics.index;
  return graphics.index < graphics.regs.size() ? graphics.regs[graphics.index] : 0xFF;
}

uint8_t MapMask() { return CurrentMapMask(); }

}  // namespace machine
