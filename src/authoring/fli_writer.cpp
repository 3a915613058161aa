// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/fli_writer.h"

#include <cstddef>

#include "codecs/formats.h"

namespace {

constexpr uint32_t Width = FliWidth;
constexpr uint32_t Height = FliHeight;
constexpr uint32_t PixelCount = FliScreenBytes;

using Bytes = std::vector<uint8_t>;
using Palette = std::array<uint8_t, 768>;

void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void Patch32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The stored size includes the size and type fields, so a BLACK chunk, which has no data, still
// has a non-zero size.
Bytes Chunk(uint16_t type, const Bytes& data) {
  Bytes out;
  Put32(out, static_cast<uint32_t>(data.size() + FliChunkHeaderSize));
  Put16(out, type);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Length of the run of equal bytes at p, at most limit.
uint32_t RunLength(const uint8_t* p, uint32_t available, uint32_t limit) {
  // The byte at p counts without a check, so available must be at least 1.
  uint32_t n = 1;
  while (n < available && n < limit && p[n] == p[0]) ++n;
  return n;
}

// The later variant's colour chunk: eight bits a channel.
constexpr uint16_t FlcChunkColor = 4;

// COLOR packets for the entries that differ from before (all 256 when
// before is null); empty when nothing changed. wide: eight-bit values from
// the six-bit ones.
Bytes ColorData(const Palette* before, const Palette& after, bool wide) {
  Bytes packets;
  uint32_t packetCount = 0;
  uint32_t index = 0;  // entry behind the last packet
  uint32_t e = 0;
  auto changed = [&](uint32_t i) {
    if (!before) return true;
    for (int c = 0; c < 3; ++c)
      if ((*before)[i * 3 + c] != after[i * 3 + c]) return true;
    return false;
  };
  while (e < 256) {
    if (!changed(e)) {
      ++e;
      continue;
    }
    uint32_t end = e;
    while (end < 256 && changed(end)) ++end;
    packets.push_back(static_cast<uint8_t>(e - index));
    packets.push_back(static_cast<uint8_t>(end - e));  // 256 is stored as 0
    for (uint32_t i = e * 3; i < end * 3; ++i)
      packets.push_back(wide ? static_cast<uint8_t>(after[i] << 2 | after[i] >> 4) : after[i]);
    ++packetCount;
    index = end;
    e = end;
  }
  if (packetCount == 0) return {};
  Bytes data;
  Put16(data, packetCount);
  data.insert(data.end(), packets.begin(), packets.end());
  return data;
}

// Packs every row in full, without reference to another picture. The packet count in front of a
// row is known only once the row is packed, so a zero holds its place until then. A positive size
// byte means a run, up to 127, and a negative one a literal, up to 128.
Bytes BrunData(const uint8_t* pixels) {
  Bytes data;
  for (uint32_t y = 0; y < Height; ++y) {
    const uint8_t* row = pixels + y * Width;
    size_t countAt = data.size();
    data.push_back(0);
    uint32_t packets = 0;
    uint32_t x = 0;
    while (x < Width) {
      uint32_t run = RunLength(row + x, Width - x, 127);
      if (run >= 3) {
        data.push_back(static_cast<uint8_t>(run));
        data.push_back(row[x]);
        x += run;
      } else {
        // A literal up to the next run worth filling.
        uint32_t end = x;
        while (end < Width && end - x < 128 && RunLength(row + end, Width - end, 3) < 3) ++end;
        if (end == x) end = x + 1;
        uint32_t count = end - x;
        data.push_back(static_cast<uint8_t>(-static_cast<int32_t>(count)));
        data.insert(data.end(), row + x, row + end);
        x = end;
      }
      ++packets;
    }
    data[countAt] = static_cast<uint8_t>(packets);
  }
  return data;
}

// The LC packets of one row's changed span [x, end), written after a skip.
void LcSpan(Bytes& row, uint32_t& packets, uint32_t skip, const uint8_t* after, uint32_t x, uint32_t end) {
  while (x < end) {
    // The signs are the reverse of BRUN: a negative size marks a run, so runs may reach 128 and
    // literals stop at 127.
    uint32_t run = RunLength(after + x, end - x, 128);
    if (run >= 3) {
      row.push_back(static_cast<uint8_t>(skip));
      row.push_back(static_cast<uint8_t>(-static_cast<int32_t>(run)));
      row.push_back(after[x]);
      x += run;
    } else {
      uint32_t stop = x;
      while (stop < end && stop - x < 127 && RunLength(after + stop, end - stop, 3) < 3) ++stop;
      if (stop == x) stop = x + 1;
      row.push_back(static_cast<uint8_t>(skip));
      row.push_back(static_cast<uint8_t>(stop - x));
      row.insert(row.end(), after + x, after + stop);
      x = stop;
    }
    // Only the first packet carries the skip; the others start where the one before stopped.
    skip = 0;
    ++packets;
  }
}

// Packets of one changed row; changed pixels closer than a packet header are
// merged into one span.
Bytes LcRow(const uint8_t* before, const uint8_t* after, uint32_t& packets) {
  Bytes row;
  packets = 0;
  uint32_t column = 0;
  uint32_t x = 0;
  while (x < Width) {
    if (before[x] == after[x]) {
      ++x;
      continue;
    }
    uint32_t end = x + 1;
    uint32_t last = x;
    while (end < Width) {
      if (before[end] != after[end]) {
        last = end;
      } else if (end - last > 2) {
        // Up to two unchanged pixels stay in the span, as copying them costs no more than a new
        // skip and size byte; a third ends it. Changes at 10 and 13 make one span, changes at 10
        // and 14 make two.
        break;
      }
      ++end;
    }
    // Cuts off the unchanged pixels scanned after the last change.
    end = last + 1;
    uint32_t skip = x - column;
    // The skip has to fit one byte: 300 becomes a step of 255 and leaves 45 for the span's first
    // packet.
    while (skip > 255) {
      // A size-0 packet moves the position and writes nothing.
      row.push_back(255);
      row.push_back(0);
      ++packets;
      skip -= 255;
    }
    LcSpan(row, packets, skip, after, x, end);
    column = end;
    x = end;
  }
  return row;
}

// LC data from before to after; empty when no pixel changed.
Bytes LcData(const uint8_t* before, const uint8_t* after) {
  // The value Height in first means that no changed row has been found yet.
  uint32_t first = Height, last = 0;
  for (uint32_t y = 0; y < Height; ++y) {
    bool differs = false;
    for (uint32_t x = 0; x < Width && !differs; ++x) differs = before[y * Width + x] != after[y * Width + x];
    if (differs) {
      if (first == Height) first = y;
      last = y;
    }
  }
  if (first == Height) return {};
  Bytes data;
  Put16(data, first);
  Put16(data, last - first + 1);
  // Rows follow one another without row numbers, so an unchanged row inside the range still writes
  // its packet count of 0.
  for (uint32_t y = first; y <= last; ++y) {
    uint32_t packets = 0;
    Bytes row = LcRow(before + y * Width, after + y * Width, packets);
    if (packets > 255) {
      // Too many packets for the count byte: the whole changed span as literals.
      row.clear();
      packets = 0;
      uint32_t x0 = 0, x1 = Width;
      while (before[y * Width + x0] == after[y * Width + x0]) ++x0;
      while (before[y * Width + x1 - 1] == after[y * Width + x1 - 1]) --x1;
      uint32_t skip = x0;
      if (skip > 255) {
        row.push_back(255);
        row.push_back(0);
        ++packets;
        skip -= 255;
      }
      for (uint32_t x = x0; x < x1; x += 127) {
        uint32_t n = x1 - x < 127 ? x1 - x : 127;
        row.push_back(static_cast<uint8_t>(skip));
        row.push_back(static_cast<uint8_t>(n));
        row.insert(row.end(), after + y * Width + x, after + y * Width + x + n);
        skip = 0;
        ++packets;
      }
    }
    data.push_back(static_cast<uint8_t>(packets));
    data.insert(data.end(), row.begin(), row.end());
  }
  return data;
}

bool AllZero(const uint8_t* pixels) {
  for (uint32_t i = 0; i < PixelCount; ++i)
    if (pixels[i] != 0) return false;
  return true;
}

uint32_t FrameSize(const std::vector<Bytes>& chunks) {
  uint32_t size = FliFrameHeaderSize;
  for (const Bytes& c : chunks) size += static_cast<uint32_t>(c.size());
  return size;
}

// One frame record holding chunks.
void PutFrame(Bytes& out, const std::vector<Bytes>& chunks) {
  Put32(out, FrameSize(chunks));
  Put16(out, FliFrameMagic);
  Put16(out, static_cast<uint32_t>(chunks.size()));
  for (int i = 0; i < 8; ++i) out.push_back(0);
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
}

// The chunks that turn (beforePixels, beforePalette) into (pixels, palette).
std::vector<Bytes> DeltaChunks(const uint8_t* beforePixels, const Palette& beforePalette, const uint8_t* pixels,
                               const Palette& palette, bool flc = false) {
  std::vector<Bytes> chunks;
  Bytes color = ColorData(&beforePalette, palette, flc);
  if (!color.empty()) chunks.push_back(Chunk(flc ? FlcChunkColor : FliChunkColor, color));
  Bytes lc = LcData(beforePixels, pixels);
  if (lc.empty()) return chunks;
  size_t lcSize = lc.size() + 6;
  size_t copySize = PixelCount + 6;
  if (AllZero(pixels)) {
    chunks.push_back(Chunk(FliChunkBlack, {}));
  } else if (copySize < lcSize) {
    chunks.push_back(Chunk(FliChunkCopy, Bytes(pixels, pixels + PixelCount)));
  } else {
    chunks.push_back(Chunk(FliChunkLc, lc));
  }
  return chunks;
}

// The chunks of the first frame: its whole palette and its pixels.
std::vector<Bytes> FirstChunks(const uint8_t* pixels, const Palette& palette, bool flc = false) {
  return {Chunk(flc ? FlcChunkColor : FliChunkColor, ColorData(nullptr, palette, flc)),
          Chunk(FliChunkBrun, BrunData(pixels))};
}

// The most a frame record can take: the whole palette in a packet per
// entry, the screen copied.
constexpr size_t MostFrame = FliFrameHeaderSize + FliChunkHeaderSize + 2 + 256 * 5 + FliChunkHeaderSize + PixelCount;

}  // namespace

std::vector<uint8_t> WriteFli(const FliSource& source) {
  size_t frameCount = source.frames.size();
  if (frameCount == 0 || frameCount > 0xFFFF) return {};
  if (source.palettes.size() != 1 && source.palettes.size() != frameCount) return {};
  FliEncoder encoder(source.speed, source.ringFrame, source.flc);
  for (size_t i = 0; i < frameCount; ++i)
    if (!encoder.Add(source.frames[i], source.palettes.size() == 1 ? source.palettes[0] : source.palettes[i]))
      return {};
  return encoder.Finish();
}

FliEncoder::FliEncoder(uint16_t speed, bool ringFrame, bool flc, size_t budget)
    : speed_(speed), ringFrame_(ringFrame), flc_(flc), budget_(budget), out_(FliHeaderSize, 0) {}

bool FliEncoder::Add(const std::vector<uint8_t>& frame, const std::array<uint8_t, 768>& palette) {
  if (over_ || frame.size() != PixelCount || frames_ == 0xFFFF) return false;
  for (uint8_t v : palette)
    if (v > 63) return false;
  Bytes record;
  PutFrame(record, frames_ == 0 ? FirstChunks(frame.data(), palette, flc_)
                                : DeltaChunks(last_.data(), lastPalette_, frame.data(), palette, flc_));
  out_.insert(out_.end(), record.begin(), record.end());
  if (frames_ == 0 && ringFrame_) {
    first_ = frame;
    firstPalette_ = palette;
  }
  last_ = frame;
  lastPalette_ = palette;
  ++frames_;
  // Each frame record depends on this frame and the one before alone; the
  // ring frame, back to the first, waits for the end. Far from the budget
  // it fits whatever it holds, and so does that of one frame more; nearer,
  // it is made and kept, to finish the longest start that fits once a later
  // frame does not.
  if (!ringFrame_) {
    if (out_.size() <= budget_) {
      fitFrames_ = frames_;
      fitLength_ = out_.size();
    }
  } else if (budget_ == SIZE_MAX || out_.size() + 3 * MostFrame <= budget_) {
    fitFrames_ = frames_;
  } else if (Bytes ring = RingFrame(); out_.size() + ring.size() <= budget_) {
    fitFrames_ = frames_;
    fitLength_ = out_.size();
    fitRing_ = std::move(ring);
  }
  over_ = AtLeast() > budget_;
  return true;
}

// A ring frame is at least a frame header.
size_t FliEncoder::AtLeast() const { return out_.size() + (ringFrame_ && frames_ > 0 ? FliFrameHeaderSize : 0); }

std::vector<uint8_t> FliEncoder::RingFrame() const {
  Bytes record;
  PutFrame(record, DeltaChunks(last_.data(), lastPalette_, first_.data(), firstPalette_, flc_));
  return record;
}

std::vector<uint8_t> FliEncoder::Finish() {
  const size_t frames = fitFrames_;
  if (frames == 0) return {};
  if (ringFrame_) {
    Bytes ring;
    if (frames == frames_ && (fitLength_ != out_.size() || fitRing_.empty())) {
      ring = RingFrame();
    } else {
      out_.resize(fitLength_);
      ring = std::move(fitRing_);
    }
    out_.insert(out_.end(), ring.begin(), ring.end());
  } else {
    out_.resize(fitLength_);
  }
  const uint16_t magic = flc_ ? FlcMagic : FliMagic;
  out_[4] = magic & 0xFF;
  out_[5] = magic >> 8;
  out_[6] = static_cast<uint8_t>(frames);
  out_[7] = static_cast<uint8_t>(frames >> 8);
  out_[8] = Width & 0xFF;
  out_[9] = Width >> 8;
  out_[10] = Height;
  out_[12] = 8;  // bits per pixel
  if (flc_) {
    // Milliseconds a frame rather than ticks of the 70 Hz timer.
    Patch32(out_, 16, (uint32_t{speed_} * 1000 + 35) / 70);
  } else {
    out_[16] = static_cast<uint8_t>(speed_);
    out_[17] = static_cast<uint8_t>(speed_ >> 8);
  }
  Patch32(out_, 0, static_cast<uint32_t>(out_.size()));
  frames_ = 0;
  return std::move(out_);
}

bool FliSizer::Add(const std::vector<uint8_t>& frame, const std::array<uint8_t, 768>& palette) {
  if (frame.size() != PixelCount) return false;
  // Each frame record depends on this frame and the one before alone.
  if (last_.empty())
    size_ = FliHeaderSize + FrameSize(FirstChunks(frame.data(), palette));
  else
    size_ += FrameSize(DeltaChunks(last_.data(), lastPalette_, frame.data(), palette));
  last_ = frame;
  lastPalette_ = palette;
  return true;
}

// A ring frame is at least a frame header.
size_t FliSizer::AtLeast() const { return size_ + (ringFrame_ && !last_.empty() ? FliFrameHeaderSize : 0); }
