// SPDX-License-Identifier: GPL-3.0-or-later
// LC deltas made of many short packets, as real deltas are: adjoining ones,
// gaps, empty packets, packets running over the row's end, and the last
// packets within a few bytes of the blob's end. The expected screen is
// computed from the packets, one pixel at a time.
#include <random>

#include "fli_fixture.h"

namespace fli_test {
namespace {

struct Packet {
  uint8_t skip;
  int8_t size;
  Bytes data;  // size bytes of a literal, one of a run, none for size 0
};
using Row = std::vector<Packet>;

Bytes LcChunkData(uint16_t firstRow, const std::vector<Row>& rows) {
  Bytes out;
  Put16(out, firstRow);
  Put16(out, static_cast<uint32_t>(rows.size()));
  for (const Row& row : rows) {
    out.push_back(static_cast<uint8_t>(row.size()));
    for (const Packet& p : row) {
      out.push_back(p.skip);
      out.push_back(static_cast<uint8_t>(p.size));
      out.insert(out.end(), p.data.begin(), p.data.end());
    }
  }
  return out;
}

// What the rows do to a screen: each pixel of a packet, cut at the row's end.
void Apply(uint16_t firstRow, const std::vector<Row>& rows, Bytes& screen) {
  for (size_t r = 0; r < rows.size(); ++r) {
    const uint32_t y = firstRow + static_cast<uint32_t>(r);
    uint32_t x = 0;
    for (const Packet& p : rows[r]) {
      x += p.skip;
      const int count = p.size < 0 ? -p.size : p.size;
      for (int k = 0; k < count; ++k, ++x) {
        if (x < 320 && y < 200) screen[y * 320 + x] = p.size > 0 ? p.data[k] : p.data[0];
      }
    }
  }
}

// Rows of short packets, mostly adjoining, now and then a gap, an empty
// packet, a longer one, or one reaching past column 319.
std::vector<Row> ShortPacketRows(uint32_t seed, int rowCount) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  std::vector<Row> rows;
  for (int r = 0; r < rowCount; ++r) {
    Row row;
    int x = pick(4) == 0 ? 300 + pick(15) : pick(40);
    const int packets = 1 + pick(60);
    for (int p = 0; p < packets && row.size() < 255; ++p) {
      Packet packet;
      packet.skip = static_cast<uint8_t>(pick(5) == 0 ? pick(20) : 0);
      if (p == 0) packet.skip = static_cast<uint8_t>(x);
      int size = pick(8) == 0 ? 9 + pick(30) : 1 + pick(8);
      if (pick(12) == 0) size = 0;
      if (pick(2) == 0) size = -size;
      packet.size = static_cast<int8_t>(size);
      const int dataBytes = size > 0 ? size : size < 0 ? 1 : 0;
      for (int k = 0; k < dataBytes; ++k) packet.data.push_back(static_cast<uint8_t>(random()));
      row.push_back(std::move(packet));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

class FliLcMachine : public FliMachine {
 protected:
  // An FLI of one frame holding one LC chunk, the chunk the blob's last bytes.
  void LoadLc(const Bytes& data) {
    Bytes blob = Cat({Fli(1, 5, {}), Frame({Chunk(TypeLc, data)})});
    for (int i = 0; i < 4; ++i) blob[i] = static_cast<uint8_t>(blob.size() >> (8 * i));
    Load(blob);
  }
};

class FliLcPacketsTest : public FliLcMachine, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FliLcPacketsTest, ShortPacketsLeaveTheScreenTheyDescribe) {
  const uint32_t seed = GetParam();
  const uint16_t firstRow = static_cast<uint16_t>(seed * 37 % 150);
  const std::vector<Row> rows = ShortPacketRows(seed, 60);
  // The LC chunk is the blob's last bytes: its final packets have less than
  // eight bytes of blob behind them.
  LoadLc(LcChunkData(firstRow, rows));
  StartFli();
  Paint(Background());
  FillWindowTail(0xC3);
  DecodeFliFrame();
  Bytes expected = Background();
  Apply(firstRow, rows, expected);
  Bytes actual = Screen();
  EXPECT_TRUE(SameBytes(actual, expected, "screen", 320));
  EXPECT_EQ(WindowTailChange(0xC3), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, FliLcPacketsTest, ::testing::Range(1u, 9u));

// A blob ending inside a row of short packets: the packets before the cut
// are drawn, the one cut short and everything after it are not.
TEST_F(FliLcMachine, LcShortPacketsUpToACutAtTheBlobEnd) {
  const std::vector<Row> rows = ShortPacketRows(77, 3);
  const Bytes data = LcChunkData(20, rows);
  // Cut the blob at every point in the last row's packets.
  const size_t lastRowStart = LcChunkData(20, {rows[0], rows[1]}).size();
  for (size_t cut = lastRowStart + 1; cut < data.size(); cut += 1) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(data.size()) + " bytes");
    SetUp();
    LoadLc(Bytes(data.begin(), data.begin() + static_cast<long>(cut)));
    StartFli();
    Paint(Background());
    DecodeFliFrame();

    // The packets wholly inside the blob, as the decoder reads them.
    std::vector<Row> drawn = {rows[0], rows[1], {}};
    size_t at = lastRowStart + 1;
    for (const Packet& p : rows[2]) {
      const size_t need = 2 + p.data.size();
      if (at + need > cut) break;
      drawn[2].push_back(p);
      at += need;
    }
    Bytes expected = Background();
    Apply(20, drawn, expected);
    Bytes actual = Screen();
    ASSERT_TRUE(SameBytes(actual, expected, "screen", 320));
  }
}

}  // namespace
}  // namespace fli_test
