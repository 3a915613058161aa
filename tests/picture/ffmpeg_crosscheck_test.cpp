// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures from the authoring writers, decoded by ffmpeg, against what the
// emulated VGA shows once the fade-in is over.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "codecs/picture.h"
#include "host/common/video_writer.h"
#include "picture_fixture.h"
#include "show/show_state.h"

namespace picture_test {
namespace {

// RGB24 as ffmpeg decodes the file; empty on failure.
std::vector<uint8_t> DecodeWithFfmpeg(const std::vector<uint8_t>& file, const std::string& name) {
  // The process in the name: other test runs may decode at the same time.
  std::string path = ::testing::TempDir() + "tessaloc_screen_" + name + "_" + std::to_string(::getpid()) + ".iff";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  std::string command = "ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  std::vector<uint8_t> rgb;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return rgb;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) rgb.insert(rgb.end(), buffer, buffer + n);
  pclose(pipe);
  std::remove(path.c_str());
  return rgb;
}

// An 8-bit colour value as the VGA shows it: through a 6-bit DAC entry.
std::vector<uint8_t> ThroughDac(std::vector<uint8_t> rgb) {
  for (uint8_t& c : rgb) {
    uint8_t v = c >> 2;
    c = static_cast<uint8_t>(v << 2 | v >> 4);
  }
  return rgb;
}

std::vector<uint8_t> Shown(uint16_t width, uint16_t height) {
  machine::VgaFrame frame;
  std::vector<uint8_t> rgb;
  machine::RenderFrame(frame, rgb);
  EXPECT_EQ(frame.width, width);
  EXPECT_EQ(frame.height, height);
  return rgb;
}

class FfmpegCrossCheck : public PictureTest {
 protected:
  void SetUp() override {
    if (!host::FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not on PATH";
    PictureTest::SetUp();
  }
};

TEST_F(FfmpegCrossCheck, Picture320AfterItsFadeIn) {
  std::vector<uint8_t> pixels(64000);
  for (uint32_t i = 0; i < 64000; ++i) {
    uint32_t x = i % 320, y = i / 320;
    pixels[i] = static_cast<uint8_t>(y < 20 ? x : (x / 8 == y / 5 ? 7 : (x ^ y) * 3));
  }
  std::vector<uint8_t> rgb(768);
  for (int i = 0; i < 768; ++i) rgb[i] = static_cast<uint8_t>(i * 91 + (i >> 3));
  std::vector<uint8_t> file = WritePicture320(pixels.data(), rgb.data());
  std::vector<uint8_t> decoded = DecodeWithFfmpeg(file, "pbm");
  ASSERT_EQ(decoded.size(), 64000u * 3) << "ffmpeg decoded no 320x200 picture";

  // A later picture of the script: from white, 16 steps.
  SetVideoMode(0x13);
  FillPalette(63);
  ShowPicture320(AsBlob(file));
  showState.showMode = ModePicture;
  showState.scriptPos = 10;
  showState.entryFrames = 0;
  for (int step = 0; step < 16; ++step) DisplayFrameStep();

  EXPECT_TRUE(SameBytes(Shown(320, 200), ThroughDac(decoded), "shown RGB bytes"));
}

TEST_F(FfmpegCrossCheck, Picture640AfterItsFadeIn) {
  std::vector<uint8_t> pixels(640 * 480);
  for (uint32_t i = 0; i < pixels.size(); ++i) {
    uint32_t x = i % 640, y = i / 640;
    pixels[i] = static_cast<uint8_t>(y < 40 ? x / 160 : ((x * 3 + y * y) >> 4) & 3);
  }
  const std::vector<uint8_t> rgb = {10, 20, 30, 255, 255, 255, 128, 3, 4, 250, 100, 0};
  std::vector<uint8_t> file = WritePicture640(pixels.data(), rgb.data());
  std::vector<uint8_t> decoded = DecodeWithFfmpeg(file, "ilbm");
  ASSERT_EQ(decoded.size(), 640u * 480 * 3) << "ffmpeg decoded no 640x480 picture";

  FadeOut();
  SetVideoMode(0x12);
  ShowPicture640(AsBlob(file));
  showState.showMode = ModeFade;
  showState.entryFrames = 0;
  for (int step = 0; step < 64; ++step) DisplayFrameStep();

  EXPECT_TRUE(SameBytes(Shown(640, 480), ThroughDac(decoded), "shown RGB bytes"));
}

}  // namespace
}  // namespace picture_test
