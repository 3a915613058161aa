// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/fli.h"

#include <cstring>

#include "codecs/blob.h"
#include "codecs/formats.h"
#include "platform/load_values.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "screen/video.h"

FliState fliState;
const ResetAtLoad fliAtLoad(ResetOrderFli, ResetFli);

namespace {

constexpr uint32_t FrameHeaderSize = FliFrameHeaderSize;
constexpr uint32_t ScreenWidth = FliWidth;
constexpr uint32_t ScreenHeight = FliHeight;
constexpr uint32_t ScreenBytes = FliScreenBytes;


constexpr char FliKind[] = "FLI";

// One report of bad data per FLI: a bad frame is met again at every loop.
uint8_t fliFaultReported = 0;

void ReportFliFault(uint32_t frame, const char* what) {
  if (fliFaultReported) return;
  fliFaultReported = 1;
  ReportBlobFault(FliKind, "frame at offset %u: %s", unsigned{frame}, what);
}

// A header count of 0 would never bring playback back to the first frame.
uint16_t LoopLength() { return fliState.fliFrames != 0 ? fliState.fliFrames : 1; }

// Eight-byte stores for short packets: a packet's bytes go to out[0, count),
// the ones up to the next multiple of eight are scratch that the next packet
// overwrites or that is never handed over. out has that slack.
inline void FillShort(uint8_t* out, uint8_t value, uint32_t count) {
  const uint64_t pattern = value * 0x0101010101010101u;
  for (uint32_t k = 0; k < count; k += 8) std::memcpy(out + k, &pattern, 8);
}

// count bytes from in on, which holds at least that many, and no more than
// the blob holds.
inline void CopyShort(uint8_t* out, const BlobCursor& in, uint32_t count) {
  if (count <= 8 && in.Has(8))
    std::memcpy(out, in.at, 8);
  else
    std::memcpy(out, in.at, count);
}

// The chunk decoders read from data (just behind the chunk header) up to the
// blob's end; a packet that would run past it ends the chunk.

// A row's packets go left to right without overlapping, so the bytes from
// the last skip on form one contiguous piece of the line buffer, handed to
// the window as one copy at the next skip (and at the row's end): a packet of
// two or three bytes costs no call of its own. Columns past the row's end are
// never handed over.
struct RowPiece {
  VideoPtr row;
  uint32_t begin = 0;

