// MURANE.MOD through LoadModule, with the Gravis driver selected so that the
// samples go to the card's memory.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "music/music.h"
#include "show/show.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::WriteFile("MURANE.MOD", data, size);
  harness::PowerOn();
  SelectSoundDriver(1);
  uint8_t status = LoadModule("MURANE.MOD");
  if (status != ModuleLoaded && status != ModuleBadHeader) __builtin_trap();
  if (status == ModuleLoaded && size < ModuleHeaderSize) __builtin_trap();
  harness::EndInput();
  return 0;
}
