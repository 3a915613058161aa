// SPDX-License-Identifier: GPL-3.0-or-later
// An FLI blob through StartFli and a few hundred frames.
#include <cstddef>
#include <cstdint>

#include "codecs/fli.h"
#include "harness.h"
#include "screen/video.h"
#include "show/show_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::PowerOn();
  harness::LoadBlob(data, size);
  showState.showMode = ModeFli;
  StartFli();
  const std::vector<uint8_t> before = harness::SnapshotPlanes();
  // What a frame reads and writes depends on the blob alone, not on the
  // screen: once playback has come back to the first frame twice, the rest
  // repeats what was already decoded.
  int loops = 0;
  for (int i = 0; i < 300 && loops < 2; ++i) {
    DecodeFliFrame();
    if (fliState.fliNextFrame == 128) ++loops;
  }
  // Mode 13h: screen byte o lies in plane o & 3 at o >> 2; 64,000 bytes.
  for (int p = 0; p < 4; ++p) harness::CheckPlanesUnchanged(before, p, 16000);
  harness::EndInput();
  return 0;
}