  void HandOver(const uint8_t* line, uint32_t column) const {
    const uint32_t last = column < ScreenWidth ? column : ScreenWidth;
    if (last > begin) VideoCopy(row + begin, line + begin, last - begin);
  }
  // A skip ends the piece; past the row's end the column stops at
  // ScreenWidth, where nothing more is handed over.
  void Skip(const uint8_t* line, uint32_t& column, uint32_t skip) {
    HandOver(line, column);
    column += skip;
    if (column > ScreenWidth) column = ScreenWidth;
    begin = column;
  }
};

// Short packets (at most eight bytes) take one eight-byte store each and
// move the column by at most 8 without a check of their own: from
// ScreenWidth a row's 255 packets reach no further than this.
constexpr uint32_t LineBytes = ScreenWidth + 8 * 256 + 8;

// A short packet reads at most its header and eight bytes, and moves on by
// no more than that.
constexpr uint32_t ShortPacketReach = 2 + 8;

// One row's packets from the chunk's cursor on, the cursor moved past them;
// false when one runs past the blob's end, which ends the chunk. Its first
// packet, which usually skips, goes the general way, as do long ones and
// those near the blob's end; the short ones behind them take a loop of
// their own. The row reads through a copy of the cursor, handed back at its
// end: the chunk's own, used across the window copies, stays in memory
// (about 15% slower delta frames), and one made anew from a position per
// row costs about 5%.
[[gnu::always_inline]] inline bool DecodeLcRow(BlobCursor& chunk, uint8_t* line, VideoPtr row) {
  BlobCursor in = chunk;
  uint8_t packets = 0;
  if (!in.Byte(packets)) return false;
  uint32_t left = packets;
  RowPiece piece{row};
  uint8_t* out = line;  // the column's byte
  while (left != 0) {
    // Any packet.
    if (!in.Has(2)) break;
    const uint32_t skip = in.ByteUnchecked();
    const int8_t size = static_cast<int8_t>(in.ByteUnchecked());
    uint32_t column = static_cast<uint32_t>(out - line);
    if (skip != 0) piece.Skip(line, column, skip);
    if (size > 0) {
      const uint32_t count = static_cast<uint32_t>(size);
      if (!in.Has(count)) break;
      if (column < ScreenWidth) {
        const uint32_t cut = count < ScreenWidth - column ? count : ScreenWidth - column;
        CopyShort(line + column, in, cut);
        column += cut;
      }
      in.SkipUnchecked(count);
    } else if (size < 0) {
      const uint32_t count = static_cast<uint32_t>(-int32_t{size});
      if (!in.Has(1)) break;
      if (column < ScreenWidth) {
        const uint32_t cut = count < ScreenWidth - column ? count : ScreenWidth - column;
        FillShort(line + column, in.PeekUnchecked(0), cut);
        column += cut;
      }
      in.SkipUnchecked(1);
    }
    out = line + column;
    --left;

    // Short packets: the blob's room for the next ones checked once, for
    // as many as surely fit; they read without checks of their own.
    const uint32_t checked = in.Runs(ShortPacketReach, left);
    uint32_t n = checked;
    for (; n != 0; --n) {
      // key: 8 minus the size when the packet adjoins the one before (its
      // skip, the low byte, rotated above it); a run's length is then key - 8.
      const uint16_t header = in.PeekLe16Unchecked();  // skip, then size
      const uint16_t biased = static_cast<uint16_t>(0x0800 - header);
      uint32_t key = static_cast<uint16_t>(biased >> 8 | biased << 8);
      if (key > 16) [[unlikely]] {
        key = static_cast<uint32_t>(8 - static_cast<int8_t>(header >> 8));
        if (key > 16) break;
        column = static_cast<uint32_t>(out - line);
        piece.Skip(line, column, header & 0xFF);
        out = line + column;
      }
      // A run's next packet is known before its byte is read, and so is a
      // literal's of the commonest length.
      if (key > 8) {
        const uint64_t word = in.PeekUnchecked(2) * 0x0101010101010101u;
        std::memcpy(out, &word, 8);
        out += key - 8;
        in.SkipUnchecked(3);
      } else if (key == 8 - 2) {
        std::memcpy(out, in.at + 2, 8);
        out += 2;
        in.SkipUnchecked(4);
      } else {
        std::memcpy(out, in.at + 2, 8);
        out += 8 - key;
        in.SkipUnchecked(10 - key);
      }
    }
    left -= checked - n;
  }
  piece.HandOver(line, static_cast<uint32_t>(out - line));
  chunk = in;
  return left == 0;
}

void DecodeLc(const Blob& blob, uint32_t data, VideoPtr screen) {
  if (!blob.Has(data, 4)) return;
  uint32_t row = blob.Le16(data);
  uint32_t rows = blob.Le16(data + 2);
  BlobCursor at(blob, data + 4);
  uint8_t line[LineBytes];
  for (uint32_t r = 0; r < rows; ++r, ++row) {
    if (row >= ScreenHeight) return;  // nothing below the screen can change
    if (!DecodeLcRow(at, line, screen + row * ScreenWidth)) return;
  }
}

// A BRUN frame's packets fill the screen from its first byte on without a
// gap; they are gathered and handed to the window a few rows at a time.
struct ScreenStream {
  static constexpr uint32_t Capacity = 8 * ScreenWidth;
  VideoPtr screen;
  uint32_t start = 0;   // screen byte of the first gathered one
  uint32_t filled = 0;  // bytes gathered

