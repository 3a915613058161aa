// SPDX-License-Identifier: GPL-3.0-or-later
// FLI files made by other people's tools, many of them malformed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fli_fixture.h"
#include "host/common/video_writer.h"

namespace fli_test {
namespace {

namespace fs = std::filesystem;

using test_files::ReadFile;

// A file plays for a few hundred frames, every read inside its blob and every
// write inside the screen; the window behind the screen stays as it was.
TEST_F(FliMachine, MediaFilesPlayWithinTheirBounds) {
  const std::vector<fs::path> files = test_files::MediaFiles("fli", "fli");
  if (files.empty()) GTEST_SKIP() << test_files::NoMediaMessage("fli");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    Bytes blob = ReadFile(file);
    if (blob.size() > BlobBufferSize) blob.resize(BlobBufferSize);
    Load(blob);
    StartFli();
    FillWindowTail(0xAB);
    for (int frame = 0; frame < 300; ++frame) DecodeFliFrame();
    EXPECT_EQ(WindowTailChange(0xAB), "");
  }
}

// A well-formed file from a paint program: every frame, the ring frame too,
// equals what an independent decoder makes of it.
TEST_F(FliMachine, MediaFileMatchesFfmpeg) {
  fs::path file = test_files::MediaDir() / "fli" / "animatorpro__UNTITLED.F.fli";
  if (!fs::exists(file))
    GTEST_SKIP() << "no real-world media: " << file.string() << " is absent (set TESSALOC_MEDIA_DIR)";
  if (!host::FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not on PATH";
  Bytes decoded;
  ASSERT_EQ(DecodeWithFfmpeg(file.string(), decoded), 0) << "ffmpeg could not decode " << file;
  const size_t frameBytes = ScreenBytes * 3;
  ASSERT_EQ(decoded.size() % frameBytes, 0u);
  size_t frames = decoded.size() / frameBytes;
  ASSERT_GE(frames, 2u);

  Load(ReadFile(file));
  StartFli();
  for (size_t i = 0; i < frames; ++i) {
    DecodeFliFrame();
    machine::VgaFrame frame;
    std::vector<uint8_t> rgb;
    machine::RenderFrame(frame, rgb);
    ASSERT_EQ(rgb.size(), frameBytes);
    for (size_t b = 0; b < frameBytes; ++b)
      ASSERT_EQ(rgb[b], decoded[i * frameBytes + b])
          << "frame " << i << ", pixel " << b / 3 << " (row " << b / 3 / 320 << ", column " << b / 3 % 320
          << "), component " << b % 3;
  }
}

}  // namespace
}  // namespace fli_test
