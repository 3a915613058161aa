// SPDX-License-Identifier: GPL-3.0-or-later
// The byte-vertical delta decoder on hand-made deltas: the op codes, the op
// count as a flag, the row counter, and its bounds.
#include "anim_fixture.h"

namespace animtest {
namespace {

// Bytes a case expects in one column: values from row on, top down.
struct Write {
  int plane;
  int column;
  int row;
  std::vector<uint8_t> values;
};

struct DeltaCase {
  std::string name;
  uint8_t planes;
  uint16_t height;
  std::vector<uint8_t> data;  // delta data: offset table and op lists
  std::vector<Write> writes;
};

void PrintTo(const DeltaCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

// Delta data with a table of entries, then the op lists one after another;
// a list given as empty gets table entry 0.
std::vector<uint8_t> DeltaData(const std::vector<std::vector<uint8_t>>& lists, size_t entries = 16) {
  std::vector<uint8_t> data(entries * 4, 0);
  for (size_t p = 0; p < lists.size(); ++p) {
    if (lists[p].empty()) continue;
    auto offset = Be32(static_cast<uint32_t>(data.size()));
    std::copy(offset.begin(), offset.end(), data.begin() + p * 4);
    data.insert(data.end(), lists[p].begin(), lists[p].end());
  }
  return data;
}

// An op list: the ops of the leading columns, every further column unchanged.
std::vector<uint8_t> OpList(const std::vector<std::vector<uint8_t>>& columns) {
  std::vector<uint8_t> list;
  for (const auto& c : columns) list.insert(list.end(), c.begin(), c.end());
  for (size_t c = columns.size(); c < 40; ++c) list.push_back(0);
  return list;
}

std::vector<uint8_t> Repeat(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }
std::vector<uint8_t> Counting(size_t n, uint8_t from) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(from + i);
  return v;
}
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A frame whose every byte is distinct from its neighbours, from its position.
std::vector<uint8_t> PatternFrame(size_t size) {
  std::vector<uint8_t> frame(size);
  for (size_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 40);
  return frame;
}

std::vector<DeltaCase> Cases() {
  std::vector<DeltaCase> cases;
  // Plane 0's entry is 0: its list is not read although plane 1's follows.
  cases.push_back({"PlaneOffsetZero", 2, 200,
                   DeltaData({{}, OpList({Cat({{1, 0, 200, 0x33}})})}),
                   {{1, 0, 0, Repeat(200, 0x33)}}});
  // Op count 0 takes one byte; any other count is a flag, not a number.
  cases.push_back({"OpCountZeroAndFlag", 1, 200,
                   DeltaData({OpList({{0}, Cat({{5, 0, 200, 0x44}}), Cat({{1, 0x82, 9, 8, 0, 8, 7, 127, 63}})})}),
                   {{0, 1, 0, Repeat(200, 0x44)}, {0, 2, 0, {9, 8, 7, 7, 7, 7, 7, 7, 7, 7}}}});
  // skip 100, uniq 3, skip 97: all three ops read, then the next column.
  cases.push_back({"SkipUniqSkip", 1, 200,
                   DeltaData({OpList({Cat({{1, 100, 0x83, 0xA1, 0xA2, 0xA3, 97}}), Cat({{1, 0, 200, 0x5A}})})}),
                   {{0, 0, 100, {0xA1, 0xA2, 0xA3}}, {0, 1, 0, Repeat(200, 0x5A)}}});
  // A skip beyond the last row ends the column without writing.
  cases.push_back({"SkipPastLastRow", 1, 200,
                   DeltaData({OpList({Cat({{1, 127, 127}}), Cat({{1, 0x81, 0x66, 127, 127}})})}),
                   {{0, 1, 0, {0x66}}}});
  // Same count 0 is 256 rows, uniq 0x80 is 256 bytes, in a 300-row frame.
  cases.push_back({"Counts256", 1, 300,
                   DeltaData({OpList({Cat({{1, 0, 0, 0x77, 44}}), Cat({{1, 0x80}, Counting(256, 1), {44}}),
                                      Cat({{1, 0, 200, 0x11, 100}})})}),
                   {{0, 0, 0, Repeat(256, 0x77)}, {0, 1, 0, Counting(256, 1)}, {0, 2, 0, Repeat(200, 0x11)}}});
  // Only the first `planes` entries: planes 2 and 3 of the table are ignored.
  {
    std::vector<uint8_t> list = OpList({Cat({{1, 0, 200, 0x22}})});
    cases.push_back({"OnlyFirstPlanesOffsets", 2, 200, DeltaData({list, {}, list, list}),
                     {{0, 0, 0, Repeat(200, 0x22)}}});
  }
  // A table of one entry per plane, no padding to 16 entries.
  cases.push_back({"ShortTable", 4, 100,
                   DeltaData({{}, {}, {}, OpList({{0}, {0}, {0}, Cat({{1, 0x82, 1, 2, 98}})})}, 4),
                   {{3, 3, 0, {1, 2}}}});
  // Same and uniq ops that run past the last row stop there; the uniq data
  // is still consumed, so the next column reads right.
  cases.push_back({"OpsPastLastRowStop", 1, 200,
                   DeltaData({OpList({Cat({{1, 100, 0, 250, 0x99}}), Cat({{1, 127, 23, 0xFF}, Counting(127, 0x10)}),
                                      Cat({{1, 0, 200, 0x12}})})}),
                   {{0, 0, 100, Repeat(100, 0x99)}, {0, 1, 150, Counting(50, 0x10)}, {0, 2, 0, Repeat(200, 0x12)}}});
  return cases;
}

class AnimDeltaTest : public ::testing::TestWithParam<DeltaCase> {};

TEST_P(AnimDeltaTest, AppliesExactlyTheAddressedBytes) {
  const DeltaCase& c = GetParam();
  PowerOn();
  animState.width = 320;
  animState.height = c.height;
  animState.planes = c.planes;
  animState.frameSize = uint32_t{c.planes} * 40 * c.height;
  std::vector<uint8_t> dlta;
  AppendIffChunk(dlta, "DLTA", c.data);
  std::vector<uint8_t> blob = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'N', 'I', 'M'};
  blob.insert(blob.end(), dlta.begin(), dlta.end());
  LoadBlob(blob);

