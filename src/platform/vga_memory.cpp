// SPDX-License-Identifier: GPL-3.0-or-later
// VGA memory: four planes of 64 KiB behind the CPU window at A0000h-AFFFFh,
// and the scan-out of a picture from them.
//
// CPU writes (write mode 0): planar, a byte at window offset o goes to offset
// o of every plane the map mask enables; chain-4 (mode 13h), it goes to plane
// o & 3 at plane offset o >> 2, if the map mask enables that plane. Nothing
// beyond the 64 KiB window is written.
// Scan-out: modes 0Dh (320x200, 40 bytes a plane row) and 12h (640x480, 80)
// read a bit of each plane per pixel, through the attribute palette to the
// DAC; mode 13h reads byte i of the picture from plane i & 3 at start + i / 4
// straight into the DAC; text mode hands over a black 640x400 picture.
// Plane addresses wrap at 64 KiB.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/machine_internal.h"

namespace machine {

uint8_t planes[4][PlaneSize];
const ResetAtLoad planesAtLoad(ResetOrderVideoMemory, planes);

#define VGA_MEMORY_GLOBALS(X)     \
  X(bool, pictureChanged, true)   \
  X(bool, coloursChanged, true)

VGA_MEMORY_GLOBALS(DEFINE_AT_LOAD)

namespace {

void ResetChanges() { VGA_MEMORY_GLOBALS(RESTORE_AT_LOAD) }
const ResetAtLoad changesAtLoad(ResetOrderVideoMemory, ResetChanges);

// The plane offsets written since the last picture was taken, as one span:
// a store to a page that is not shown changes nothing that is.
struct WrittenSpan {
  uint32_t low = PlaneSize;
  uint32_t high = 0;
};
WrittenSpan written;
const ResetAtLoad writtenAtLoad(ResetOrderVideoMemory, written);

inline void Written(uint32_t low, uint32_t high) {
  written.low = std::min(written.low, low);
  written.high = std::max(written.high, high);
}

// Window offsets [offset, offset + n) as plane offsets.
inline void WrittenWindow(uint32_t offset, uint32_t n, bool chain4) {
  if (n == 0) return;
  if (chain4) Written(offset >> 2, ((offset + n - 1) >> 2) + 1);
  else Written(offset, offset + n);
}

inline void StoreAt(uint32_t offset, uint8_t value, uint8_t mask, bool chain4) {
  WrittenWindow(offset, 1, chain4);
  if (chain4) {
    uint32_t plane = offset & 3;
    if (mask & (1u << plane)) planes[plane][offset >> 2] = value;
    return;
  }
  for (int plane = 0; plane < 4; ++plane) {
    if (mask & (1u << plane)) planes[plane][offset] = value;
  }
}

// The part of [offset, offset + count) inside the window.
uint32_t Clip(uint32_t offset, uint32_t count) {
  if (offset >= WindowSize) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(count, WindowSize - offset));
}

// Chain-4 with every plane enabled and one value: each plane's part of the
// groups of four is one stretch of it. o + n lies inside the window.
void FillChain4(uint32_t o, uint8_t value, uint32_t n) {
  uint32_t i = 0;
  for (; i < n && (o & 3) != 0; ++i, ++o) planes[o & 3][o >> 2] = value;
  const uint32_t quads = (n - i) >> 2;
  for (int plane = 0; plane < 4; ++plane) std::memset(planes[plane] + (o >> 2), value, quads);
  for (i += 4 * quads, o += 4 * quads; i < n; ++i, ++o) planes[o & 3][o >> 2] = value;
}

uint8_t Expand(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

}  // namespace

void ClearVideoMemory() {
  std::memset(planes, 0, sizeof planes);
  pictureChanged = true;
}

bool IndicesChanged(uint8_t mode, uint16_t start) {
  if (pictureChanged) return true;
  if (written.low >= written.high) return false;
  uint32_t shown = 0;  // plane bytes a picture of the mode reads from start
  if (mode == 0x13) shown = 16000;
  else if (mode == 0x0D) shown = 8000;
  else if (mode == 0x12) shown = 38400;
  else return true;
  // [start, start + shown), wrapping at the end of the planes.
  const uint32_t end = start + shown;
  if (written.low < std::min(end, PlaneSize) && written.high > start) return true;
  return end > PlaneSize && written.low < end - PlaneSize;
}

void PictureTaken() {
  pictureChanged = false;
  coloursChanged = false;
  written = WrittenSpan{};
}

void FrameGeometry(uint8_t mode, VgaFrame& frame) {
  frame.mode = mode;
  frame.colours = SixteenColourMode(mode) ? 16 : mode == 0x13 ? 256 : 0;
  if (mode == 0x13 || mode == 0x0D) {
    frame.width = 320;
    frame.height = 200;
  } else if (mode == 0x12) {
    frame.width = 640;
    frame.height = 480;
  } else {
    frame.width = 640;
    frame.height = 400;
  }
}

void ExpandPalette(uint8_t mode, uint8_t palette[768]) {
  if (SixteenColourMode(mode)) {
    // Sixteen colours, each through its attribute register.
    std::memset(palette, 0, 768);
    for (int i = 0; i < 16; ++i) {
      for (int c = 0; c < 3; ++c) palette[i * 3 + c] = Expand(dac.values[(dac.attribute[i] & 0x3F) * 3 + c] & 0x3F);
    }
    return;
  }
  for (int i = 0; i < 768; ++i) palette[i] = Expand(dac.values[i] & 0x3F);
}

bool ScanIndices(uint8_t mode, uint16_t startAddress, VgaFrame& frame, std::vector<uint8_t>& indices) {
  if (mode != 0x13 && mode != 0x0D && mode != 0x12) return false;
  FrameGeometry(mode, frame);
  const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
  indices.resize(pixels);
  uint8_t* out = indices.data();
  // The picture reads plane bytes from startAddress on, wrapping at the end
  // of the planes: the vector kernel takes what it can of each side of the
  // wrap, the loops below the rest.
  const uint32_t units = static_cast<uint32_t>(mode == 0x13 ? pixels / 4 : pixels / 8);
  const uint32_t beforeWrap = std::min(units, PlaneSize - startAddress);
  const uint32_t parts[2][2] = {{startAddress, beforeWrap}, {0, units - beforeWrap}};
  for (const auto& [first, count] : parts) {
    if (mode == 0x13) {
      uint32_t q = InterleavePlanes(first, count, out);
      for (out += 4 * q; q < count; ++q, out += 4) {
        for (int plane = 0; plane < 4; ++plane) out[plane] = planes[plane][first + q];
      }
      continue;
    }
    // Byte k of spread[b] is bit 7 - k of b: eight pixels of one plane.
    static const auto spread = [] {
      std::array<uint64_t, 256> table{};
      for (uint32_t b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k) table[b] |= uint64_t{(b >> (7 - k)) & 1u} << (8 * k);
      return table;
    }();
    uint32_t column = SpreadPlaneColumns(first, count, out);
    for (out += 8 * column; column < count; ++column, out += 8) {
      const uint32_t address = first + column;
      const uint64_t values = spread[planes[0][address]] | spread[planes[1][address]] << 1 |
                              spread[planes[2][address]] << 2 | spread[planes[3][address]] << 3;
      std::memcpy(out, &values, 8);
    }
  }
  return true;
}

void ColourIndices(const uint8_t* indices, size_t pixels, const uint8_t* palette, bool sixteen,
                   std::vector<uint8_t>& rgb) {
  rgb.resize(pixels * 3);
  uint8_t* out = rgb.data();
  size_t i = 0;
  if (sixteen) {
    i = ColourSixteen(indices, pixels, palette, out);
    out += 3 * i;
    // Two pixels at once: the RGB of the pair and two spare bytes, for
    // eight-byte stores that overlap the next pair, which is written after.
    uint8_t pairWide[256][8] = {};
    if (i + 8 < pixels) {
      for (int second = 0; second < 16; ++second)
        for (int first = 0; first < 16; ++first) {
          std::memcpy(pairWide[first | second << 4], palette + 3 * first, 3);
          std::memcpy(pairWide[first | second << 4] + 3, palette + 3 * second, 3);
        }
    }
    for (; i + 8 < pixels; i += 8, out += 24) {
      uint64_t values;
      std::memcpy(&values, indices + i, 8);
      // Byte 2j: pixels 2j and 2j + 1.
      const uint64_t pairs = (values | values >> 4) & 0x00FF00FF00FF00FFull;
      std::memcpy(out, pairWide[pairs & 0xFF], 8);
      std::memcpy(out + 6, pairWide[(pairs >> 16) & 0xFF], 8);
      std::memcpy(out + 12, pairWide[(pairs >> 32) & 0xFF], 8);
      std::memcpy(out + 18, pairWide[(pairs >> 48) & 0xFF], 8);
    }
    for (; i < pixels; ++i, out += 3) std::memcpy(out, palette + 3 * (indices[i] & 0x0F), 3);
    return;
  }
  uint8_t wide[256][4] = {};  // RGB and a spare byte, for four-byte stores
  for (int k = 0; k < 256; ++k) std::memcpy(wide[k], palette + 3 * k, 3);
  // Four-byte stores overlap the next pixel, which is written after; the
  // last pixel takes three.
  for (; i + 4 < pixels; i += 4, out += 12) {
    std::memcpy(out, wide[indices[i]], 4);
    std::memcpy(out + 3, wide[indices[i + 1]], 4);
    std::memcpy(out + 6, wide[indices[i + 2]], 4);
    std::memcpy(out + 9, wide[indices[i + 3]], 4);
  }
  for (; i < pixels; ++i, out += 3) std::memcpy(out, wide[indices[i]], 3);
}

void ScanOut(uint8_t mode, uint16_t startAddress, VgaFrame& frame, std::vector<uint8_t>& rgb) {
  static std::vector<uint8_t> indices;  // kept: a frame's worth, every call
  if (!ScanIndices(mode, startAddress, frame, indices)) {
    // Text mode: black.
    FrameGeometry(mode, frame);
    rgb.assign(static_cast<size_t>(frame.width) * frame.height * 3, 0);
  } else {
    uint8_t palette[768];
    ExpandPalette(mode, palette);
    ColourIndices(indices.data(), indices.size(), palette, SixteenColourMode(mode), rgb);
  }
  frame.rgb = rgb.data();
}

void RenderFrame(VgaFrame& frame, std::vector<uint8_t>& rgb) {
  ScanOut(biosVideoMode, crtc.latchedStart, frame, rgb);
  frame.number = crtc.framesHandedOver;
  frame.time = Now();
}

const uint8_t* VideoPlane(int plane) { return planes[plane & 3]; }

void StoreChain4Portable(uint32_t o, const uint8_t* source, uint32_t n) {
  uint32_t i = 0;
  for (; i < n && (o & 3) != 0; ++i, ++o) planes[o & 3][o >> 2] = source[i];
  // Whole groups of four: one byte into each plane.
  for (; i + 4 <= n; i += 4, o += 4) {
    uint32_t group;
    std::memcpy(&group, source + i, 4);
    const uint32_t at = o >> 2;
    planes[0][at] = static_cast<uint8_t>(group);
    planes[1][at] = static_cast<uint8_t>(group >> 8);
    planes[2][at] = static_cast<uint8_t>(group >> 16);
    planes[3][at] = static_cast<uint8_t>(group >> 24);
  }
  for (; i < n; ++i, ++o) planes[o & 3][o >> 2] = source[i];
}

}  // namespace machine

