// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the ANIM tests: a powered-on machine, the show's buffers
// backed by guarded test memory, and builders for small ANIM blobs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/anim_writer.h"
#include "authoring/byterun1.h"
#include "authoring/iff_writer.h"
#include "codecs/anim.h"
#include "pack/data_pack.h"
#include "platform/machine.h"
#include "screen/video.h"
#include "show/show.h"
#include "support/test_files.h"

namespace animtest {

constexpr uint32_t Guard = 4096;
constexpr uint8_t GuardByte = 0xA5;
constexpr uint32_t RowBytes = 40;

// The FrameStore and the BlobBuffer with guard bands on both sides: a write
// outside the FrameStore shows as a changed guard byte.
struct Buffers {
  std::vector<uint8_t> frameStore = std::vector<uint8_t>(FrameStoreSize + 2 * Guard, GuardByte);
  std::vector<uint8_t> blob = std::vector<uint8_t>(BlobBufferSize + 2 * Guard, GuardByte);

  bool GuardsIntact() const {
    for (uint32_t i = 0; i < Guard; ++i)
      if (frameStore[i] != GuardByte || frameStore[Guard + FrameStoreSize + i] != GuardByte) return false;
    return true;
  }
};

inline Buffers& TestBuffers() {
  static Buffers buffers;
  return buffers;
}

// Power-on and a freshly loaded program, with the buffers in place.
inline void PowerOn() {
  machine::Reset(machine::Config{});
  ResetProgramState();
  Buffers& b = TestBuffers();
  std::fill(b.frameStore.begin(), b.frameStore.end(), GuardByte);
  FrameStore = b.frameStore.data() + Guard;
  BlobBuffer = b.blob.data() + Guard;
  blobLength = 0;
}

// Puts blob into the BlobBuffer; the bytes behind it are filled with filler,
// so that a decoder reading past the blob's end would pick them up.
inline void LoadBlob(const std::vector<uint8_t>& blob, uint8_t filler = 0xFF) {
  std::memset(BlobBuffer, filler, BlobBufferSize);
  std::memcpy(BlobBuffer, blob.data(), blob.size());
  blobLength = static_cast<uint32_t>(blob.size());
}

inline uint8_t* SlotData(uint32_t slot) { return FrameStore + slot * animState.frameSize; }

using test_files::SameBytes;

// A 16-colour palette whose colours differ in their six-bit values too.
inline std::vector<uint8_t> TestPalette(int planes = 4) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < (1 << planes); ++i) {
    rgb.push_back(static_cast<uint8_t>(i * 16));
    rgb.push_back(static_cast<uint8_t>(255 - i * 16));
    rgb.push_back(static_cast<uint8_t>((i * 40) & 0xFC));
  }
  return rgb;
}

// Chunky frame f of a small test animation: a background pattern, a band
// that moves with f and a block of colour f, so that every frame differs from
// every other and the deltas hold skips, same runs and uniq bytes.
inline std::vector<uint8_t> TestFrame(int f, int width = 320, int height = 200, int planes = 4) {
  const int colours = 1 << planes;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int v = ((x / 16) + (y / 8)) % colours;
      if (y >= 10 + 7 * f && y < 30 + 7 * f) v = (x * 3 + y + f) % colours;
      if (x >= 200 && x < 264 && y >= 150) v = (f + 1) % colours;
      pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v);
    }
  return pixels;
}

inline AnimSource TestSource(int frames, int width = 320, int height = 200, int planes = 4) {
  AnimSource source;
  source.width = static_cast<uint16_t>(width);
  source.height = static_cast<uint16_t>(height);
  source.planes = static_cast<uint8_t>(planes);
  source.rgb = TestPalette(planes);
  for (int f = 0; f < frames; ++f) source.frames.push_back(TestFrame(f, width, height, planes));
  return source;
}

inline std::vector<uint8_t> BitmapHeader(uint16_t width, uint16_t height, uint8_t planes) {
  return ::BitmapHeader(width, height, planes, 5, 6);
}

// An ANIM laid out by hand: first frame (planar) packed row by row, then one
// FORM with an ANHD and the given delta data per delta.
inline std::vector<uint8_t> BuildAnim(uint16_t width, uint16_t height, uint8_t planes,
                                      const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& planar,
                                      const std::vector<std::vector<uint8_t>>& deltas) {
  std::vector<uint8_t> body;
  const size_t rowBytes = width / 8;
  for (size_t r = 0; r < size_t{height} * planes; ++r) AppendByteRun1(body, planar.data() + r * rowBytes, rowBytes);
  std::vector<uint8_t> first;
  AppendIffChunk(first, "BMHD", BitmapHeader(width, height, planes));
  AppendIffChunk(first, "CMAP", rgb);
  AppendIffChunk(first, "BODY", body);
  std::vector<uint8_t> forms = WrapIffForm("ILBM", first);
  for (const auto& delta : deltas) {
    std::vector<uint8_t> chunks;
    std::vector<uint8_t> anhd(40, 0);
    anhd[0] = 5;
    AppendIffChunk(chunks, "ANHD", anhd);
    AppendIffChunk(chunks, "DLTA", delta);
    std::vector<uint8_t> form = WrapIffForm("ILBM", chunks);
    forms.insert(forms.end(), form.begin(), form.end());
  }
  return WrapIffForm("ANIM", forms);
}

// The planar frame the screen's page at offset holds, as the blit lays it
// out: row-interleaved, 40 bytes per plane row.
inline std::vector<uint8_t> PageAsFrame(uint32_t offset, int height, int planes) {
  std::vector<uint8_t> frame(static_cast<size_t>(height) * planes * RowBytes);
  for (int p = 0; p < planes; ++p) {
    const uint8_t* plane = machine::VideoPlane(p);
    for (int r = 0; r < height; ++r)
      std::memcpy(frame.data() + (static_cast<size_t>(r) * planes + p) * RowBytes, plane + offset + r * RowBytes,
                  RowBytes);
  }
  return frame;
}

// The main loop's frame step, with the page choice the display step made
// before it: false when the StopBit holds the frame.
inline bool FrameStep(bool stopBit) {
  if (stopBit && animState.frameIndex + 1 == animState.frameCount) return false;
  DrawPage = ScreenWindow + ((animState.frameIndex & 1) ? 0u : 0x8000u);
  ++animState.frameIndex;
  BlitAnimFrame();
  PrepareNextAnimFrame();
  return true;
}

}  // namespace animtest