  void HandOver(const uint8_t* bytes) {
    if (filled != 0) VideoCopy(screen + start, bytes, filled);
    start += filled;
    filled = 0;
  }
  // Where the next count bytes go, cut at the screen's end (nullptr when
  // none is left), handing the gathered ones over first if they would not
  // fit.
  uint8_t* Next(uint8_t* bytes, uint32_t& count) {
    const uint32_t pos = start + filled;
    if (pos >= ScreenBytes) return nullptr;
    if (count > ScreenBytes - pos) count = ScreenBytes - pos;
    if (count > Capacity - filled) HandOver(bytes);
    if (count > Capacity) count = Capacity;  // never: packets are at most 128 bytes
    uint8_t* out = bytes + filled;
    filled += count;
    return out;
  }
  // How many of the next packets, each of at most eight bytes, surely fit in
  // the buffer and on the screen, handing the gathered ones over first if
  // fewer than eight bytes are left in the buffer.
  uint32_t ShortRoom(uint8_t* bytes) {
    if (filled > Capacity - 8) HandOver(bytes);
    const uint32_t pos = start + filled;
    const uint32_t buffer = Capacity - filled;
    const uint32_t left = pos < ScreenBytes ? ScreenBytes - pos : 0;
    return (buffer < left ? buffer : left) / 8;
  }
};

// A short BRUN packet reads at most its size byte and eight bytes, and moves
// on by no more than that.
constexpr uint32_t ShortBrunReach = 1 + 8;

// The rows' packets from in on; false when one runs past the blob's end,
// which ends the chunk.
bool DecodeBrunRows(BlobCursor in, uint8_t* bytes, ScreenStream& screen) {
  for (uint32_t row = 0; row < ScreenHeight; ++row) {
    uint8_t packets = 0;
    if (!in.Byte(packets)) return false;
    uint32_t left = packets;
    while (left != 0) {
      // Short packets: the room for the next ones in the blob and on the
      // screen checked once, for as many as surely fit; they read without
      // checks of their own.
      uint32_t checked = in.Runs(ShortBrunReach, left);
      const uint32_t room = screen.ShortRoom(bytes);
      if (checked > room) checked = room;
      uint8_t* out = bytes + screen.filled;
      uint32_t n = checked;
      for (; n != 0; --n) {
        const uint32_t key = static_cast<uint32_t>(static_cast<int8_t>(in.PeekUnchecked(0)) + 8);  // the size plus 8
        if (key > 16) break;
        // A run's next packet is known before its byte is read, and so is a
        // literal's of the commonest length.
        if (key >= 8) {
          const uint64_t word = in.PeekUnchecked(1) * 0x0101010101010101u;
          std::memcpy(out, &word, 8);
          out += key - 8;
          in.SkipUnchecked(2);
        } else if (key == 8 - 2) {
          std::memcpy(out, in.at + 1, 8);
          out += 2;
          in.SkipUnchecked(3);
        } else {
          std::memcpy(out, in.at + 1, 8);
          out += 8 - key;
          in.SkipUnchecked(9 - key);
        }
      }
      screen.filled = static_cast<uint32_t>(out - bytes);
      left -= checked - n;
      if (left == 0) break;
      if (n == 0 && checked != 0) continue;
      // A long packet, or one near the blob's or the screen's end.
      uint8_t sizeByte = 0;
      if (!in.Byte(sizeByte)) return false;
      const int8_t size = static_cast<int8_t>(sizeByte);
      if (size > 0) {
        if (!in.Has(1)) return false;
        uint32_t count = static_cast<uint32_t>(size);
        if (uint8_t* to = screen.Next(bytes, count)) FillShort(to, in.PeekUnchecked(0), count);
        in.SkipUnchecked(1);
      } else if (size < 0) {
        const uint32_t count = static_cast<uint32_t>(-int32_t{size});
        if (!in.Has(count)) return false;
        uint32_t cut = count;
        if (uint8_t* to = screen.Next(bytes, cut)) std::memcpy(to, in.at, cut);
        in.SkipUnchecked(count);
      } else {
        if (!in.Skip(1)) return false;  // its data byte is read and not written
      }
      --left;
    }
  }
  return true;
}

void DecodeBrun(const Blob& blob, uint32_t data, VideoPtr window) {
  uint8_t bytes[ScreenStream::Capacity + 8];  // slack for eight-byte stores
  ScreenStream screen{window};  // rows are not counted in pixels: the position runs on
  DecodeBrunRows(BlobCursor(blob, data), bytes, screen);
  screen.HandOver(bytes);
}

void DecodeCopy(const Blob& blob, uint32_t data, VideoPtr screen) {
  if (!blob.Has(data, ScreenBytes)) return;
  VideoCopy(screen, blob.data + data, ScreenBytes);
}

}  // namespace

