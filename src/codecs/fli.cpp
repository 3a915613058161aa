#include "codecs/fli.h"

#include "codecs/blob.h"
#include "platform/platform.h"
#include "screen/video.h"

FliState fliState;

namespace {

constexpr uint32_t FliHeaderSize = 128;
constexpr uint32_t FrameHeaderSize = 16;
constexpr uint32_t ChunkHeaderSize = 6;
constexpr uint32_t ScreenWidth = 320;
constexpr uint32_t ScreenHeight = 200;
constexpr uint32_t ScreenBytes = ScreenWidth * ScreenHeight;

constexpr uint16_t ChunkColor = 11;
constexpr uint16_t ChunkLc = 12;
constexpr uint16_t ChunkBlack = 13;
constexpr uint16_t ChunkBrun = 15;
constexpr uint16_t ChunkCopy = 16;

constexpr uint16_t DacWriteIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;

// A header count of 0 would never bring playback back to the first frame.
uint16_t LoopLength() { return fliState.fliFrames != 0 ? fliState.fliFrames : 1; }

// Writes of a span starting at screen byte pos, cut at the end of the screen.
void ScreenFill(uint32_t pos, uint8_t value, uint32_t count) {
  if (pos >= ScreenBytes) return;
  if (count > ScreenBytes - pos) count = ScreenBytes - pos;
  VideoFill(ScreenWindow + pos, value, count);
}

void ScreenCopy(uint32_t pos, const uint8_t* source, uint32_t count) {
  if (pos >= ScreenBytes) return;
  if (count > ScreenBytes - pos) count = ScreenBytes - pos;
  VideoCopy(ScreenWindow + pos, source, count);
}

// The chunk decoders read from data (just behind the chunk header) up to the
// blob's end; a packet that would run past it ends the chunk.

void DecodeColor(const Blob& blob, uint32_t data) {
  uint16_t packets = blob.Le16(data);
  if (!blob.Has(data, 2)) return;
  uint32_t at = data + 2;
  uint8_t index = 0;
  for (uint32_t p = 0; p < packets; ++p) {
    if (!blob.Has(at, 2)) return;
    index = static_cast<uint8_t>(index + blob.data[at]);
    uint32_t count = blob.data[at + 1] != 0 ? blob.data[at + 1] : 256;
    at += 2;
    if (!blob.Has(at, count * 3)) return;
    // The DAC's own write index runs on from 255 to 0.
    OutPortByte(DacWriteIndexPort, index);
    for (uint32_t i = 0; i < count * 3; ++i) OutPortByte(DacDataPort, blob.data[at + i]);
    at += count * 3;
    index = static_cast<uint8_t>(index + count);
  }
}

void DecodeLc(const Blob& blob, uint32_t data) {
  if (!blob.Has(data, 4)) return;
  uint32_t row = blob.Le16(data);
  uint32_t rows = blob.Le16(data + 2);
  uint32_t at = data + 4;
  for (uint32_t r = 0; r < rows; ++r, ++row) {
    if (row >= ScreenHeight) return;  // nothing below the screen can change
    if (!blob.Has(at, 1)) return;
    uint32_t packets = blob.data[at++];
    uint32_t rowStart = row * ScreenWidth;
    uint32_t column = 0;
    for (uint32_t p = 0; p < packets; ++p) {
      if (!blob.Has(at, 2)) return;
      column += blob.data[at];
      int8_t size = static_cast<int8_t>(blob.data[at + 1]);
      at += 2;
      if (size > 0) {
        uint32_t count = static_cast<uint32_t>(size);
        if (!blob.Has(at, count)) return;
        if (column < ScreenWidth)
          ScreenCopy(rowStart + column, blob.data + at, count < ScreenWidth - column ? count : ScreenWidth - column);
        at += count;
        column += count;
      } else if (size < 0) {
        uint32_t count = static_cast<uint32_t>(-int32_t{size});
        if (!blob.Has(at, 1)) return;
        if (column < ScreenWidth)
          ScreenFill(rowStart + column, blob.data[at], count < ScreenWidth - column ? count : ScreenWidth - column);
        at += 1;
        column += count;
      }
    }
  }
}

void DecodeBrun(const Blob& blob, uint32_t data) {
  uint32_t at = data;
  uint32_t pos = 0;  // rows are not counted in pixels: the position runs on
  for (uint32_t row = 0; row < ScreenHeight; ++row) {
    if (!blob.Has(at, 1)) return;
    uint32_t packets = blob.data[at++];
    for (uint32_t p = 0; p < packets; ++p) {
      if (!blob.Has(at, 1)) return;
      int8_t size = static_cast<int8_t>(blob.data[at++]);
      if (size > 0) {
        if (!blob.Has(at, 1)) return;
        ScreenFill(pos, blob.data[at], static_cast<uint32_t>(size));
        at += 1;
        pos += static_cast<uint32_t>(size);
      } else if (size < 0) {
        uint32_t count = static_cast<uint32_t>(-int32_t{size});
        if (!blob.Has(at, count)) return;
        ScreenCopy(pos, blob.data + at, count);
        at += count;
        pos += count;
      } else {
        if (!blob.Has(at, 1)) return;
        at += 1;  // its data byte is read and not written
      }
    }
  }
}

void DecodeCopy(const Blob& blob, uint32_t data) {
  if (!blob.Has(data, ScreenBytes)) return;
  VideoCopy(ScreenWindow, blob.data + data, ScreenBytes);
}

// Decodes the chunks of the frame at f; a chunk reaching past the blob or
// smaller than its own header ends the frame.
void DecodeChunks(const Blob& blob, uint32_t f) {
  uint16_t chunks = blob.Le16(f + 6);
  uint32_t at = f + FrameHeaderSize;
  for (uint32_t c = 0; c < chunks; ++c) {
    if (!blob.Has(at, ChunkHeaderSize)) return;
    uint32_t size = blob.Le32(at);
    uint16_t type = blob.Le16(at + 4);
    if (size < ChunkHeaderSize || !blob.Has(at, size)) return;
    uint32_t data = at + ChunkHeaderSize;
    switch (type) {
      case ChunkColor: DecodeColor(blob, data); break;
      case ChunkLc: DecodeLc(blob, data); break;
      case ChunkBlack: VideoFill(ScreenWindow, 0, ScreenBytes); break;
      case ChunkBrun: DecodeBrun(blob, data); break;
      case ChunkCopy: DecodeCopy(blob, data); break;
      default: break;
    }
    at += size;
  }
}

void RestartLoop() {
  fliState.fliFramesLeft = LoopLength();
  fliState.fliNextFrame = FliHeaderSize;
}

}  // namespace

