// SPDX-License-Identifier: GPL-3.0-or-later
// The data pack VELTRA.DAT and the three buffers the show allocates once.
#pragma once

#include <cstdint>

constexpr uint32_t TransferBufferSize = 0x8000;   // 32,768, below 1 MiB
constexpr uint32_t FrameStoreSize = 0x28000;      // 163,840
constexpr uint32_t BlobBufferSize = 0x7C830;      // 510,000

extern uint8_t* TransferBuffer;
extern uint8_t* FrameStore;
extern uint8_t* BlobBuffer;
extern uint16_t transferSegment;
extern uint16_t transferOffset;

// Length of the blob now in BlobBuffer: decoders bound every read by it.
extern uint32_t blobLength;

// DOS handle of the open pack.
extern uint16_t packHandle;

// What went wrong with the pack, if anything. The reader records the first
// fault and reads nothing after it; the activation that needs the blob stops
// the show in order with a message.
enum PackFault : uint8_t {
  PackFaultNone = 0,
  PackFaultNotOpened,      // VELTRA.DAT missing or unopenable
  PackFaultNoRecord,       // end of file where a record should start
  PackFaultShortLength,    // end of file inside a record's length
  PackFaultShortBlob,      // end of file inside a blob
  PackFaultOversized,      // blobLength above 510,000
  PackFaultReadError,      // DOS refused a read
};
extern PackFault packFault;
extern uint32_t packFaultRecord;   // record number, from 0
extern uint32_t packFaultLength;   // the record's blobLength (short and oversized blobs)
extern uint32_t packRecordsRead;   // records consumed so far
extern uint16_t packDosError;      // DOS error code when the open or a read failed

// The DOS file name of the pack.
constexpr char DataPackName[] = "VELTRA.DAT";

// False when a buffer could not be allocated; the ones after it are not
// asked for.
bool AllocateBuffers();
void OpenDataPack();
void ReadNextBlob();
void CloseDataPack();
