// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/anim_writer.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "authoring/byterun1.h"
#include "authoring/iff_writer.h"

namespace {

constexpr size_t OffsetTableEntries = 16;
constexpr uint32_t MaxSkip = 127;
constexpr uint32_t MaxSame = 255;
constexpr uint32_t MaxUniq = 127;
constexpr uint32_t MaxOps = 255;
// A run of equal values worth a same op rather than a stretch of uniq bytes.
constexpr uint32_t MinSameRun = 3;
// Unchanged rows worth ending a uniq op for a skip.
constexpr uint32_t MinSkipRun = 2;
constexpr size_t AnimHeaderSize = 40;

// Animation header of a delta frame: byte-vertical delta (operation 5)
// applied to the frame two back, one jiffy after the previous frame.
std::vector<uint8_t> AnimHeader(uint16_t width, uint16_t height) {
  std::vector<uint8_t> anhd;
  anhd.push_back(5);    // operation
  anhd.push_back(0);    // mask
  AppendBe16(anhd, width);
  AppendBe16(anhd, height);
  AppendBe16(anhd, 0);  // x
  AppendBe16(anhd, 0);  // y
  AppendBe32(anhd, 0);  // abstime
  AppendBe32(anhd, 1);  // reltime
  anhd.push_back(0);    // interleave: 0 means two frames back
  anhd.push_back(0);    // pad
  AppendBe32(anhd, 0);  // bits
  anhd.resize(AnimHeaderSize, 0);  // reserved
  return anhd;
}

struct ColumnOps {
  std::vector<uint8_t> bytes;
  uint32_t count = 0;
};

// Ops for one column, covering every row down to the last.
ColumnOps EncodeColumn(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
  const uint32_t height = static_cast<uint32_t>(to.size());
  ColumnOps ops;
  uint32_t r = 0;
  auto unchangedRun = [&](uint32_t at) {
    uint32_t n = 0;
    while (at + n < height && from[at + n] == to[at + n]) ++n;
    return n;
  };
  auto sameRun = [&](uint32_t at) {
    uint32_t n = 1;
    while (at + n < height && to[at + n] == to[at]) ++n;
    return n;
  };
  while (r < height) {
    uint32_t skip = unchangedRun(r);
    if (skip > 0) {
      if (skip > MaxSkip) skip = MaxSkip;
      ops.bytes.push_back(static_cast<uint8_t>(skip));
      r += skip;
    } else if (uint32_t same = sameRun(r); same >= MinSameRun) {
      if (same > MaxSame) same = MaxSame;
      ops.bytes.push_back(0x00);
      ops.bytes.push_back(static_cast<uint8_t>(same));
      ops.bytes.push_back(to[r]);
      r += same;
    } else {
      uint32_t n = 0;
      while (r + n < height && n < MaxUniq) {
        if (n > 0 && (unchangedRun(r + n) >= MinSkipRun || sameRun(r + n) >= MinSameRun)) break;
        ++n;
      }
      ops.bytes.push_back(static_cast<uint8_t>(0x80 | n));
      ops.bytes.insert(ops.bytes.end(), to.begin() + r, to.begin() + r + n);
      r += n;
    }
    ++ops.count;
  }
  return ops;
}

// The column as uniq ops alone: the fewest ops, for columns that would need
// more than an op-count byte can say.
ColumnOps EncodeColumnAsUniq(const std::vector<uint8_t>& to) {
  const uint32_t height = static_cast<uint32_t>(to.size());
  ColumnOps ops;
  for (uint32_t r = 0; r < height;) {
    uint32_t n = height - r < MaxUniq ? height - r : MaxUniq;
    ops.bytes.push_back(static_cast<uint8_t>(0x80 | n));
    ops.bytes.insert(ops.bytes.end(), to.begin() + r, to.begin() + r + n);
    r += n;
    ++ops.count;
  }
  return ops;
}

// The ILBM of the first frame, planar, with the palette of rgb.
std::vector<uint8_t> FirstForm(uint16_t width, uint16_t height, uint8_t planes, const std::vector<uint8_t>& rgb,
                               const std::vector<uint8_t>& planar) {
  const int rowBytes = width / 8;
  std::vector<uint8_t> body;
  for (int r = 0; r < height * planes; ++r)
    AppendByteRun1(body, planar.data() + static_cast<size_t>(r) * rowBytes, static_cast<size_t>(rowBytes));
  std::vector<uint8_t> first;
  // Aspect of a 320x200 screen.
  AppendIffChunk(first, "BMHD", BitmapHeader(width, height, planes, 5, 6));
  AppendIffChunk(first, "CMAP", rgb);
  AppendIffChunk(first, "BODY", body);
  return WrapIffForm("ILBM", first);
}

// The FORM of one delta frame from planar frame `from` to `to`.
std::vector<uint8_t> DeltaForm(uint16_t width, uint16_t height, uint8_t planes, const std::vector<uint8_t>& from,
                               const std::vector<uint8_t>& to) {
  std::vector<uint8_t> chunks;
  AppendIffChunk(chunks, "ANHD", AnimHeader(width, height));
  AppendIffChunk(chunks, "DLTA", EncodeAnimDelta(from.data(), to.data(), width, height, planes));
  return WrapIffForm("ILBM", chunks);
}

constexpr size_t FormHeader = 12;  // FORM, its length, its type
constexpr size_t ChunkHeader = 8;  // the tag and the length
// A delta frame that changes nothing: ANHD and a DLTA of offsets alone.
constexpr size_t LeastDeltaForm = FormHeader + ChunkHeader + AnimHeaderSize + ChunkHeader + OffsetTableEntries * 4;

}  // namespace