void StartFli() {
  SetVideoMode(0x13);
  Blob blob = CurrentBlob();
  fliState.fliFrames = blob.Le16(6);
  fliState.fliSpeed = blob.Le16(16);
  fliState.fliFramesLeft = LoopLength();
  fliState.fliNextFrame = FliHeaderSize;
  fliState.fliCountdown = fliState.fliSpeed.load();
}

void DecodeFliFrame() {
  Blob blob = CurrentBlob();
  uint32_t f = fliState.fliNextFrame;
  if (!blob.Has(f, FrameHeaderSize)) {
    // Past the last frame the blob holds: the loop starts again at once.
    RestartLoop();
    f = fliState.fliNextFrame;
    if (!blob.Has(f, FrameHeaderSize)) return;
  }
  uint32_t frameSize = blob.Le32(f);
  DecodeChunks(blob, f);
  uint64_t next = uint64_t{f} + frameSize;
  fliState.fliNextFrame = next <= 0xFFFFFFFFu ? static_cast<uint32_t>(next) : 0xFFFFFFFFu;
  if (--fliState.fliFramesLeft == 0) RestartLoop();
}

void ResetFli() {
  fliState.fliFrames = 0;
  fliState.fliSpeed = 0;
  fliState.fliFramesLeft = 0;
  fliState.fliNextFrame = 0;
  fliState.fliCountdown = 0;
}
