// SPDX-License-Identifier: GPL-3.0-or-later
// What the show calls of the module player.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The active driver's record of entry points, in this order.
struct MusicDriver {
  bool (*detect)();
  bool (*init)();
  void (*shutdown)();
  void (*start)();
  void (*stop)();
  void (*uploadSigned)(const uint8_t* data, uint32_t length, uint32_t address);
  void (*uploadUnsigned)(const uint8_t* data, uint32_t length, uint32_t address);
  void (*uploadDelta)(const uint8_t* data, uint32_t length, uint32_t address);
  uint8_t (*readMemory)(uint32_t address);
  void (*setPanPositions)(const uint8_t* table);  // 32 voices
  const char* name;                               // "No sound", "Gravis UltraSound"
  uint8_t device;                                 // 0 silent, 1 Gravis UltraSound
};

extern MusicDriver musicDriver;

// LoadModule statuses.
enum : uint8_t {
  ModuleLoaded = 0,
  ModuleNotOpened = 1,
  ModuleNoLowMemory = 2,
  ModuleBadHeader = 3,
};

// The player's own state on the show's side (the mixer behind the host's
// audio output keeps its own).
struct MusicState {
  uint16_t basePort;            // ULTRASND: first number, digits as hexadecimal
  uint8_t irq;                  // ULTRASND: fourth number (2 counts as 9)
  IrqHandler savedIrq0;         // silent driver: the handler it found
  uint8_t irq0Hooked;
  uint8_t audioOpen;            // Gravis: the host's sound output is ours
  uint8_t moduleLoaded;         // the mixer holds a module
  uint8_t panPositions[32];     // as last set through the driver
};

extern MusicState musicState;

constexpr uint16_t SilentTimerDivisor = 0x5D37;  // about 50 Hz
constexpr uint32_t ModuleHeaderSize = 1084;

uint8_t DetectSoundDevice();
void SelectSoundDriver(uint8_t n);
uint8_t LoadModule(const char* fileName);
void StartMusic();
void StopMusic();
void ResetMusic();