  // The frame in slot 1, between two slots whose bytes must not change.
  const size_t size = animState.frameSize;
  std::vector<uint8_t> pattern = PatternFrame(3 * size);
  std::memcpy(FrameStore, pattern.data(), pattern.size());
  std::vector<uint8_t> expected = pattern;
  const size_t rowStep = size_t{c.planes} * 40;
  for (const Write& w : c.writes)
    for (size_t k = 0; k < w.values.size(); ++k)
      expected[size + (w.row + k) * rowStep + w.plane * 40 + w.column] = w.values[k];

  DecodeAnimDelta(FrameStore + size, 0);
  EXPECT_TRUE(SameBytes(FrameStore, expected, "slots 0 to 2"));
  EXPECT_TRUE(TestBuffers().GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Ops, AnimDeltaTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Delta i is the (i + 1)-th "DLTA" tag, wherever the tags lie and whatever
// lies between them, a "DLTA" inside other data included.
TEST(AnimDeltaSearch, FindsDeltaByItsTagNumber) {
  PowerOn();
  animState.width = 320;
  animState.height = 10;
  animState.planes = 1;
  animState.frameSize = 400;
  auto fill = [](uint8_t v) { return DeltaData({OpList({Cat({{1, 0, 10, v}})})}); };
  std::vector<uint8_t> blob = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'N', 'I', 'M'};
  AppendIffChunk(blob, "ANHD", std::vector<uint8_t>(40, 0));
  AppendIffChunk(blob, "DLTA", fill(0x10));
  AppendIffChunk(blob, "JUNK", {'x', 'D', 'L', 'T', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  AppendIffChunk(blob, "DLTA", fill(0x30));
  AppendIffChunk(blob, "ANHD", std::vector<uint8_t>(40, 0));
  AppendIffChunk(blob, "DPAN", std::vector<uint8_t>(8, 0));
  AppendIffChunk(blob, "DLTA", fill(0x40));
  LoadBlob(blob);
  // The "DLTA" inside JUNK is delta 1; the zeros behind it make its plane
  // offset 0, so it changes nothing.
  const uint8_t expectedFill[] = {0x10, 0x00, 0x30, 0x40};
  // By the search, then through the table the player makes at its start.
  for (bool table : {false, true}) {
    SCOPED_TRACE(table ? "table" : "search");
    if (table) FindPlayedAnimDeltas();
    for (uint32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE("delta " + std::to_string(i));
      std::memset(FrameStore, 0, 400);
      DecodeAnimDelta(FrameStore, i);
      std::vector<uint8_t> expected(400, 0);
      for (int r = 0; r < 10; ++r) expected[r * 40] = expectedFill[i];
      EXPECT_TRUE(SameBytes(FrameStore, expected, "frame"));
    }
    // A delta index past the last tag changes nothing.
    std::memset(FrameStore, 0x5C, 400);
    DecodeAnimDelta(FrameStore, 4);
    DecodeAnimDelta(FrameStore, 1000);
    EXPECT_TRUE(SameBytes(FrameStore, std::vector<uint8_t>(400, 0x5C), "frame after missing deltas"));
  }
  ForgetPlayedAnimDeltas();
}

// The table steps as the search does: from 9 bytes behind a tag, so that
// tags overlapping or packed closer than a chunk header are passed over the
// same way, and 'D's before a tag are only a slower road to it.
TEST(AnimDeltaSearch, TheTableFindsWhatTheSearchFinds) {
  std::vector<uint8_t> bytes = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'N', 'I', 'M'};
  const char* pieces[] = {"DLTADLTA", "DDDDDLTA", "xDLTAyDLTAzzzzzzzz", "DLTA", "DDLTADLTADLTA", "DDDDDDDDDDLTA"};
  for (int round = 0; round < 40; ++round)
    for (const char* piece : pieces) bytes.insert(bytes.end(), piece, piece + std::strlen(piece));
  const Blob blob{bytes.data(), static_cast<uint32_t>(bytes.size())};
  std::vector<uint32_t> table(1000);
  const uint32_t found = FindAnimDeltas(blob, table.data(), static_cast<uint32_t>(table.size()));
  ASSERT_GT(found, 100u);
  for (uint32_t i = 0; i <= found; ++i) {
    const uint32_t expected = FindAnimDelta(blob, i);
    ASSERT_EQ(i < found ? table[i] : TagNotFound, expected) << "delta " << i;
  }
  // A table too small for the blob holds the first ones.
  EXPECT_EQ(FindAnimDeltas(blob, table.data(), 7), 7u);
  EXPECT_EQ(table[6], FindAnimDelta(blob, 6));
}

// Offsets outside the delta or the blob leave their plane alone, and op lists
// cut off by the blob's end read nothing behind it.
TEST(AnimDeltaBounds, BadOffsetsAndTruncatedListsStayInside) {
  struct Bound {
    std::string name;
    std::vector<uint8_t> tail;  // delta data; the blob ends with it
    uint32_t chunkLength;       // stated DLTA length
    std::vector<Write> writes;
  };
  std::vector<uint8_t> good = OpList({Cat({{1, 0, 20, 0x61}})});
  std::vector<uint8_t> table(16, 0);
  // Plane 0: past the stated chunk length (the bytes exist in the blob);
  // plane 1: past the blob; plane 2: a good list.
  auto badOffsets = table;
  auto put = [](std::vector<uint8_t>& t, int p, uint32_t v) {
    auto b = Be32(v);
    std::copy(b.begin(), b.end(), t.begin() + p * 4);
  };
  put(badOffsets, 0, 16 + static_cast<uint32_t>(good.size()));
  put(badOffsets, 1, 0x7FFFFFF0u);
  put(badOffsets, 2, 16);
  auto badData = Cat({badOffsets, good, good});
  // A column whose uniq bytes run past the blob's end: the filler behind the
  // blob would be written if it were read.
  auto cutTable = table;
  put(cutTable, 0, 16);
  auto cutData = Cat({cutTable, {0, 1, 0x85, 0x01, 0x02}});
  const std::vector<Bound> bounds = {
      {"OffsetsOutside", badData, 16 + static_cast<uint32_t>(good.size()), {{2, 0, 0, Repeat(20, 0x61)}}},
      {"ListCutByBlobEnd", cutData, static_cast<uint32_t>(cutData.size()), {{0, 1, 0, {0x01, 0x02}}}},
      {"TableCutByBlobEnd", {0, 0, 0}, 3, {}},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.name);
    PowerOn();
    animState.width = 320;
    animState.height = 20;
    animState.planes = 3;
    animState.frameSize = 3 * 40 * 20;
    std::vector<uint8_t> blob = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'N', 'I', 'M', 'D', 'L', 'T', 'A'};
    auto length = Be32(b.chunkLength);
    blob.insert(blob.end(), length.begin(), length.end());
    blob.insert(blob.end(), b.tail.begin(), b.tail.end());
    LoadBlob(blob, 0xEE);
    std::vector<uint8_t> expected(animState.frameSize, 0);
    for (const Write& w : b.writes)
      for (size_t k = 0; k < w.values.size(); ++k) expected[(w.row + k) * 120 + w.plane * 40 + w.column] = w.values[k];
    std::memset(FrameStore, 0, FrameStoreSize);
    DecodeAnimDelta(FrameStore, 0);
    EXPECT_TRUE(SameBytes(FrameStore, expected, "frame"));
    EXPECT_TRUE(SameBytes(FrameStore + animState.frameSize, std::vector<uint8_t>(animState.frameSize, 0),
                          "the next slot"));
  }
}

}  // namespace
}  // namespace animtest
