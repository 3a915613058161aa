// SPDX-License-Identifier: GPL-3.0-or-later
// Hand-built FLI blobs and a machine with the blob in BlobBuffer, for the
// player's tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/fli.h"
#include "pack/data_pack.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "screen/video.h"
#include "show/show.h"
#include "support/test_files.h"

namespace fli_test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t ScreenBytes = 64000;
constexpr uint16_t TypeColor = 11, TypeLc = 12, TypeBlack = 13, TypeBrun = 15, TypeCopy = 16;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A chunk whose size field is the real one unless sizeOverride is given.
inline Bytes Chunk(uint16_t type, const Bytes& data, int64_t sizeOverride = -1) {
  Bytes out;
  Put32(out, sizeOverride >= 0 ? static_cast<uint32_t>(sizeOverride) : static_cast<uint32_t>(data.size() + 6));
  Put16(out, type);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A frame record; chunkCount defaults to the number of chunks given.
inline Bytes Frame(const std::vector<Bytes>& chunks, int chunkCount = -1, int64_t sizeOverride = -1) {
  Bytes body;
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes out;
  Put32(out, sizeOverride >= 0 ? static_cast<uint32_t>(sizeOverride) : static_cast<uint32_t>(body.size() + 16));
  Put16(out, 0xF1FA);
  Put16(out, chunkCount >= 0 ? static_cast<uint32_t>(chunkCount) : static_cast<uint32_t>(chunks.size()));
  out.resize(16, 0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes Fli(uint16_t frames, uint16_t speed, const std::vector<Bytes>& records) {
  Bytes out(128, 0);
  out[4] = 0x11;
  out[5] = 0xAF;
  out[6] = static_cast<uint8_t>(frames);
  out[7] = static_cast<uint8_t>(frames >> 8);
  out[8] = 0x40;
  out[9] = 0x01;
  out[10] = 200;
  out[12] = 8;
  out[16] = static_cast<uint8_t>(speed);
  out[17] = static_cast<uint8_t>(speed >> 8);
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  uint32_t size = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(size >> (8 * i));
  return out;
}

// COLOR data: packets of (skip, count byte, colours).
struct ColorPacket {
  uint8_t skip;
  uint8_t count;   // 0 stands for 256
  Bytes rgb;       // count * 3 values
};
inline Bytes ColorData(const std::vector<ColorPacket>& packets) {
  Bytes out;
  Put16(out, static_cast<uint32_t>(packets.size()));
  for (const ColorPacket& p : packets) {
    out.push_back(p.skip);
    out.push_back(p.count);
    out.insert(out.end(), p.rgb.begin(), p.rgb.end());
  }
  return out;
}

// A frame that sets DAC entry 0 to (mark, mark, mark): tells frames apart.
inline Bytes MarkFrame(uint8_t mark) {
  return Frame({Chunk(TypeColor, ColorData({{0, 1, {mark, mark, mark}}}))});
}

// A powered-on machine, the program reset, the screen window set and the
// show's BlobBuffer pointing at a copy of the blob under test, exactly as long
// as the blob, so that a read past it is a read past the allocation.
class FliMachine : public ::testing::Test {
 protected:
  void SetUp() override;
  // Makes a copy of blob the BlobBuffer and sets blobLength.
  void Load(const Bytes& blob);
  // The 64,000 colour indices on the emulated screen (mode 13h).
  Bytes Screen();
  // Paints the screen directly with pixels (64,000 bytes).
  void Paint(const Bytes& pixels);
  std::array<uint8_t, 768> DacNow();
  // The window's bytes behind the 64,000 of the screen: filled with value,
  // and the first one that no longer holds it ("" when none).
  void FillWindowTail(uint8_t value);
  std::string WindowTailChange(uint8_t value);
  // A recognisable picture for the parts of the screen a test leaves alone.
  static Bytes Background();

 private:
  Bytes blob_;
};

// Every frame ffmpeg decodes from the file at path (the ring frame too), as
// RGB24; ffmpeg's exit status, -1 when it could not be started.
int DecodeWithFfmpeg(const std::string& path, Bytes& rgb);

// Screens are compared with SameBytes(actual, expected, what, 320): a
// difference names its row and column.
using test_files::SameBytes;

}  // namespace fli_test
