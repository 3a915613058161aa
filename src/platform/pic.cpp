// SPDX-License-Identifier: GPL-3.0-or-later
// 8259 interrupt controllers.
//
// 20h write  ICW1 (bit 4 set, then ICW2-4 on 21h: accepted, not acted on)
//            OCW2: 20h non-specific EOI (ends the highest in service),
//                  60h+n specific EOI of IRQ n
//            OCW3 (bit 3 set): 0Ah reads IRR, 0Bh reads ISR at 20h
// 20h read   IRR or ISR as OCW3 chose
// 21h        interrupt mask (bit n set: IRQ n masked)
// A0h/A1h    the slave: EOIs accepted, mask kept (no device raises IRQ 8-15)
// Priority is fixed, IRQ 0 highest.
#include "platform/machine_internal.h"

namespace machine {

PicState pic;
const ResetAtLoad picAtLoad(ResetOrderPic, pic);

namespace {

void EndOfInterrupt(int irq) {
  if (irq < 0) {
    for (int n = 0; n < 8; ++n) {
      if (pic.inService & (1u << n)) {
        irq = n;
        break;
      }
    }
    if (irq < 0) return;
  }
  if (!(pic.inService & (1u << irq))) return;
  pic.inService = static_cast<uint8_t>(pic.inService & ~(1u << irq));
  if (irq == 1) KeyboardIrqEnded();
}

}  // namespace

void RaiseIrq(uint8_t irq) {
  if (irq < 8) pic.request = static_cast<uint8_t>(pic.request | (1u << irq));
}

int NextIrq() {
  uint8_t offered = static_cast<uint8_t>(pic.request & ~pic.mask);
  for (int n = 0; n < 8; ++n) {
    if (pic.inService & (1u << n)) return -1;  // equal or higher priority in service
    if (offered & (1u << n)) return n;
  }
  return -1;
}

void AcknowledgeIrq(uint8_t irq) {
  pic.request = static_cast<uint8_t>(pic.request & ~(1u << irq));
  pic.inService = static_cast<uint8_t>(pic.inService | (1u << irq));
}

void PicWrite(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x20:
      if (value & 0x10) {
        // ICW2 follows on 21h, then ICW3 unless single, then ICW4 if asked.
        pic.initStep = static_cast<uint8_t>(1 + ((value & 0x02) ? 0 : 1) + ((value & 0x01) ? 1 : 0));
        pic.readIsr = 0;
        pic.mask = 0;
      } else if (value & 0x08) {
        if ((value & 0x03) == 0x02) pic.readIsr = 0;
        if ((value & 0x03) == 0x03) pic.readIsr = 1;
      } else if ((value & 0xE0) == 0x20) {
        EndOfInterrupt(-1);
      } else if ((value & 0xE0) == 0x60) {
        EndOfInterrupt(value & 0x07);
      }
      break;
    case 0x21:
      if (pic.initStep > 0) {
        --pic.initStep;
      } else {
        pic.mask = value;
      }
      break;
    case 0xA1: pic.slaveMask = value; break;
    default: break;
  }
}

uint8_t PicRead(uint16_t port) {
  switch (port) {
    case 0x20: return pic.readIsr ? pic.inService : pic.request;
    case 0x21: return pic.mask;
    case 0xA1: return pic.slaveMask;
    default: return 0;
  }
}

uint8_t PicMask() { return pic.mask; }

}  // namespace machine
