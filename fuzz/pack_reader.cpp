// SPDX-License-Identifier: GPL-3.0-or-later
// VELTRA.DAT through OpenDataPack and ReadNextBlob, as many records as the
// built-in script consumes and a few more.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "pack/data_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::WriteFile("VELTRA.DAT", data, size);
  harness::PowerOn();
  // The decoders' view ends at blobLength: what lies behind it is off limits.
  OpenDataPack();
  uint64_t consumed = 0;
  for (int record = 0; record < 24 && packFault == PackFaultNone; ++record) {
    ReadNextBlob();
    if (blobLength > BlobBufferSize) __builtin_trap();
    if (packFault == PackFaultNone) {
      consumed += 4 + uint64_t{blobLength};
      if (consumed > size || packRecordsRead != static_cast<uint32_t>(record + 1)) __builtin_trap();
    }
  }
  CloseDataPack();
  harness::EndInput();
  return 0;
}
