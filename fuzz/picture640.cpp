// SPDX-License-Identifier: GPL-3.0-or-later
// A 640x480 picture blob through the still-picture set-up's decoder.
#include <cstddef>
#include <cstdint>

#include "codecs/blob.h"
#include "codecs/picture.h"
#include "harness.h"
#include "screen/video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::PowerOn();
  SetVideoMode(0x12);
  const std::vector<uint8_t> before = harness::SnapshotPlanes();
  harness::LoadBlob(data, size);
  ShowPicture640(CurrentBlob());
  // Two planes of 480 rows of 80 bytes; the run that crosses the end is
  // completed, at most 128 bytes into row 480. Planes 2 and 3 are never written.
  harness::CheckPlanesUnchanged(before, 0, 481 * 80);
  harness::CheckPlanesUnchanged(before, 1, 481 * 80);
  harness::CheckPlanesUnchanged(before, 2, 0);
  harness::CheckPlanesUnchanged(before, 3, 0);
  harness::EndInput();
  return 0;
}
