// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/data_pack.h"
#include "platform/platform.h"
#include "platform/machine.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"
#include "support/test_files.h"

using namespace machine_fixture;
using namespace pack_fixture;
using test_files::SameBytes;

namespace {

// Checks how a data pack is read: each record is a four-byte length and its bytes, fetched by DOS
// reads into a transfer buffer in low memory and copied on to BlobBuffer. The tests build a pack
// file, power on, allocate the buffers, open the pack and then call ReadNextBlob once for each
// record. They compare the bytes, the fault variables and the sizes of the DOS reads taken from a
// trace. The remaining tests cover a missing pack and where the buffers are placed.
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes b(size);
  // The product alone repeats every 256 bytes. The shifted term adds 1 every 2048 bytes, so
  // neighbouring 32768-byte pieces differ by 16 and a repeated or swapped piece is noticed.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 31 + (i >> 11) + seed);
  return b;
}

// The byte counts of the DOS reads since the last call.
std::vector<uint16_t> TakeReads(TraceRecorder& trace, size_t& seen) {
  std::vector<uint16_t> reads;
  // The caller keeps seen between calls, so every read is reported once. CX holds the count asked
  // for, which can be more than the file delivers.
  for (; seen < trace.events.size(); ++seen) {
    const machine::TraceEvent& e = trace.events[seen];
    if (e.kind == machine::TraceKind::RealModeInt && e.port == 0x21 && (e.ax >> 8) == 0x3F) reads.push_back(e.cx);
  }
  return reads;
}

std::vector<uint16_t> ExpectedReads(size_t length) {
  // The length field is a read of its own. A 32769-byte record gives 4, 32768 and 1; an empty one
  // gives only the 4.
  std::vector<uint16_t> reads{4};
  for (size_t left = length; left > 0; left -= std::min<size_t>(left, TransferBufferSize))
    reads.push_back(static_cast<uint16_t>(std::min<size_t>(left, TransferBufferSize)));
  return reads;
}

class DataPackTest : public ::testing::Test {
 protected:
  void Start(const Bytes& pack) {
    dir.Write("VELTRA.DAT", pack);
    PowerOn(ConfigIn(dir.Path()), &host);
    AllocateBuffers();
    OpenDataPack();
    ASSERT_EQ(packFault, PackFaultNone);
  }
  TempDir dir;
  RecordingHost host{/*keepPixels=*/false};
};

TEST_F(DataPackTest, ReadsEachRecordThroughTheTransferBufferInPieces) {
  // Lengths around the piece size, an empty record, and the largest blob.
  const std::vector<size_t> sizes{100, 0, 32768, 32769, 510000, 7};
  std::vector<Bytes> blobs;
  for (size_t i = 0; i < sizes.size(); ++i) blobs.push_back(Pattern(sizes[i], static_cast<uint8_t>(i)));
  TraceRecorder trace;
  Start(Pack(blobs));
  size_t seen = 0;
  // Drops whatever was read while the pack was opened, so that the first record starts with an
  // empty list.
  TakeReads(trace, seen);
  const Bytes& first = blobs[0];
  for (size_t i = 0; i < blobs.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i) + " of " + std::to_string(sizes[i]) + " bytes");
    ReadNextBlob();
    EXPECT_EQ(packFault, PackFaultNone);
    EXPECT_EQ(blobLength, sizes[i]);
    EXPECT_EQ(TakeReads(trace, seen), ExpectedReads(sizes[i]));
    EXPECT_TRUE(SameBytes(BlobBuffer, blobs[i], "BlobBuffer"));
    // An empty record leaves what the previous blob put there.
    if (sizes[i] == 0) {
      // The empty record is the second one, so the buffer must still hold the first.
      EXPECT_TRUE(SameBytes(BlobBuffer, first, "BlobBuffer"));
    }
  }
  EXPECT_EQ(packRecordsRead, blobs.size());
}

TEST_F(DataPackTest, TransferBufferIsInConventionalMemoryAndAddressedByItsRealModeAddress) {
  Start(Pack({Pattern(10, 1)}));
  const uint8_t* memory = machine::ConventionalMemory();
  // A real-mode address is the segment times 16 plus the offset, and the whole buffer has to end
  // below 1 MiB.
  uint32_t linear = uint32_t{transferSegment} * 16 + transferOffset;
  ASSERT_LT(linear + TransferBufferSize, 0x100000u);
  ReadNextBlob();
  // The DOS read landed at segment:offset, the copy came from there.
  EXPECT_EQ(std::memcmp(memory + linear, BlobBuffer, 10), 0);
  EXPECT_LT(transferOffset, 16);
}

