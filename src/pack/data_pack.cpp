// SPDX-License-Identifier: GPL-3.0-or-later
#include "pack/data_pack.h"

#include <cstring>

#include "platform/load_values.h"
#include "platform/platform.h"

// Reads a file of length-prefixed records, one per call, through DOS interrupts. Each DOS read
// lands in TransferBuffer, and a record's bytes are copied from there into BlobBuffer, with
// blobLength saying how many are valid. ReadNextBlob needs both AllocateBuffers and OpenDataPack
// done first. The first fault sticks in the shared globals, and later reads then yield an empty
// blob. This one list both defines those globals and resets them, so a new entry needs adding only
// here.
#define PACK_GLOBALS(X)                  \
  X(uint8_t*, TransferBuffer, nullptr)   \
  X(uint8_t*, FrameStore, nullptr)       \
  X(uint8_t*, BlobBuffer, nullptr)       \
  X(uint16_t, transferSegment, 0)        \
  X(uint16_t, transferOffset, 0)         \
  X(uint32_t, blobLength, 0)             \
  X(uint16_t, packHandle, 0)             \
  X(PackFault, packFault, PackFaultNone) \
  X(uint32_t, packFaultRecord, 0)        \
  X(uint32_t, packFaultLength, 0)        \
  X(uint32_t, packRecordsRead, 0)        \
  X(uint16_t, packDosError, 0)

PACK_GLOBALS(DEFINE_AT_LOAD)

namespace {

void ResetDataPack() { PACK_GLOBALS(RESTORE_AT_LOAD) }
const ResetAtLoad dataPackAtLoad(ResetOrderDataPack, ResetDataPack);

constexpr uint8_t DosInterrupt = 0x21;
constexpr uint16_t DosOpenReadWrite = 0x3D02;
constexpr uint16_t DosRead = 0x3F00;
constexpr uint16_t DosClose = 0x3E00;

// One DOS read of count bytes from the pack into the TransferBuffer; the
// number of bytes read, or false when DOS refused.
bool ReadIntoTransfer(uint16_t count, uint16_t& got) {
  SetAx(DosRead);
  SetBx(packHandle);
  SetCx(count);
  realModeRegisters.ds = transferSegment;
  SetDx(transferOffset);
  uint16_t flags = RealModeCall(DosInterrupt);
  if (flags & CarryFlag) {
    packDosError = GetAx();
    return false;
  }
  got = GetAx();
  // Callers copy got bytes and subtract it from what remains, so a larger value would overrun the
  // copy and wrap the count.
  if (got > count) got = count;
  return true;
}

void RecordFault(PackFault fault) {
  packFault = fault;
  // Only complete records are counted, so this is the zero-based index of the failing one: after
  // three good records it is 3.
  packFaultRecord = packRecordsRead;
}

}  // namespace

bool AllocateBuffers() {
  TransferBuffer = AllocLowMemory(TransferBufferSize);
  if (TransferBuffer == nullptr) return false;
  FrameStore = AllocMemory(FrameStoreSize);
  if (FrameStore == nullptr) return false;
  BlobBuffer = AllocMemory(BlobBufferSize);
  if (BlobBuffer == nullptr) return false;
  // DOS takes the buffer as a real-mode segment and offset, worked out once here for every later
  // read.
  uint32_t linear = ProgramToLinear(TransferBuffer);
  transferSegment = RealModeSegment(linear);
  transferOffset = RealModeOffset(linear);
  return true;
}

void OpenDataPack() {
  // DOS reads the name from conventional memory.
  uint8_t* name = AllocProgramData(sizeof(DataPackName));
  std::memcpy(name, DataPackName, sizeof(DataPackName));
  uint32_t linear = ProgramToLinear(name);
  SetAx(DosOpenReadWrite);
  realModeRegisters.ds = RealModeSegment(linear);
  SetDx(RealModeOffset(linear));
  uint16_t flags = RealModeCall(DosInterrupt);
  if (flags & CarryFlag) {
    packDosError = GetAx();
    RecordFault(PackFaultNotOpened);
    return;
  }
  packHandle = GetAx();
}

void ReadNextBlob() {
  // Past a fault the file position is unknown: nothing more is read.
  if (packFault != PackFaultNone) {
    blobLength = 0;
    return;
  }
  uint16_t got = 0;
  if (!ReadIntoTransfer(4, got)) {
    blobLength = 0;
    RecordFault(PackFaultReadError);
    return;
  }
  if (got < 4) {
    blobLength = 0;
    // Nothing at all means the file ended between records; 1 to 3 bytes mean it was cut inside a
    // length.
    RecordFault(got == 0 ? PackFaultNoRecord : PackFaultShortLength);
    return;
  }
  // Little-endian: bytes 10 27 00 00 (hex) give 10000.
  uint32_t length = uint32_t{TransferBuffer[0]} | uint32_t{TransferBuffer[1]} << 8 |
                    uint32_t{TransferBuffer[2]} << 16 | uint32_t{TransferBuffer[3]} << 24;
  if (length > BlobBufferSize) {
    blobLength = 0;
    packFaultLength = length;
    RecordFault(PackFaultOversized);
    return;
  }
  uint8_t* destination = BlobBuffer;
  uint32_t remaining = length;
  while (remaining > 0) {
    // TransferBufferSize must stay below 65536, which would cast to 0 and keep the loop from
    // advancing.
    uint16_t piece = static_cast<uint16_t>(remaining < TransferBufferSize ? remaining : TransferBufferSize);
    if (!ReadIntoTransfer(piece, got)) {
      blobLength = static_cast<uint32_t>(destination - BlobBuffer);
      packFaultLength = length;
      RecordFault(PackFaultReadError);
      return;
    }
    std::memcpy(destination, TransferBuffer, got);
    destination += got;
    remaining -= got;
    if (got < piece) {
      // What did arrive is kept: a 100-byte record cut after 60 leaves blobLength 60 and
      // packFaultLength 100.
      blobLength = static_cast<uint32_t>(destination - BlobBuffer);
      packFaultLength = length;
      RecordFault(PackFaultShortBlob);
      return;
    }
  }
  // A zero length skips the loop and still counts as a record; packFault tells it from a failure.
  blobLength = length;
  ++packRecordsRead;
}

void CloseDataPack() {
  SetAx(DosClose);
  SetBx(packHandle);
  RealModeCall(DosInterrupt);
}
