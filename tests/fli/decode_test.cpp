// SPDX-License-Identifier: GPL-3.0-or-later
// What one decoded frame leaves on the screen and in the DAC.
#include <functional>

#include "fli_fixture.h"
#include "support/machine_fixture.h"

namespace fli_test {
namespace {

struct Write {
  uint32_t at;
  Bytes bytes;
};

// A size above zero is followed by that many literal bytes, one below zero by a single byte to
// repeat, and zero by no data. 0xFC, for example, is -4 and fills four pixels. `data` is written
// as given, so a case can also build a packet that lacks its bytes.
struct LcPacket {
  uint8_t skip;
  uint8_t size;  // signed in the file
  Bytes data;
};
// `rows` is stored independently of how many rows are passed, which lets a case announce more rows
// than it supplies, or none with data behind them. The packet count is one byte, so a row can hold
// at most 255.
Bytes LcData(uint16_t skipRows, uint16_t rows, const std::vector<std::vector<LcPacket>>& rowPackets) {
  Bytes out;
  Put16(out, skipRows);
  Put16(out, rows);
  for (const auto& row : rowPackets) {
    out.push_back(static_cast<uint8_t>(row.size()));
    for (const LcPacket& p : row) {
      out.push_back(p.skip);
      out.push_back(p.size);
      out.insert(out.end(), p.data.begin(), p.data.end());
    }
  }
  return out;
}

// The sign works the other way round from LcPacket: a positive size repeats one byte, a negative
// one copies that many literals.
struct BrunPacket {
  int8_t size;
  Bytes data;
};
using BrunRow = std::vector<BrunPacket>;
// Unlike LcData this has no header with a first row or a row count; the stream starts directly
// with the first row's packet count.
Bytes BrunData(const std::vector<BrunRow>& rows) {
  Bytes out;
  for (const BrunRow& row : rows) {
    out.push_back(static_cast<uint8_t>(row.size()));
    for (const BrunPacket& p : row) {
      out.push_back(static_cast<uint8_t>(p.size));
      out.insert(out.end(), p.data.begin(), p.data.end());
    }
  }
  return out;
}
// The pixels a BRUN stream produces one after another, from its source.
Bytes BrunPixels(const std::vector<BrunRow>& rows) {
  Bytes out;
  for (const BrunRow& row : rows)
    for (const BrunPacket& p : row) {
      // A size of zero adds no pixels, although BrunData still writes the packet's data byte to
      // the stream.
      if (p.size > 0) out.insert(out.end(), static_cast<size_t>(p.size), p.data[0]);
      if (p.size < 0) out.insert(out.end(), p.data.begin(), p.data.end());
    }
  return out;
}
// A run can cover at most 127 pixels, so a full row takes three: 127 + 127 + 66 = 320.
BrunRow FullRow(uint8_t v) { return {{127, {v}}, {127, {static_cast<uint8_t>(v + 1)}}, {66, {static_cast<uint8_t>(v + 2)}}}; }
// The values wrap from 255 to 0. As 320 is no multiple of 256, a screen filled this way has
// different neighbouring rows, and a copy shifted by one row would be noticed.
Bytes Counting(uint32_t n, uint8_t from) {
  Bytes b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
  return b;
}
// Row r uses the three values from r * 3 on, modulo 256: row 100 starts at 300 - 256 = 44.
// Neighbouring rows share no value, so pixels landing one row off show up.
std::vector<BrunRow> FullRows(uint32_t from, uint32_t to) {
  std::vector<BrunRow> rows;
  for (uint32_t r = from; r < to; ++r) rows.push_back(FullRow(static_cast<uint8_t>(r * 3)));
  return rows;
}

// `expect` receives the background and edits it into the wanted screen, so pixels that it leaves
// alone must come through the decoder unchanged.
struct ScreenCase {
  const char* name;
  std::vector<Bytes> chunks;
  // Expected screen from the background.
  std::function<void(Bytes&)> expect;
};

// GoogleTest finds this overload through the type's namespace and prints the name instead of
// dumping the case's bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// The names become part of the test names, so each must be unique and consist of letters and
// digits.
std::vector<ScreenCase> ScreenCases() {
  std::vector<ScreenCase> cases;
  cases.push_back({"NoChunks", {}, [](Bytes&) {}});
  // The first chunk carries valid LC data under another type and would leave 0xEE on the screen if
  // decoded. The LC chunk at the end is reached only if the decoder steps over each unknown chunk
  // by its stored size.
  cases.push_back({"UnknownTypesSkippedBySize",
                   {Chunk(7, LcData(0, 1, {{{0, 0x81, {0xEE}}}})), Chunk(4, Bytes(40, 0xEE)), Chunk(18, {}),
                    Chunk(TypeLc, LcData(2, 1, {{{9, 1, {0x5A}}}}))},
                   [](Bytes& s) { s[2 * 320 + 9] = 0x5A; }});
  cases.push_back({"Black", {Chunk(TypeBlack, {})}, [](Bytes& s) { s.assign(ScreenBytes, 0); }});
  cases.push_back({"Copy", {Chunk(TypeCopy, Counting(ScreenBytes, 3))},
                   [](Bytes& s) { s = Counting(ScreenBytes, 3); }});
  // In row 3 the first packet skips to 5 and copies up to 7; the next skips 2 from there and fills
  // 10 to 13. Row 4 has no packets but still uses up a row, so the last packet lands in row 5.
  cases.push_back({"LcCopyAndFillWithSkips",
                   {Chunk(TypeLc, LcData(3, 3, {{{5, 3, {0xA1, 0xA2, 0xA3}}, {2, 0xFC, {0xB0}}}, {}, {{0, 1, {0xC0}}}}))},
                   [](Bytes& s) {
                     s[3 * 320 + 5] = 0xA1;
                     s[3 * 320 + 6] = 0xA2;
                     s[3 * 320 + 7] = 0xA3;
                     for (int x = 10; x < 14; ++x) s[3 * 320 + x] = 0xB0;
                     s[5 * 320] = 0xC0;
                   }});
  // The skip of 5 still counts. Were a data byte read for the empty packet, the next packet's skip
  // would be swallowed and everything behind it misread.
  cases.push_back({"LcSizeZeroReadsNoDataByte",
                   {Chunk(TypeLc, LcData(0, 1, {{{5, 0, {}}, {0, 2, {0xA1, 0xA2}}}}))},
                   [](Bytes& s) {
                     s[5] = 0xA1;
                     s[6] = 0xA2;
                   }});
  // 0x80 is -128, whose positive value does not fit a signed byte, so the length has to be worked
  // out in a wider type. The fill covers 10 to 137.
  cases.push_back({"LcSizeMinus128Fills128",
                   {Chunk(TypeLc, LcData(1, 1, {{{10, 0x80, {0x42}}}}))},
                   [](Bytes& s) {
                     for (int x = 10; x < 138; ++x) s[320 + x] = 0x42;
                   }});
  // The extra bytes look like a row with one packet that fills 127 pixels with 9. A decoder that
  // ran its row loop at least once would draw it.
  cases.push_back({"LcZeroRowsChangesNothing", {Chunk(TypeLc, Cat({LcData(4, 0, {}), Bytes{1, 0, 0x81, 9}}))},
                   [](Bytes&) {}});
  // Of the 100 literals, 70 fit between 250 and 319. The source still has to move on by all 100,
  // or the next packet and row 11 would start inside the leftover data.
  cases.push_back({"LcPacketsClippedAtRowEnd",
                   {Chunk(TypeLc, LcData(10, 2, {{{250, 100, Counting(100, 0)}, {0, 0xFB, {0xEE}}}, {{0, 1, {0x77}}}}))},
                   [](Bytes& s) {
                     for (int x = 250; x < 320; ++x) s[10 * 320 + x] = static_cast<uint8_t>(x - 250);
                     s[11 * 320] = 0x77;
                   }});
  // Rows 198 and 199 are the last on the screen; the two after them would fall on rows 200 and 201
  // and are dropped.
  cases.push_back({"LcRowsPastTheScreenClipped",
                   {Chunk(TypeLc, LcData(198, 4, {{{0, 0x80, {1}}}, {{0, 0x80, {2}}}, {{0, 0x80, {3}}}, {{0, 0x80, {4}}}}))},
                   [](Bytes& s) {
                     for (int x = 0; x < 128; ++x) {
                       s[198 * 320 + x] = 1;
                       s[199 * 320 + x] = 2;
                     }
                   }});
  cases.push_back({"LcSkipPastTheScreen", {Chunk(TypeLc, LcData(300, 1, {{{0, 0x80, {1}}}}))}, [](Bytes&) {}});
  // Short packets with blob behind them (the padding chunk): a skip of 255
  // between adjoining ones, and a row's packets running far past its end.
  const Bytes padding = Chunk(18, Bytes(64, 0xEE));
  // The positions run 10 to 12, then 13 and 14, then a skip of 255 from 15 to 270, four filled
  // pixels up to 273, and three literals up to 276.
  cases.push_back({"LcLongSkipBetweenShortPackets",
                   {Chunk(TypeLc, LcData(7, 1, {{{10, 0xFD, {0x21}}, {0, 2, {0x31, 0x32}}, {255, 0xFC, {0x41}},
                                                  {0, 3, {0x51, 0x52, 0x53}}}})),
                    padding},
                   [](Bytes& s) {
                     for (int x = 10; x < 13; ++x) s[7 * 320 + x] = 0x21;
                     s[7 * 320 + 13] = 0x31;
                     s[7 * 320 + 14] = 0x32;
                     for (int x = 270; x < 274; ++x) s[7 * 320 + x] = 0x41;
                     for (int x = 274; x < 277; ++x) s[7 * 320 + x] = static_cast<uint8_t>(0x51 + x - 274);
                   }});
  {
    // The skips 255 and 60 lead to 315, and 0xF8 fills eight pixels, of which five fit. The row is
    // then padded to 255 packets, the most its count byte can state. Row 10 comes out right only
    // if all of their data was stepped over.
    std::vector<LcPacket> row = {{255, 0, {}}, {60, 0xF8, {0x61}}};
    for (int k = 0; row.size() < 255; ++k)
      row.push_back(k % 2 ? LcPacket{0, 0xF8, {0x62}} : LcPacket{0, 8, Counting(8, 0x70)});
    cases.push_back({"LcShortPacketsFarPastTheRowEnd",
                     {Chunk(TypeLc, LcData(9, 2, {row, {{0, 1, {0x71}}}})), padding}, [](Bytes& s) {
                       for (int x = 315; x < 320; ++x) s[9 * 320 + x] = 0x61;
                       s[10 * 320] = 0x71;
                     }});
  }

  {
    // A BRUN packet of size zero does carry a data byte, here 0x99, which has to be read and
    // dropped. The other packets make up the row: 128 + 127 + 65 = 320.
    std::vector<BrunRow> rows = {{{0, {0x99}}, {-128, Counting(128, 40)}, {127, {0x10}}, {65, {0x11}}}};
    auto rest = FullRows(1, 200);
    rows.insert(rows.end(), rest.begin(), rest.end());
    cases.push_back({"BrunSizeZeroAndMinus128", {Chunk(TypeBrun, BrunData(rows))},
                     [rows](Bytes& s) { s = BrunPixels(rows); }});
  }
  {
    // 300 + 340 + 198 rows of 320: rows run on into the next.
    std::vector<BrunRow> rows = {{{100, {1}}, {100, {2}}, {100, {3}}},
                                 {{127, {4}}, {127, {5}}, {-86, Counting(86, 100)}}};
    auto rest = FullRows(2, 200);
    rows.insert(rows.end(), rest.begin(), rest.end());
    cases.push_back({"BrunRowsRunOn", {Chunk(TypeBrun, BrunData(rows))}, [rows](Bytes& s) { s = BrunPixels(rows); }});
  }
  {
    auto rows = FullRows(0, 199);
    // Five runs of 127 and 128 literals give 763 pixels where 320 are left, so the third run
    // crosses the end and the remaining packets lie wholly behind it.
    rows.push_back({{127, {7}}, {127, {8}}, {127, {9}}, {127, {10}}, {127, {11}}, {-128, Counting(128, 0)}});
    cases.push_back({"BrunClippedAtScreenEnd", {Chunk(TypeBrun, BrunData(rows))}, [rows](Bytes& s) {
                       Bytes all = BrunPixels(rows);
                       s.assign(all.begin(), all.begin() + ScreenBytes);
                     }});
  }
  {
    // Short runs and literals over the screen's end.
    auto rows = FullRows(0, 199);
    // Each literal and run pair gives 13 pixels. After 24 pairs the row stands at 312, the next
    // literal takes it to 317, and the run behind it crosses the end with three of its eight
    // pixels still on the screen.
    BrunRow last;
    for (int k = 0; k < 60; ++k)
      last.push_back(k % 2 ? BrunPacket{8, {static_cast<uint8_t>(k)}} : BrunPacket{-5, Counting(5, static_cast<uint8_t>(k))});
    rows.push_back(last);
    cases.push_back({"BrunShortPacketsClippedAtScreenEnd", {Chunk(TypeBrun, BrunData(rows)), padding},
                     [rows](Bytes& s) {
                       Bytes all = BrunPixels(rows);
                       s.assign(all.begin(), all.begin() + ScreenBytes);
                     }});
  }
  {
    // An empty row writes nothing, so the later rows start where it would have.
    std::vector<BrunRow> rows = {{}};
    auto rest = FullRows(1, 200);
    rows.insert(rows.end(), rest.begin(), rest.end());
    cases.push_back({"BrunEmptyRowChangesNothing", {Chunk(TypeBrun, BrunData(rows))}, [rows](Bytes& s) {
                       Bytes all = BrunPixels(rows);
                       std::copy(all.begin(), all.end(), s.begin());
                     }});
  }
  // Bounds of the blob: the last chunk of each frame reaches past the blob's end.
  cases.push_back({"ChunkPastTheBlobEndsTheFrame",
                   {Chunk(TypeLc, LcData(0, 1, {{{0, 1, {0x55}}}})), Chunk(TypeBlack, {}, 1000)},
                   [](Bytes& s) { s[0] = 0x55; }});
  // The second black chunk is well formed, yet it must not run either: a size below the header's
  // gives no usable position for the next chunk.
  cases.push_back({"ChunkSmallerThanItsHeaderEndsTheFrame",
                   {Chunk(TypeLc, LcData(0, 1, {{{0, 1, {0x55}}}})), Chunk(TypeBlack, {}, 2), Chunk(TypeBlack, {})},
                   [](Bytes& s) { s[0] = 0x55; }});
  // The second packet announces 64 literals and the blob ends before them. The packet before it
  // stays on the screen.
  cases.push_back({"LcDataPastTheBlob",
                   {Chunk(TypeLc, LcData(0, 2, {{{0, 1, {0x55}}, {0, 0x40, {}}}}))},
                   [](Bytes& s) { s[0] = 0x55; }});
  // The second row asks for 100 literals and has 50. None of them is expected, so a packet lacking
  // data is dropped whole and not copied in part.
  cases.push_back({"BrunDataPastTheBlob", {Chunk(TypeBrun, BrunData({FullRow(20), {{-100, Counting(50, 0)}}}))},
                   [](Bytes& s) { std::copy_n(BrunPixels({FullRow(20)}).begin(), 320, s.begin()); }});
  // A copy chunk needs all 64,000 bytes; with 1,000 it must change nothing.
  cases.push_back({"CopyDataPastTheBlob", {Chunk(TypeCopy, Counting(1000, 0))}, [](Bytes&) {}});
  return cases;
}

class FliScreenTest : public FliMachine, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(FliScreenTest, FrameLeavesTheExpectedScreen) {
  const ScreenCase& c = GetParam();
  Bytes frame = Frame(c.chunks);
  Load(Fli(1, 5, {frame}));
  StartFli();
  // Painted after StartFli, so the comparison starts from the known pattern whatever starting the
  // player did to the screen.
  Paint(Background());
  FillWindowTail(0xC3);
  DecodeFliFrame();
  Bytes expected = Background();
  c.expect(expected);
  Bytes actual = Screen();
  EXPECT_TRUE(SameBytes(actual, expected, "screen", 320));
  EXPECT_EQ(WindowTailChange(0xC3), "");
  // 128 is the offset of the first frame, directly behind the FLI header.
  EXPECT_EQ(fliState.fliNextFrame, 128u) << "one frame in the loop: back at the first";
}

INSTANTIATE_TEST_SUITE_P(Chunks, FliScreenTest, ::testing::ValuesIn(ScreenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing lands in the window behind the 64,000 screen bytes.
TEST_F(FliMachine, OverlongBrunLeavesTheWindowTailAlone) {
  auto rows = FullRows(0, 199);
  // Six runs of 127 give 762 pixels for the last 320, so 442 would land behind the screen if the
  // runs were not clipped.
  rows.push_back({{127, {7}}, {127, {8}}, {127, {9}}, {127, {10}}, {127, {11}}, {127, {12}}});
  Load(Fli(1, 5, {Frame({Chunk(TypeBrun, BrunData(rows))})}));
  StartFli();
  FillWindowTail(0xAB);
  // Confirms before decoding that the marker reads back unchanged; otherwise the check afterwards
  // would mean nothing.
  ASSERT_EQ(WindowTailChange(0xAB), "");
  DecodeFliFrame();
  EXPECT_EQ(WindowTailChange(0xAB), "");
}

// `colorData` is the bare content of a colour chunk. `expect` edits the 768 components, three for
// each of the 256 DAC entries.
struct DacCase {
  const char* name;
  Bytes colorData;
  std::function<void(std::array<uint8_t, 768>&)> expect;
};

// The DAC takes six bits per component, so the values are kept to 0 to 63 and read back as
// written.
Bytes Colours(uint32_t count, uint8_t from) {
  Bytes b(count * 3);
  for (uint32_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((from + i) & 63);
  return b;
}
// `entry` is the first DAC entry to set and `from` the first colour taken out of `rgb`. The modulo
// mirrors the DAC's own wrap: ten colours from entry 250 fill 250 to 255 and then 0 to 3.
void Set(std::array<uint8_t, 768>& dac, uint32_t entry, const Bytes& rgb, uint32_t from, uint32_t count) {
  for (uint32_t i = 0; i < count * 3; ++i) dac[(entry * 3 + i) % 768] = rgb[from * 3 + i];
}

void PrintTo(const DacCase& c, std::ostream* os) { *os << c.name; }

// Each packet is a skip, a count and its colours, where a count of 0 stands for 256. With no
// packets announced, the bytes behind must stay unread though they look like one. The last case's
// second packet asks for 20 colours and has one, so it sets none.
std::vector<DacCase> DacCases() {
  return {
      {"CountZeroSets256", ColorData({{0, 0, Colours(256, 1)}}),
       [](auto& d) { Set(d, 0, Colours(256, 1), 0, 256); }},
      {"TwoPacketsSet0To3And14To15", ColorData({{0, 4, Colours(4, 10)}, {10, 2, Colours(2, 30)}}),
       [](auto& d) {
         Set(d, 0, Colours(4, 10), 0, 4);
         // The first packet ends behind entry 3 and the second skips 10 from there: 4 + 10 = 14.
         Set(d, 14, Colours(2, 30), 0, 2);
       }},
      {"PacketRunsPastEntry255", ColorData({{250, 10, Colours(10, 5)}}),
       [](auto& d) { Set(d, 250, Colours(10, 5), 0, 10); }},
      {"IndexWrapsAt8Bits", ColorData({{200, 50, Colours(50, 0)}, {10, 2, Colours(2, 40)}}),
       [](auto& d) {
         Set(d, 200, Colours(50, 0), 0, 50);
         // 200 + 50 leads to 250, and a skip of 10 gives 260, which wraps to 4 in eight bits.
         Set(d, 4, Colours(2, 40), 0, 2);
       }},
      {"ZeroPacketsChangeNothing", Cat({ColorData({}), Bytes{0, 1, 9, 9, 9}}), [](auto&) {}},
      {"PacketPastTheBlobWritesNothing", Cat({Bytes{2, 0, 0, 2}, Colours(2, 7), Bytes{3, 20, 1, 2, 3}}),
       [](auto& d) { Set(d, 0, Colours(2, 7), 0, 2); }},
  };
}

class FliDacTest : public FliMachine, public ::testing::WithParamInterface<DacCase> {};

TEST_P(FliDacTest, ColorChunkSetsTheDac) {
  const DacCase& c = GetParam();
  Load(Fli(1, 5, {Frame({Chunk(TypeColor, c.colorData)})}));
  StartFli();
  // Port 3C8h sets the entry to write and 3C9h takes the components, moving to the next entry
  // after three. One index is therefore enough for all 768 writes, which give the DAC a known
  // pattern.
  OutPortByte(0x3C8, 0);
  for (int i = 0; i < 768; ++i) OutPortByte(0x3C9, static_cast<uint8_t>(63 - i % 64));
  std::array<uint8_t, 768> expected = DacNow();
  c.expect(expected);
  DecodeFliFrame();
  std::array<uint8_t, 768> actual = DacNow();
  for (int i = 0; i < 768; ++i)
    ASSERT_EQ(expected[i], actual[i]) << "DAC entry " << i / 3 << " component " << i % 3;
}

INSTANTIATE_TEST_SUITE_P(Color, FliDacTest, ::testing::ValuesIn(DacCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fli_test

namespace fli_test {
namespace {

// Bad frames are named once per FLI on stderr, with what the player did;
// good frames say nothing.
TEST_F(FliMachine, BadFramesAreNamedOnceAndGoodOnesSayNothing) {
  const Bytes good = Frame({Chunk(TypeBlack, {})});
  struct Case {
    const char* name;
    Bytes fli;
    const char* message;  // nullptr: nothing is said
  };
  // A third argument to Chunk overrides its size, a second one to Frame the chunk count, and the
  // first one to Fli the frame count. This is how the headers here come to disagree with the data.
  const Case cases[] = {
      {"good frames", Fli(2, 1, {good, good}), nullptr},
      {"chunk smaller than its header", Fli(1, 1, {Frame({Chunk(TypeBlack, {}, 3)})}),
       "a chunk is smaller than its own header: the frame ends there"},
      {"chunk past the blob", Fli(1, 1, {Frame({Chunk(TypeBlack, {}, 5000)})}),
       "a chunk reaches past the blob's end"},
      {"chunk header past the blob", Fli(1, 1, {Frame({}, 3)}), "a chunk header lies past the blob's end"},
      {"more frames than the blob holds", Fli(3, 1, {good}),
       "the frame header lies past the blob's end: playback starts again at the first frame"},
  };
  for (const Case& c : cases) {
    Load(c.fli);
    StartFli();
    ::testing::internal::CaptureStderr();
    // Six calls go round each FLI several times, so a bad frame is met again and again and a
    // message per meeting would show up as extra lines.
    for (int frame = 0; frame < 6; ++frame) DecodeFliFrame();
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (c.message == nullptr) {
      EXPECT_EQ(said, "") << c.name;
      continue;
    }
    EXPECT_NE(said.find(c.message), std::string::npos) << c.name << ": stderr was \"" << said << "\"";
    // If the first newline is also the last character, exactly one line was printed.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << c.name << ": named more than once: \"" << said << "\"";
  }
}

}  // namespace
}  // namespace fli_test

namespace fli_test {
namespace {

// The frame decoder writes the screen it is given and nothing else: no port
// is written and the DAC stays as it was; the frame's colour packets come
// back in the frame's order, each chunk's skips counted from colour 0, up to
// where the frame ends. The player then writes exactly those packets, each
// as its index and its colours.
TEST_F(FliMachine, FrameDecoderWritesOnlyTheScreenAndHandsBackTheColours) {
  struct Packet {
    uint8_t index;
    Bytes rgb;
  };
  struct Case {
    const char* name;
    Bytes frame;
    uint8_t fault;
    std::vector<Packet> colours;
  };
  const Bytes lc = LcData(3, 1, {{{5, 2, {0x11, 0x22}}}});
  // The first packet covers 250 to 259, so the second, with a skip of 3, starts at 263, which is 7
  // in eight bits. That is the index expected below.
  const Bytes packetsAB = ColorData({{250, 10, Colours(10, 1)}, {3, 1, Colours(1, 40)}});
  // Begins a new chunk, so its skip of 5 leads to colour 5 instead of going on from where the
  // previous chunk ended.
  const Bytes packetC = ColorData({{5, 2, Colours(2, 20)}});
  // In each case the delta is drawn, so they all share one expected screen. They differ in how
  // many colour packets come before the end of the frame, whether that is set by a broken chunk or
  // by the frame's count.
  const std::vector<Case> cases = {
      {"colours around a delta, in two chunks",
       Frame({Chunk(TypeColor, packetsAB), Chunk(TypeLc, lc), Chunk(TypeColor, packetC)}), 0,
       {{250, Colours(10, 1)}, {7, Colours(1, 40)}, {5, Colours(2, 20)}}},
      {"a chunk smaller than its header ends the colours too",
       Frame({Chunk(TypeColor, packetsAB), Chunk(TypeLc, lc), Chunk(TypeBlack, {}, 3), Chunk(TypeColor, packetC)}),
       FliChunkTooSmall, {{250, Colours(10, 1)}, {7, Colours(1, 40)}}},
      {"chunks behind the frame's count are not read",
       Frame({Chunk(TypeLc, lc), Chunk(TypeColor, packetC), Chunk(TypeColor, packetsAB)}, 2), 0,
       {{5, Colours(2, 20)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(Fli(1, 5, {c.frame}));
    StartFli();
    Paint(Background());
    // Gives the DAC a known pattern, so a colour written by the decoder would differ from what was
    // there.
    OutPortByte(0x3C8, 0);
    for (int i = 0; i < 768; ++i) OutPortByte(0x3C9, static_cast<uint8_t>(63 - i % 64));
    const std::array<uint8_t, 768> dacBefore = DacNow();
    Bytes expectedScreen = Background();
    expectedScreen[3 * 320 + 5] = 0x11;
    expectedScreen[3 * 320 + 6] = 0x22;

    const Blob blob = CurrentBlob();
    FliPaletteChanges changes;
    uint8_t fault = 0;
    {
      // The inner block limits this recorder to the decoder call, leaving out the port writes just
      // made and those of the player later on.
      machine_fixture::TraceRecorder trace;
      fault = DecodeFliFrameAt(blob, 128, ScreenWindow, changes);
      EXPECT_TRUE(trace.OfKind(machine::TraceKind::PortWrite).empty());
    }
    EXPECT_EQ(fault, c.fault);
    EXPECT_EQ(DacNow(), dacBefore);
    EXPECT_TRUE(SameBytes(Screen(), expectedScreen, "screen", 320));
    std::vector<Packet> colours;
    FliColours packet;
    // Each successful call fills `packet` with one run of colours, and a false return ends the
    // list. The bytes are copied out for the comparison, three per colour.
    while (NextFliColours(blob, changes, packet))
      colours.push_back({packet.index, Bytes(packet.rgb, packet.rgb + packet.count * 3)});
    ASSERT_EQ(colours.size(), c.colours.size());
    for (size_t i = 0; i < colours.size(); ++i) {
      EXPECT_EQ(colours[i].index, c.colours[i].index) << "packet " << i;
      EXPECT_EQ(colours[i].rgb, c.colours[i].rgb) << "packet " << i;
    }

    // The player's writes: per packet its index to 3C8h, its colours to 3C9h.
    machine_fixture::TraceRecorder trace;
    // The FLI has a single frame, so the player decodes the very frame just handed to the frame
    // decoder, and its port writes can be held against the same packets.
    DecodeFliFrame();
    Bytes indices, values, wantIndices, wantValues;
    for (const machine::TraceEvent& e : trace.OfKind(machine::TraceKind::PortWrite)) {
      ASSERT_TRUE(e.port == 0x3C8 || e.port == 0x3C9) << "port " << e.port;
      (e.port == 0x3C8 ? indices : values).push_back(static_cast<uint8_t>(e.value));
    }
    // One index per packet is expected even when its colours pass entry 255: the packet at 250
    // writes 250 once and then 30 components, and the wrap is left to the DAC.
    for (const Packet& p : c.colours) {
      wantIndices.push_back(p.index);
      wantValues.insert(wantValues.end(), p.rgb.begin(), p.rgb.end());
    }
    EXPECT_EQ(indices, wantIndices);
    EXPECT_EQ(values, wantValues);
  }
}

}  // namespace
}  // namespace fli_test
