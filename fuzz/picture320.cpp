// SPDX-License-Identifier: GPL-3.0-or-later
// A 320x200 picture blob through the still-picture set-up's decoder.
#include <cstddef>
#include <cstdint>

#include "codecs/blob.h"
#include "codecs/picture.h"
#include "harness.h"
#include "screen/video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::PowerOn();
  SetVideoMode(0x13);
  const std::vector<uint8_t> before = harness::SnapshotPlanes();
  harness::LoadBlob(data, size);
  ShowPicture320(CurrentBlob());
  // Mode 13h: screen byte o lies in plane o & 3 at o >> 2. The run that
  // crosses byte 64,000 is completed: at most 128 bytes past it.
  for (int p = 0; p < 4; ++p) harness::CheckPlanesUnchanged(before, p, (64000 + 128) / 4);
  harness::EndInput();
  return 0;
}