std::vector<uint8_t> EncodeAnimDelta(const uint8_t* from, const uint8_t* to, int width, int height,
                                     int planes) {
  const size_t columns = static_cast<size_t>(width) / 8;
  const size_t rowStep = columns * static_cast<size_t>(planes);
  std::vector<uint8_t> delta(OffsetTableEntries * 4, 0);
  std::vector<uint8_t> fromColumn(static_cast<size_t>(height));
  std::vector<uint8_t> toColumn(static_cast<size_t>(height));

  for (int p = 0; p < planes && static_cast<size_t>(p) < OffsetTableEntries; ++p) {
    std::vector<uint8_t> list;
    bool changed = false;
    for (size_t c = 0; c < columns; ++c) {
      const size_t base = static_cast<size_t>(p) * columns + c;
      bool columnChanged = false;
      for (int r = 0; r < height; ++r) {
        fromColumn[r] = from[base + r * rowStep];
        toColumn[r] = to[base + r * rowStep];
        columnChanged |= fromColumn[r] != toColumn[r];
      }
      if (!columnChanged) {
        list.push_back(0);
        continue;
      }
      changed = true;
      ColumnOps ops = EncodeColumn(fromColumn, toColumn);
      if (ops.count > MaxOps) ops = EncodeColumnAsUniq(toColumn);
      list.push_back(static_cast<uint8_t>(ops.count));
      list.insert(list.end(), ops.bytes.begin(), ops.bytes.end());
    }
    if (!changed) continue;  // offset 0: plane unchanged
    const uint32_t offset = static_cast<uint32_t>(delta.size());
    for (int b = 0; b < 4; ++b) delta[p * 4 + b] = static_cast<uint8_t>(offset >> (24 - 8 * b));
    delta.insert(delta.end(), list.begin(), list.end());
  }
  return delta;
}

std::vector<uint8_t> WriteAnim(const AnimSource& source) {
  AnimEncoder encoder(source);
  for (const std::vector<uint8_t>& frame : source.frames)
    if (!encoder.Add(frame)) return {};
  return encoder.Finish();
}

namespace {

// The most a delta frame can take: every column of every plane changed, in
// ops of at most two bytes a row.
size_t MostDeltaForm(uint16_t width, uint16_t height, uint8_t planes) {
  return LeastDeltaForm + size_t{planes} * (width / 8) * (1 + 2 * size_t{height}) + 1;
}

}  // namespace

AnimEncoder::AnimEncoder(const AnimSource& format, size_t budget)
    : width_(format.width), height_(format.height), planes_(format.planes), rgb_(format.rgb), budget_(budget),
      out_(FormHeader) {}

