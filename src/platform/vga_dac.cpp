// SPDX-License-Identifier: GPL-3.0-or-later
// The VGA colour path: attribute controller palette, then the DAC.
//
// 3C0h  attribute controller: index, then data, alternately (a read of 3DAh
//       makes the next write an index); registers 00h-0Fh are the 16
//       palette entries (6-bit), 10h-14h mode control and the rest (kept)
// 3C1h  read the indexed attribute register
// 3C7h  DAC read index, 3C8h DAC write index (both start again at red)
// 3C9h  DAC data: red, green, blue, 6 bits each; the index advances after
//       blue and wraps from 255 to 0
#include "platform/machine_internal.h"

namespace machine {

DacState dac;
const ResetAtLoad dacAtLoad(ResetOrderDac, dac);

void DacWrite(uint16_t port, uint8_t value) {
  if (port == 0x3C0 || port == 0x3C9) coloursChanged = true;
  switch (port) {
    case 0x3C0:
      if (!dac.attributeFlipFlop) {
        dac.attributeIndex = static_cast<uint8_t>(value & 0x1F);
      } else if (dac.attributeIndex < sizeof dac.attribute) {
        dac.attribute[dac.attributeIndex] =
            dac.attributeIndex < 16 ? static_cast<uint8_t>(value & 0x3F) : value;
      }
      dac.attributeFlipFlop = !dac.attributeFlipFlop;
      break;
    case 0x3C7:
      dac.readIndex = value;
      dac.readComponent = 0;
      break;
    case 0x3C8:
      dac.writeIndex = value;
      dac.writeComponent = 0;
      break;
    case 0x3C9:
      dac.values[dac.writeIndex * 3 + dac.writeComponent] = static_cast<uint8_t>(value & 0x3F);
      if (++dac.writeComponent == 3) {
        dac.writeComponent = 0;
        ++dac.writeIndex;  // 8 bits: 255 wraps to 0
      }
      break;
    default: break;
  }
}

void DacWriteData(const uint8_t* data, uint32_t count) {
  if (count == 0) return;
  coloursChanged = true;
  uint32_t i = 0;
  while (i < count && dac.writeComponent != 0) DacWrite(0x3C9, data[i++]);
  // Whole entries, up to the wrap from 255 to 0 at a time.
  while (count - i >= 3) {
    const uint32_t room = 256u - dac.writeIndex;
    const uint32_t entries = (count - i) / 3 < room ? (count - i) / 3 : room;
    uint8_t* out = dac.values + dac.writeIndex * 3;
    const uint8_t* in = data + i;
    for (uint32_t k = 0; k < entries * 3; ++k) out[k] = static_cast<uint8_t>(in[k] & 0x3F);
    dac.writeIndex = static_cast<uint8_t>(dac.writeIndex + entries);
    i += entries * 3;
  }
  while (i < count) DacWrite(0x3C9, data[i++]);
}

uint8_t DacRead(uint16_t port) {
  switch (port) {
    case 0x3C1:
      return dac.attributeIndex < sizeof dac.attribute ? dac.attribute[dac.attributeIndex] : 0;
    case 0x3C7: return 0x03;  // DAC state: reading
    case 0x3C8: return dac.writeIndex;
    case 0x3C9: {
      uint8_t value = dac.values[dac.readIndex * 3 + dac.readComponent];
      if (++dac.readComponent == 3) {
        dac.readComponent = 0;
        ++dac.readIndex;
      }
      return value;
    }
    default: return 0xFF;
  }
}

void ResetAttributeFlipFlop() { dac.attributeFlipFlop = false; }

const uint8_t* Dac() { return dac.values; }

uint8_t AttributeRegister(int index) { return index >= 0 && index < 16 ? dac.attribute[index] : 0; }

}  // namespace machine
