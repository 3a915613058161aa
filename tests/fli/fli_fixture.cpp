// SPDX-License-Identifier: GPL-3.0-or-later
#include "fli_fixture.h"

#include <cstdio>
#include <cstring>

namespace fli_test {

// Puts the emulated machine and the program's blob globals into a known state for an FLI test,
// then lets the test paint the screen and read back its pixels, the DAC and the window bytes
// behind it. SetUp has to come before Load, because it clears the blob pointer that Load sets. The
// raw RGB that ffmpeg writes to its pipe is appended to rgb as an independent reference.
int DecodeWithFfmpeg(const std::string& path, Bytes& rgb) {
  std::string command = "ffmpeg -v error -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) rgb.insert(rgb.end(), buffer, buffer + n);
  return pclose(pipe);
}

void FliMachine::SetUp() {
  machine::Reset(machine::Config{});
  ResetProgramState();
  BlobBuffer = nullptr;
  blobLength = 0;
  ScreenWindow = VideoWindowAt(0xA0000);
}

void FliMachine::Load(const Bytes& blob) {
  ASSERT_LE(blob.size(), BlobBufferSize);
  blob_ = blob;
  // Taken after the copy, since the assignment may move blob_'s storage; the pointer holds until
  // the next Load.
  BlobBuffer = blob_.data();
  blobLength = static_cast<uint32_t>(blob_.size());
}

// Shows the screen through a palette that tells all 256 indices apart, then
// puts the DAC back.
Bytes FliMachine::Screen() {
  std::array<uint8_t, 768> saved = DacNow();
  OutPortByte(0x3C8, 0);
  for (int i = 0; i < 256; ++i) {
    OutPortByte(0x3C9, static_cast<uint8_t>(i & 63));
    OutPortByte(0x3C9, static_cast<uint8_t>(i >> 6));
    OutPortByte(0x3C9, 0);
  }
  machine::VgaFrame frame;
  std::vector<uint8_t> rgb;
  machine::RenderFrame(frame, rgb);
  OutPortByte(0x3C8, 0);
  for (uint8_t v : saved) OutPortByte(0x3C9, v);
  EXPECT_EQ(frame.width, 320);
  EXPECT_EQ(frame.height, 200);
  Bytes pixels(ScreenBytes, 0);
  // The expectations above don't end the function, so a wrong frame size returns zeros here
  // instead of indexing past rgb.
  if (frame.width != 320 || frame.height != 200 || rgb.size() < ScreenBytes * 3) return pixels;
  // Red gives back the low six bits and green the top two: index 200 went out as 8 and 3, and 8 |
  // 3 << 6 is 200.
  for (uint32_t i = 0; i < ScreenBytes; ++i)
    pixels[i] = static_cast<uint8_t>((rgb[i * 3] >> 2) | (rgb[i * 3 + 1] >> 2) << 6);
  return pixels;
}

void FliMachine::Paint(const Bytes& pixels) { VideoCopy(ScreenWindow, pixels.data(), ScreenBytes); }

std::array<uint8_t, 768> FliMachine::DacNow() {
  std::array<uint8_t, 768> out{};
  std::memcpy(out.data(), machine::Dac(), out.size());
  return out;
}

void FliMachine::FillWindowTail(uint8_t value) {
  for (uint32_t at = ScreenBytes; at < 0x10000; ++at) VideoStoreByte(ScreenWindow + at, value);
}

// Mode 13h: window byte o lies in plane o & 3 at o >> 2.
std::string FliMachine::WindowTailChange(uint8_t value) {
  for (uint32_t at = ScreenBytes; at < 0x10000; ++at) {
    uint8_t v = machine::VideoPlane(static_cast<int>(at & 3))[at >> 2];
    if (v != value) return "window byte " + std::to_string(at) + " changed to " + std::to_string(v);
  }
  return "";
}

Bytes FliMachine::Background() {
  Bytes b(ScreenBytes);
  for (uint32_t i = 0; i < ScreenBytes; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 320);
  return b;
}

}  // namespace fli_test