bool NextFliChunk(const Blob& blob, uint32_t at, FliChunk& chunk, uint8_t& fault) {
  if (!blob.Has(at, FliChunkHeaderSize)) {
    fault = FliChunkHeaderPastEnd;
    return false;
  }
  chunk.size = blob.Le32(at);
  chunk.type = blob.Le16(at + 4);
  chunk.data = at + FliChunkHeaderSize;
  if (chunk.size < FliChunkHeaderSize) {
    fault = FliChunkTooSmall;
    return false;
  }
  if (!blob.Has(at, chunk.size)) {
    fault = FliChunkPastEnd;
    return false;
  }
  return true;
}

// A chunk reaching past the blob or smaller than its own header ends the
// frame; chunks running past their frame's end are decoded while they stay
// inside the blob.
uint8_t DecodeFliFrameAt(const Blob& blob, uint32_t f, VideoPtr screen, FliPaletteChanges& colours) {
  colours = FliPaletteChanges{};
  const uint16_t chunks = blob.Le16(f + 6);
  uint32_t at = f + FrameHeaderSize;
  uint32_t firstColour = 0;
  for (uint32_t c = 0; c < chunks; ++c) {
    FliChunk chunk;
    uint8_t fault = 0;
    if (!NextFliChunk(blob, at, chunk, fault)) return fault;
    switch (chunk.type) {
      case FliChunkColor:
        if (colours.chunksLeft == 0) {
          colours.chunk = at;
          firstColour = c;
        }
        colours.chunksLeft = c + 1 - firstColour;
        break;
      case FliChunkLc: DecodeLc(blob, chunk.data, screen); break;
      case FliChunkBlack: VideoFill(screen, 0, ScreenBytes); break;
      case FliChunkBrun: DecodeBrun(blob, chunk.data, screen); break;
      case FliChunkCopy: DecodeCopy(blob, chunk.data, screen); break;
      default: break;
    }
    at += chunk.size;
  }
  return 0;
}

bool NextFliColours(const Blob& blob, FliPaletteChanges& colours, FliColours& packet) {
  for (;;) {
    if (colours.packetsLeft != 0) {
      --colours.packetsLeft;
      BlobCursor in(blob, colours.packet);
      uint8_t skip = 0;
      uint8_t count = 0;
      if (in.Byte(skip) && in.Byte(count)) {
        packet.index = static_cast<uint8_t>(colours.index + skip);
        packet.count = count != 0 ? count : 256;
        if (in.Has(packet.count * 3)) {
          packet.rgb = in.at;
          in.SkipUnchecked(packet.count * 3);
          colours.packet = in.Pos();
          colours.index = static_cast<uint8_t>(packet.index + packet.count);
          return true;
        }
      }
      colours.packetsLeft = 0;
    }
    if (colours.chunksLeft == 0) return false;
    // The decoder has walked these chunks: each lies inside the blob.
    --colours.chunksLeft;
    FliChunk chunk;
    uint8_t fault = 0;
    if (!NextFliChunk(blob, colours.chunk, chunk, fault)) return false;
    colours.chunk += chunk.size;
    if (chunk.type == FliChunkColor && blob.Has(chunk.data, 2)) {
      colours.packetsLeft = blob.Le16(chunk.data);
      colours.packet = chunk.data + 2;
      colours.index = 0;
    }
  }
}

bool ParseFliHeader(const Blob& blob, FliLayout& out) {
  out = FliLayout{};
  // What a short header holds is read all the same (0 past the blob's end):
  // the player takes its frame count and speed as they are.
  out.magic = blob.Le16(4);
  out.frames = blob.Le16(6);
  out.width = blob.Le16(8);
  out.height = blob.Le16(10);
  out.speed = blob.Le16(16);
  if (blob.length < FliHeaderSize) {
    out.faults.Add(FliHeaderShort, blob.length);
    return false;
  }
  if (out.magic != FliMagic) out.faults.Add(FliNotFli, out.magic);
  if (out.width != FliWidth || out.height != FliHeight) out.faults.Add(FliBadSize, out.width, out.height);
  if (out.frames == 0) out.faults.Add(FliNoFrames);
  if (out.speed == 0) out.faults.Add(FliNoSpeed);
  return true;
}

