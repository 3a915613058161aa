// SPDX-License-Identifier: GPL-3.0-or-later
// The BIOS's part of low memory and its two hardware interrupt handlers.
//
// 0000h-03FFh  interrupt vector table (segment:offset each, F000h:xxxx at power-on)
// 40:1Ah/1Ch   keyboard buffer head/tail, offsets into 40:1Eh..3Dh (16 words)
// 40:49h       current video mode
// 40:6Ch       timer ticks since midnight (dword), 40:70h midnight flag
// 40:80h/82h   keyboard buffer start/end offsets
// IRQ 0 (int 08h): tick count + 1, EOI.
// IRQ 1 (int 09h): reads 60h; a make code of a key (not a shift or lock key)
// goes into the buffer as ASCII and scan code; acknowledge on 61h, EOI.
#include <cstring>

#include "platform/machine_internal.h"

namespace machine {

namespace {

constexpr uint32_t TickCount = BiosDataArea + 0x6C;
constexpr uint32_t MidnightFlag = BiosDataArea + 0x70;
constexpr uint32_t TicksPerDay = 0x1800B0;
constexpr uint32_t KeyHead = BiosDataArea + 0x1A;
constexpr uint32_t KeyTail = BiosDataArea + 0x1C;
constexpr uint16_t KeyBufferStart = 0x1E;
constexpr uint16_t KeyBufferEnd = 0x3E;

uint16_t Word(uint32_t at) { return static_cast<uint16_t>(conventional[at] | (conventional[at + 1] << 8)); }
void SetWord(uint32_t at, uint16_t v) {
  conventional[at] = static_cast<uint8_t>(v);
  conventional[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t Dword(uint32_t at) { return Word(at) | (static_cast<uint32_t>(Word(at + 2)) << 16); }
void SetDword(uint32_t at, uint32_t v) {
  SetWord(at, static_cast<uint16_t>(v));
  SetWord(at + 2, static_cast<uint16_t>(v >> 16));
}

// Set-1 make codes 00h-39h to unshifted ASCII (0: no character).
constexpr char AsciiOfScan[0x3A] = {
    0,    0x1B, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 0x08, 0x09,
    'q',  'w',  'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 0x0D, 0,   'a',  's',
    'd',  'f',  'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,  '\\', 'z', 'x', 'c',  'v',
    'b',  'n',  'm', ',', '.', '/', 0,   '*', 0,   ' '};

bool IsShiftOrLock(uint8_t code) {
  return code == 0x1D || code == 0x2A || code == 0x36 || code == 0x38 || code == 0x3A ||
         code == 0x45 || code == 0x46;
}

}  // namespace

uint32_t IvtEntry(uint8_t vector) { return Dword(vector * 4u); }

void SetIvtEntry(uint8_t vector, uint32_t segmentOffset) {
  SetWord(vector * 4u, static_cast<uint16_t>(segmentOffset));
  SetWord(vector * 4u + 2, static_cast<uint16_t>(segmentOffset >> 16));
}

void BiosTimerIrq() {
  uint32_t ticks = Dword(TickCount) + 1;
  if (ticks >= TicksPerDay) {
    ticks = 0;
    conventional[MidnightFlag] = 1;
  }
  SetDword(TickCount, ticks);
  PicWrite(0x20, 0x20);
}

void BiosKeyboardIrq() {
  uint8_t code = KeyboardData();
  if (!(code & 0x80) && !IsShiftOrLock(code)) {
    uint8_t ascii = code < sizeof(AsciiOfScan) ? static_cast<uint8_t>(AsciiOfScan[code]) : 0;
    uint16_t tail = Word(KeyTail);
    uint16_t next = static_cast<uint16_t>(tail + 2 == KeyBufferEnd ? KeyBufferStart : tail + 2);
    if (next != Word(KeyHead)) {  // full: the key is dropped (the BIOS beeps)
      SetWord(BiosDataArea + tail, static_cast<uint16_t>(ascii | (code << 8)));
      SetWord(KeyTail, next);
    }
  }
  uint8_t portB = KeyboardRead(0x61);
  KeyboardWrite(0x61, static_cast<uint8_t>(portB | 0x80));
  KeyboardWrite(0x61, portB);
  PicWrite(0x20, 0x20);
}

// More than values: the vectors and the BIOS's variables are written into
// conventional memory, which is cleared before.
void ResetBiosData() {
  for (uint32_t v = 0; v < 256; ++v) SetIvtEntry(static_cast<uint8_t>(v), 0xF0000000u | (0x1000 + v * 4));
  SetWord(KeyHead, KeyBufferStart);
  SetWord(KeyTail, KeyBufferStart);
  SetWord(BiosDataArea + 0x80, KeyBufferStart);
  SetWord(BiosDataArea + 0x82, KeyBufferEnd);
  conventional[BiosDataArea + 0x49] = 0x03;
  SetDword(TickCount, 0);
}
const ResetAtLoad biosDataAtLoad(ResetOrderBiosData, ResetBiosData);

uint32_t BiosTickCount() { return Dword(TickCount); }

int BiosKeyBufferCount() {
  int used = Word(KeyTail) - Word(KeyHead);
  if (used < 0) used += KeyBufferEnd - KeyBufferStart;
  return used / 2;
}

}  // namespace machine
