// What the show calls of the module player.
#pragma once

#include <cstdint>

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

uint8_t DetectSoundDevice();
void SelectSoundDriver(uint8_t n);
uint8_t LoadModule(const char* fileName);
void StartMusic();
void StopMusic();
void ResetMusic();