using namespace machine;

// Stores into the window are memory writes, not calls into the machine: no
// IRQ is taken and no time passes at them.

VideoPtr VideoWindowAt(uint32_t linear) {
  EnterPlatformCall();
  return VideoPtr{linear - 0xA0000u};
}

void VideoStoreByte(VideoPtr at, uint8_t value) {
  if (at.offset < WindowSize) StoreAt(at.offset, value, CurrentMapMask(), Chain4());
}

void VideoStoreDword(VideoPtr at, uint32_t value) {
  uint8_t mask = CurrentMapMask();
  bool chain4 = Chain4();
  uint32_t n = Clip(at.offset, 4);
  for (uint32_t i = 0; i < n; ++i) StoreAt(at.offset + i, static_cast<uint8_t>(value >> (8 * i)), mask, chain4);
}

void VideoFill(VideoPtr at, uint8_t value, uint32_t count) {
  uint8_t mask = CurrentMapMask();
  uint32_t n = Clip(at.offset, count);
  WrittenWindow(at.offset, n, Chain4());
  if (!Chain4()) {
    for (int plane = 0; plane < 4; ++plane) {
      if (mask & (1u << plane)) std::memset(planes[plane] + at.offset, value, n);
    }
    return;
  }
  if (mask == 0x0F) {
    FillChain4(at.offset, value, n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) StoreAt(at.offset + i, value, mask, true);
}

void VideoCopy(VideoPtr at, const uint8_t* source, uint32_t count) {
  const uint8_t mask = CurrentMapMask();
  const uint32_t n = Clip(at.offset, count);
  if (n == 0) return;
  WrittenWindow(at.offset, n, Chain4());
  // Mode 13h's copies first: a row's pieces of an FLI frame are a few tens
  // of bytes, this call's own cost a good part of theirs.
  if (Chain4() && mask == 0x0F) return storeChain4(at.offset, source, n);
  if (!Chain4()) {
    for (int plane = 0; plane < 4; ++plane) {
      if (mask & (1u << plane)) std::memcpy(planes[plane] + at.offset, source, n);
    }
    return;
  }
  for (uint32_t i = 0; i < n; ++i) StoreAt(at.offset + i, source[i], mask, true);
}
