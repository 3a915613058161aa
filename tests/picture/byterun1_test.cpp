// SPDX-License-Identifier: GPL-3.0-or-later
// The ByteRun1 step every IFF decoder rests on, and the packer of the
// authoring tools that must produce only what other decoders read the same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "authoring/byterun1.h"
#include "codecs/blob.h"
#include "support/test_files.h"

namespace {

using test_files::SameBytes;

// Checks both directions of ByteRun1 against each other and against bytes written out by hand.
// UnpackRun takes one control byte at a time, and Expand turns its result into plain bytes for
// comparison with a table. AppendByteRun1 is tested by packing rows and decoding them with
// DecodeAll, which loops over UnpackRun, so the round trips rest on the UnpackRun tests holding.
// Exact encodings are compared as well, because a round trip alone would accept wasteful packing.
struct UnpackCase {
  const char* name;
  std::vector<uint8_t> source;
  uint32_t consumed;
  std::vector<uint8_t> produced;
};

std::vector<uint8_t> Expand(const ByteRun& run) {
  if (run.repeat) return std::vector<uint8_t>(run.count, run.value);
  return std::vector<uint8_t>(run.literal, run.literal + run.count);
}

std::vector<uint8_t> Iota(uint32_t count, uint8_t first) {
  std::vector<uint8_t> v(count);
  for (uint32_t i = 0; i < count; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A control byte c below 0x80 copies the next c + 1 bytes; from 0x80 up it repeats the next byte
// 257 - c times, so 0x81 gives 128 and 0xFF gives 2. The spare bytes behind some sources show that
// nothing beyond the run's own data is consumed.
TEST(UnpackRun, ControlBytes) {
  const std::vector<UnpackCase> cases = {
      {"0x00 copies one byte", {0x00, 0x5A, 0x99}, 2, {0x5A}},
      {"0x7F copies 128 bytes", Concat({0x7F}, Iota(128, 1)), 129, Iota(128, 1)},
      {"0x80 is a run of 129, not a no-op", {0x80, 0x2A, 0x99}, 2, std::vector<uint8_t>(129, 0x2A)},
      {"0x81 is a run of 128", {0x81, 0x07}, 2, std::vector<uint8_t>(128, 0x07)},
      {"0xFF is a run of 2", {0xFF, 0xC3, 0x00}, 2, {0xC3, 0xC3}},
  };
  for (const UnpackCase& c : cases) {
    Blob blob{c.source.data(), static_cast<uint32_t>(c.source.size())};
    uint32_t source = 0;
    ByteRun run;
    ASSERT_TRUE(UnpackRun(blob, source, run)) << c.name;
    EXPECT_EQ(source, c.consumed) << c.name;
    EXPECT_EQ(Expand(run), c.produced) << c.name;
  }
}

TEST(UnpackRun, DataPastTheBlobIsNotRead) {
  const std::vector<std::vector<uint8_t>> sources = {
      {},            // no control byte
      {0x80},        // run without its value
      {0x03, 1, 2},  // literal of 4 with 2 bytes left
  };
  for (const auto& bytes : sources) {
    Blob blob{bytes.data(), static_cast<uint32_t>(bytes.size())};
    uint32_t source = 0;
    ByteRun run;
    EXPECT_FALSE(UnpackRun(blob, source, run)) << "blob of " << bytes.size() << " bytes";
    // A failed call leaves the offset at the control byte it could not complete, even when some of
    // the data is there.
    EXPECT_EQ(source, 0u);
  }
}

// Decodes packed data to its end; every control byte is also checked against
// the packer's rules.
std::vector<uint8_t> DecodeAll(const std::vector<uint8_t>& packed, std::string& fault) {
  Blob blob{packed.data(), static_cast<uint32_t>(packed.size())};
  std::vector<uint8_t> out;
  uint32_t source = 0;
  while (source < packed.size()) {
    uint8_t control = packed[source];
    // The usual ByteRun1 definition makes 0x80 a no-op, while UnpackRun expands it to 129 bytes.
    // The output here would still look right, so the byte has to be reported separately.
    if (control == 0x80) fault = "control byte 0x80 at " + std::to_string(source);
    ByteRun run;
    if (!UnpackRun(blob, source, run)) {
      fault = "truncated control byte";
      // Without the break the loop would not end, since a failed UnpackRun does not advance
      // source.
      break;
    }
    if (run.repeat) out.insert(out.end(), run.count, run.value);
    else out.insert(out.end(), run.literal, run.literal + run.count);
  }
  return out;
}

TEST(ByteRun1Packer, RoundTripsEveryRowOnItsOwn) {
  // The fixed seed gives the same rows on every run, so a failure can be repeated.
  std::mt19937 random(5);
  std::vector<uint8_t> noisy(320);
  for (uint8_t& b : noisy) b = static_cast<uint8_t>(random() % 3);  // many short runs
  std::vector<uint8_t> random320(320);
  for (uint8_t& b : random320) b = static_cast<uint8_t>(random());
  // The lengths sit around the limit of 128 bytes per control byte: 128 fits in one, 129 needs a
  // second. Iota wraps after 255, but neighbours still differ, so 300 bytes stay free of runs.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> rows = {
      {"one byte", {42}},
      {"a pair", {9, 9}},
      {"run of 128", std::vector<uint8_t>(128, 1)},
      {"run of 129", std::vector<uint8_t>(129, 1)},
      {"run of 320", std::vector<uint8_t>(320, 0)},
      {"literal of 128", Iota(128, 0)},
      {"literal of 129", Iota(129, 0)},
      {"literal of 300", Iota(300, 0)},
      {"literal, pair, literal", Concat(Concat(Iota(5, 0), {7, 7}), Iota(5, 100))},
      {"literal then run", Concat(Iota(127, 0), std::vector<uint8_t>(200, 3))},
      {"short runs", noisy},
      {"random", random320},
  };
  for (const auto& [name, row] : rows) {
    std::vector<uint8_t> packed;
    AppendByteRun1(packed, row.data(), row.size());
    std::string fault;
    std::vector<uint8_t> decoded = DecodeAll(packed, fault);
    EXPECT_EQ(fault, "") << name;
    EXPECT_TRUE(SameBytes(decoded, row, name));
  }
}

// A run of n is stored as 257 - n, so 3 becomes 0xFE. A run of 129 would need 0x80, hence the
// split into 128 (0x81) and a literal of one (0x00).
TEST(ByteRun1Packer, KnownEncodings) {
  const std::vector<std::tuple<const char*, std::vector<uint8_t>, std::vector<uint8_t>>> cases = {
      {"run of 3", {5, 5, 5}, {0xFE, 5}},
      {"run of 2 alone", {5, 5}, {0xFF, 5}},
      {"literal of 3", {1, 2, 3}, {0x02, 1, 2, 3}},
      {"run of 129 splits as 128 + literal 1", std::vector<uint8_t>(129, 7), {0x81, 7, 0x00, 7}},
      {"run of 130 splits as 128 + pair", std::vector<uint8_t>(130, 7), {0x81, 7, 0xFF, 7}},
  };
  for (const auto& [name, row, want] : cases) {
    std::vector<uint8_t> packed;
    AppendByteRun1(packed, row.data(), row.size());
    EXPECT_EQ(packed, want) << name;
  }
}

TEST(ByteRun1Packer, AppendsAfterWhatIsThere) {
  std::vector<uint8_t> packed = {0xAA};
  const uint8_t row[] = {4, 4, 4, 4};
  AppendByteRun1(packed, row, 4);
  EXPECT_EQ(packed, (std::vector<uint8_t>{0xAA, 0xFD, 4}));
}

}  // namespace
