// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/mod_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// High byte first. There is no bounds check, so assert the size of the buffer before reading from
// it.
uint16_t Be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// A song that the writer accepts with 4, 6 or 8 channels; the refusal test spoils one thing in it
// at a time. Sample 1 loops from byte 2 for 4 bytes, ending exactly at its 6 bytes, so a longer
// loop is already out of range. The one note sits at index channels + 1, which is row 1, channel
// 1.
ModSong SmallSong(int channels) {
  ModSong song;
  song.title = "a title longer than twenty bytes";
  song.channels = channels;
  song.samples[0].name = "first";
  song.samples[0].data = {1, 2, 3, 4, -5, -6};
  song.samples[0].finetune = 15;
  song.samples[0].volume = 40;
  song.samples[0].loopStart = 2;
  song.samples[0].loopLength = 4;
  song.samples[30].name = "last";
  song.samples[30].data = {7, 8};
  song.orders = {1, 0, 1};
  song.restart = 2;
  song.patterns.resize(2, std::vector<ModNote>(64 * channels));
  song.patterns[1][channels + 1] = ModNote{0x1AC, 0x1F, 0xC, 0x40};
  return song;
}

TEST(ModWriter, HeaderPatternsAndSamplesWhereTheFormatPutsThem) {
  for (int channels : {4, 6, 8}) {
    SCOPED_TRACE(channels);
    const ModSong song = SmallSong(channels);
    const std::vector<uint8_t> b = WriteMod(song);
    const size_t patternBytes = 64 * 4 * size_t(channels);
    ASSERT_EQ(b.size(), 1084 + 2 * patternBytes + 6 + 2);

    // The title has more than 20 characters, so this also checks that it is cut to the field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 20), song.title.substr(0, 20));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 20), 5), "first");
    EXPECT_EQ(Be16(b, 42), 3);     // length in words
    EXPECT_EQ(b[44], 15);
    EXPECT_EQ(b[45], 40);
    EXPECT_EQ(Be16(b, 46), 1);     // loop start in words
    EXPECT_EQ(Be16(b, 48), 2);     // loop length in words
    EXPECT_EQ(Be16(b, 20 + 30 + 28), 1) << "an empty, unlooped sample has a loop of one word";
    // Sample 31's record starts at 20 + 30 * 30 = 920 and its length lies 22 bytes in; 2 bytes of
    // data make 1 word.
    EXPECT_EQ(Be16(b, 20 + 30 * 30 + 22), 1);

    // The number of orders, the restart position, then the order table, with zero after its three
    // entries.
    EXPECT_EQ(b[950], 3);
    EXPECT_EQ(b[951], 2);
    EXPECT_EQ(b[952], 1);
    EXPECT_EQ(b[953], 0);
    EXPECT_EQ(b[954], 1);
    EXPECT_EQ(b[955], 0);
    const char* tag = channels == 4 ? "M.K." : channels == 6 ? "6CHN" : "8CHN";
    EXPECT_EQ(std::memcmp(b.data() + 1080, tag, 4), 0);

    // Pattern 1, row 1, channel 1: sample 1Fh, period 1ACh, effect C40h.
    const size_t cell = 1084 + patternBytes + (size_t(channels) + 1) * 4;
    // The sample number is split over two bytes: its high digit 1 joins the period's high digit 1
    // as 11h, and its low digit F joins effect C as FCh.
    EXPECT_EQ(b[cell], 0x11);
    EXPECT_EQ(b[cell + 1], 0xAC);
    EXPECT_EQ(b[cell + 2], 0xFC);
    EXPECT_EQ(b[cell + 3], 0x40);

    const size_t samples = 1084 + 2 * patternBytes;
    EXPECT_EQ(static_cast<int8_t>(b[samples + 4]), -5);
    EXPECT_EQ(b[samples + 6], 7) << "sample 31 follows sample 1 directly";
  }
}

TEST(ModWriter, RefusesSongsOutsideTheFormat) {
  struct Case {
    const char* what;
    void (*spoil)(ModSong&);
  };
  // Each entry breaks one limit. 131072 bytes is even, but its 65536 words do not fit a 16-bit
  // length; a loop of 6 from byte 2 ends at 8 in a 6-byte sample; 257 cells are one more than 64
  // rows of 4 channels.
  const Case cases[] = {
      {"5 channels", [](ModSong& s) { s.channels = 5; }},
      {"no orders", [](ModSong& s) { s.orders.clear(); }},
      {"129 orders", [](ModSong& s) { s.orders.assign(129, 0); }},
      {"pattern 128", [](ModSong& s) { s.orders[0] = 128; }},
      {"odd sample", [](ModSong& s) { s.samples[3].data.resize(3); }},
      {"sample too long", [](ModSong& s) { s.samples[3].data.resize(131072); }},
      {"volume 65", [](ModSong& s) { s.samples[0].volume = 65; }},
      {"loop past the end", [](ModSong& s) { s.samples[0].loopLength = 6; }},
      {"pattern too long", [](ModSong& s) { s.patterns[0].resize(64 * 4 + 1); }},
  };
  for (const Case& c : cases) {
    ModSong song = SmallSong(4);
    c.spoil(song);
    EXPECT_TRUE(WriteMod(song).empty()) << c.what;
  }
}

// The orders still name pattern 1 after it is removed, so the file must keep room for two patterns
// of 1024 bytes. The three notes left in pattern 0 fill 12 bytes, and everything from there to the
// samples must be zero.
TEST(ModWriter, MissingPatternsAndShortPatternsAreEmpty) {
  ModSong song = SmallSong(4);
  song.patterns.resize(1);
  song.patterns[0].assign(3, ModNote{0x1AC, 1, 0, 0});
  const std::vector<uint8_t> b = WriteMod(song);
  ASSERT_EQ(b.size(), 1084 + 2 * 1024 + 8);
  EXPECT_EQ(b[1084 + 1], 0xAC);
  for (size_t i = 1084 + 12; i < 1084 + 2048; ++i) ASSERT_EQ(b[i], 0) << "at " << i;
}

TEST(ModWriter, PeriodsOfTheThreeOctaves) {
  EXPECT_EQ(ModPeriod(0, 0), 856);
  EXPECT_EQ(ModPeriod(0, 9), 508);
  EXPECT_EQ(ModPeriod(1, 0), 428);
  EXPECT_EQ(ModPeriod(1, 9), 254);
  EXPECT_EQ(ModPeriod(2, 11), 113);
  // A higher note has a shorter period, so the values must fall strictly within each octave.
  for (int o = 0; o < 3; ++o)
    for (int n = 1; n < 12; ++n) EXPECT_LT(ModPeriod(o, n), ModPeriod(o, n - 1)) << o << " " << n;
  // An octave or note outside the table gives 0 instead of a period.
  EXPECT_EQ(ModPeriod(3, 0), 0);
  EXPECT_EQ(ModPeriod(-1, 0), 0);
  EXPECT_EQ(ModPeriod(0, 12), 0);
}

}  // namespace
