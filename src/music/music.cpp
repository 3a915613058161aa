#include "music/music.h"

MusicDriver musicDriver{};

uint8_t DetectSoundDevice() { return 0; }
void SelectSoundDriver(uint8_t n) { (void)n; }
uint8_t LoadModule(const char* fileName) {
  (void)fileName;
  return ModuleNotOpened;
}
void StartMusic() {}
void StopMusic() {}
void ResetMusic() { musicDriver = MusicDriver{}; }
