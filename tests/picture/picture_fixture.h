// SPDX-License-Identifier: GPL-3.0-or-later
// Building still pictures chunk by chunk, and reading back what the decoders
// left in video memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "authoring/iff_writer.h"
#include "codecs/blob.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "screen/palette.h"
#include "screen/video.h"
#include "show/show.h"
#include "support/test_files.h"

namespace picture_test {

using Chunk = std::pair<const char*, std::vector<uint8_t>>;

inline std::vector<uint8_t> Form(const char* type, const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> body;
  for (const auto& [tag, data] : chunks) AppendIffChunk(body, tag, data);
  return WrapIffForm(type, body);
}

inline std::vector<uint8_t> Bmhd(uint16_t width, uint16_t height, uint8_t planes) {
  return BitmapHeader(width, height, planes, 1, 1);
}

// The blob as the decoders see it: exactly as long as its bytes.
inline Blob AsBlob(const std::vector<uint8_t>& bytes) {
  return Blob{bytes.data(), static_cast<uint32_t>(bytes.size())};
}

// ByteRun1 pieces.
inline void AppendRun(std::vector<uint8_t>& out, uint32_t count, uint8_t value) {
  out.push_back(static_cast<uint8_t>(257 - count));  // count 2-129
  out.push_back(value);
}
inline void AppendLiteral(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.push_back(static_cast<uint8_t>(bytes.size() - 1));  // 1-128 bytes
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Byte of the 64 KiB window at an offset in mode 13h (chain-4: the low two
// address bits pick the plane).
inline uint8_t Window13(uint32_t offset) { return machine::VideoPlane(offset & 3)[offset >> 2]; }

using test_files::SameBytes;

inline std::vector<uint8_t> Screen13(uint32_t from, uint32_t count) {
  std::vector<uint8_t> out(count);
  for (uint32_t i = 0; i < count; ++i) out[i] = Window13(from + i);
  return out;
}

inline std::vector<uint8_t> Plane(int plane, uint32_t from, uint32_t count) {
  const uint8_t* p = machine::VideoPlane(plane);
  return std::vector<uint8_t>(p + from, p + from + count);
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::Reset(machine::Config{});
    ResetProgramState();
    ScreenWindow = VideoWindowAt(0xA0000);
  }
  void TearDown() override { machine::SetTrace(nullptr); }
};

}  // namespace picture_test