// What a bad second record must leave behind: blobLength counts the bytes that did arrive,
// faultLength is the length the record claimed, and reads lists the DOS reads made for that record
// alone.
struct FaultCase {
  const char* name;
  Bytes tail;                 // bytes after one good record
  PackFault fault;
  uint32_t blobLength;        // what the decoders may see
  uint32_t faultLength;
  std::vector<uint16_t> reads;
};

Bytes Le32(uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(DataPackTest, UnreadableRecordsAreRecordedAndNothingIsReadPastThem) {
  const Bytes cut = Pattern(500, 9);
  // In the later-piece case the record claims 40000 bytes, so the reads ask for 32768 and 7232.
  // Only 5 bytes remain for the second, which makes blobLength 32773. The oversized record is
  // turned down after its length alone, before any of its bytes are read.
  const std::vector<FaultCase> cases{
      {"file ends before the record", {}, PackFaultNoRecord, 0, 0, {4}},
      {"file ends inside the length", {0x10, 0x00}, PackFaultShortLength, 0, 0, {4}},
      {"file ends inside the blob", Concat(Le32(1000), cut), PackFaultShortBlob, 500, 1000, {4, 1000}},
      {"file ends inside a later piece", Concat(Le32(40000), Pattern(32768 + 5, 3)), PackFaultShortBlob, 32773,
       40000, {4, 32768, 7232}},
      {"blob longer than the BlobBuffer", Concat(Le32(510001), Pattern(510001, 4)), PackFaultOversized, 0, 510001,
       {4}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir caseDir;
    caseDir.Write("VELTRA.DAT", Concat(Record(Pattern(20, 1)), c.tail));
    PowerOn(ConfigIn(caseDir.Path()), &host);
    TraceRecorder trace;
    AllocateBuffers();
    OpenDataPack();
    // The good record is consumed first, which is why the fault is expected at record 1.
    ReadNextBlob();
    ASSERT_EQ(packFault, PackFaultNone);
    size_t seen = 0;
    TakeReads(trace, seen);
    ReadNextBlob();
    EXPECT_EQ(packFault, c.fault);
    EXPECT_EQ(packFaultRecord, 1u);
    EXPECT_EQ(blobLength, c.blobLength);
    EXPECT_EQ(packFaultLength, c.faultLength);
    EXPECT_EQ(TakeReads(trace, seen), c.reads);
    if (c.fault == PackFaultShortBlob) {
      // The bytes that arrived before the cut are kept in the buffer; the first four of the tail
      // are the length field.
      EXPECT_TRUE(SameBytes(BlobBuffer, Bytes(c.tail.begin() + 4, c.tail.end()), "BlobBuffer"));
    }
    // Past a fault the reader stays put.
    ReadNextBlob();
    // A further call makes no DOS read and clears blobLength, while the recorded fault keeps
    // pointing at the record that caused it.
    EXPECT_EQ(TakeReads(trace, seen), std::vector<uint16_t>{});
    EXPECT_EQ(blobLength, 0u);
    EXPECT_EQ(packFaultRecord, 1u);
  }
}

TEST_F(DataPackTest, MissingPackIsRecordedWithTheDosError) {
  PowerOn(ConfigIn(dir.Path()), &host);
  AllocateBuffers();
  OpenDataPack();
  EXPECT_EQ(packFault, PackFaultNotOpened);
  // DOS error 2 means file not found; no pack was written to the directory.
  EXPECT_EQ(packDosError, 2);
}

TEST_F(DataPackTest, BuffersComeInOrderFromTheirPools) {
  struct Case {
    uint32_t conventionalKb;
    bool frameStoreLow;
  };
  // The BlobBuffer never fits below 640 KiB next to the other two; the
  // FrameStore does when there is room for it.
  for (const Case& c : {Case{600, true}, Case{100, false}}) {
    SCOPED_TRACE(std::to_string(c.conventionalKb) + " KiB conventional");
    PowerOn(ConfigIn(dir.Path(), c.conventionalKb), &host);
    AllocateBuffers();
    const uint8_t* low = machine::ConventionalMemory();
    // Low means within the first 1 MiB from the start of conventional memory.
    auto isLow = [&](const uint8_t* p) { return p >= low && p < low + 0x100000; };
    EXPECT_TRUE(isLow(TransferBuffer));
    EXPECT_EQ(isLow(FrameStore), c.frameStoreLow);
    if (c.frameStoreLow) {
      EXPECT_EQ(FrameStore, TransferBuffer + TransferBufferSize);
    } else {
      // With 100 KiB the FrameStore no longer fits behind the transfer buffer and moves to the
      // pool of the BlobBuffer, directly in front of it.
      EXPECT_EQ(BlobBuffer, FrameStore + FrameStoreSize);
    }
    EXPECT_FALSE(isLow(BlobBuffer));
    EXPECT_EQ(uint32_t{transferSegment} * 16 + transferOffset, ProgramToLinear(TransferBuffer));
  }
}

}  // namespace