bool AnimEncoder::Add(const std::vector<uint8_t>& frame) {
  if (over_ || frame.size() != size_t{width_} * height_) return false;
  std::vector<uint8_t> planar = ChunkyToPlanar(frame.data(), width_, height_, planes_);
  // Delta 0 makes frame 1 from frame 0, delta k frame k + 1 from frame k - 1;
  // the two that close the loop back to frames 0 and 1 wait for the end.
  std::vector<uint8_t> form = frames_ == 0 ? FirstForm(width_, height_, planes_, rgb_, planar)
                                           : DeltaForm(width_, height_, planes_, frames_ == 1 ? last_ : older_, planar);
  out_.insert(out_.end(), form.begin(), form.end());
  if (frames_ == 0) first_ = planar;
  if (frames_ == 1) second_ = planar;
  older_ = std::move(last_);
  last_ = std::move(planar);
  ++frames_;
  if (budget_ == SIZE_MAX) {
    fitFrames_ = frames_;
    return true;
  }
  // Far from the budget the closing deltas fit whatever they hold, and so
  // do those of one frame more; nearer, they are made and kept, to finish
  // the longest start that fits once a later frame does not.
  if (out_.size() + 3 * MostDeltaForm(width_, height_, planes_) <= budget_) {
    fitFrames_ = frames_;
  } else if (std::vector<uint8_t> closing = Closing(); out_.size() + closing.size() <= budget_) {
    fitFrames_ = frames_;
    fitLength_ = out_.size();
    fitClosing_ = std::move(closing);
  }
  over_ = AtLeast() > budget_;
  return true;
}

size_t AnimEncoder::AtLeast() const { return frames_ == 0 ? 0 : out_.size() + 2 * LeastDeltaForm; }

std::vector<uint8_t> AnimEncoder::Closing() const {
  // Frame numbers wrap: the last two deltas lead back to frames 0 and 1.
  const std::vector<uint8_t>& beforeFirst = frames_ == 1 ? first_ : older_;
  const std::vector<uint8_t>& second = frames_ == 1 ? first_ : second_;
  std::vector<uint8_t> closing = DeltaForm(width_, height_, planes_, beforeFirst, first_);
  std::vector<uint8_t> last = DeltaForm(width_, height_, planes_, last_, second);
  closing.insert(closing.end(), last.begin(), last.end());
  return closing;
}

std::vector<uint8_t> AnimEncoder::Finish() {
  const size_t frames = fitFrames_;
  if (frames == 0) return {};
  std::vector<uint8_t> closing;
  if (frames == frames_ && (fitLength_ != out_.size() || fitClosing_.empty())) {
    closing = Closing();
  } else {
    out_.resize(fitLength_);
    closing = std::move(fitClosing_);
  }
  out_.insert(out_.end(), closing.begin(), closing.end());
  std::vector<uint8_t> head = WrapIffForm("ANIM", {});
  const uint32_t length = static_cast<uint32_t>(out_.size() - 8);
  for (int b = 0; b < 4; ++b) head[4 + b] = static_cast<uint8_t>(length >> (24 - 8 * b));
  std::copy(head.begin(), head.end(), out_.begin());
  frames_ = 0;
  return std::move(out_);
}

AnimSizer::AnimSizer(const AnimSource& format)
    : width_(format.width), height_(format.height), planes_(format.planes), rgbSize_(format.rgb.size()),
      size_(FormHeader) {}

bool AnimSizer::Add(const std::vector<uint8_t>& frame) {
  if (frame.size() != size_t{width_} * height_) return false;
  std::vector<uint8_t> planar = ChunkyToPlanar(frame.data(), width_, height_, planes_);
  // The deltas of a longer animation up to this frame are those WriteAnim
  // makes whatever follows; only the two back to frames 0 and 1 change.
  if (frames_ == 0)
    size_ += FirstForm(width_, height_, planes_, std::vector<uint8_t>(rgbSize_), planar).size();
  else
    size_ += DeltaForm(width_, height_, planes_, frames_ == 1 ? last_ : older_, planar).size();
  older_ = std::move(last_);
  last_ = std::move(planar);
  ++frames_;
  return true;
}

size_t AnimSizer::AtLeast() const { return frames_ == 0 ? 0 : size_ + 2 * LeastDeltaForm; }