bool ParseFli(const Blob& blob, FliLayout& out) {
  if (!ParseFliHeader(blob, out)) return false;
  uint32_t f = FliHeaderSize;
  for (uint32_t i = 0; i < out.frames; ++i) {
    if (!blob.Has(f, FrameHeaderSize)) {
      out.faults.Add(FliFrameHeaderPastEnd, i + 1);
      return true;
    }
    const uint32_t size = blob.Le32(f);
    if (size < FrameHeaderSize || !blob.Has(f, size)) {
      out.faults.Add(FliFrameCut, i + 1, f);
      return true;
    }
    const uint16_t chunks = blob.Le16(f + 6);
    uint32_t at = f + FrameHeaderSize;
    for (uint32_t c = 0; c < chunks; ++c) {
      FliChunk chunk;
      uint8_t fault = 0;
      if (!NextFliChunk(blob, at, chunk, fault)) {
        out.faults.Add(fault, f);
        break;
      }
      at += chunk.size;
    }
    ++out.framesPresent;
    f += size;
  }
  return true;
}

namespace {

void RestartLoop() {
  fliState.fliFramesLeft = LoopLength();
  fliState.fliNextFrame = FliHeaderSize;
}

// The frame's colour packets to the DAC in the order the frame holds them,
// each as its index and one string output of its colours.
void WriteColours(const Blob& blob, FliPaletteChanges& colours) {
  FliColours packet;
  while (NextFliColours(blob, colours, packet)) {
    OutPortByte(DacWriteIndexPort, packet.index);
    OutPortBytes(DacDataPort, packet.rgb, packet.count * 3);
  }
}

}  // namespace

void StartFli() {
  SetVideoMode(0x13);
  // The header alone: the frames are walked one at a time as they fall due
  // (a walk of them all here could take seconds on a hostile blob). Its
  // faults are the pack tool's to name; the player plays what it can.
  FliLayout layout;
  ParseFliHeader(CurrentBlob(), layout);
  fliState.fliFrames = layout.frames;
  fliState.fliSpeed = layout.speed;
  fliState.fliFramesLeft = LoopLength();
  fliState.fliNextFrame = FliHeaderSize;
  fliState.fliCountdown = fliState.fliSpeed.load();
  fliFaultReported = 0;
}

void DecodeFliFrame() {
  Blob blob = CurrentBlob();
  uint32_t f = fliState.fliNextFrame;
  if (!blob.Has(f, FrameHeaderSize)) {
    // Past the last frame the blob holds: the loop starts again at once.
    ReportFliFault(f, "the frame header lies past the blob's end: playback starts again at the first frame");
    RestartLoop();
    f = fliState.fliNextFrame;
    if (!blob.Has(f, FrameHeaderSize)) return;
  }
  uint32_t frameSize = blob.Le32(f);
  FliPaletteChanges colours;
  const uint8_t fault = DecodeFliFrameAt(blob, f, ScreenWindow, colours);
  WriteColours(blob, colours);
  switch (fault) {
    case FliChunkHeaderPastEnd: ReportFliFault(f, "a chunk header lies past the blob's end: the frame ends there"); break;
    case FliChunkTooSmall: ReportFliFault(f, "a chunk is smaller than its own header: the frame ends there"); break;
    case FliChunkPastEnd: ReportFliFault(f, "a chunk reaches past the blob's end: the frame ends there"); break;
    default: break;
  }
  uint64_t next = uint64_t{f} + frameSize;
  fliState.fliNextFrame = next <= 0xFFFFFFFFu ? static_cast<uint32_t>(next) : 0xFFFFFFFFu;
  if (--fliState.fliFramesLeft == 0) RestartLoop();
}

void ResetFli() {
  RestoreLoadValues(fliState);
  fliFaultReported = 0;
}
