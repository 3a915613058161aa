// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in show with ANIMs at entries 6 to 10 (rate 17, entries 6 and 8
// with the StopBit), on the virtual clock: what the VGA hands over.
#include "anim_fixture.h"

#include <map>

#include "show/show_clock.h"
#include "show/show_state.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"

namespace animtest {
namespace {

constexpr int FirstAnimEntry = 6;
constexpr int AnimEntries = 5;
const int FramesOf[AnimEntries] = {6, 5, 7, 4, 9};
const bool HoldsLast[AnimEntries] = {true, false, true, false, false};

uint8_t Expand(uint8_t v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

uint64_t Fnv(const uint8_t* data, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// Frame f of ANIM a: the test pattern with two marks in the top rows, colour
// a + 1 (the ANIM) and colour f (the frame).
AnimSource MarkedSource(int a) {
  AnimSource source = TestSource(FramesOf[a]);
  for (int f = 0; f < FramesOf[a]; ++f)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 32; ++x) source.frames[f][y * 320 + x] = static_cast<uint8_t>(x < 16 ? a + 1 : f);
  return source;
}

// Hash of a frame as the VGA shows it: each colour through the DAC's six bits.
uint64_t ShownHash(const AnimSource& source, int f) {
  std::vector<uint8_t> rgb(320 * 200 * 3);
  for (size_t i = 0; i < 320 * 200; ++i)
    for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = Expand(static_cast<uint8_t>(source.rgb[source.frames[f][i] * 3 + k] >> 2));
  return Fnv(rgb.data(), rgb.size());
}

struct Shown {
  machine::Time time;
  uint8_t mode;
  uint64_t hash;
  bool uniform;  // every pixel the colour of the first
  uint8_t rgb[3];
};

class HashingHost : public machine::Host {
 public:
  void Frame(const machine::VgaFrame& frame) override {
    const size_t bytes = size_t{frame.width} * frame.height * 3;
    bool uniform = true;
    for (size_t i = 3; i < bytes && uniform; ++i) uniform = frame.rgb[i] == frame.rgb[i % 3];
    shown.push_back({frame.time, frame.mode, Fnv(frame.rgb, bytes), uniform,
                     {frame.rgb[0], frame.rgb[1], frame.rgb[2]}});
  }
  void Teletype(char ch) override { text += ch; }
  std::vector<Shown> shown;
  std::string text;
};

TEST(AnimShow, EntriesSixToTenPlayAtRateSeventeen) {
  std::vector<pack_fixture::Bytes> blobs = pack_fixture::BuiltInScriptBlobs();
  std::vector<AnimSource> sources;
  for (int a = 0; a < AnimEntries; ++a) {
    sources.push_back(MarkedSource(a));
    blobs[FirstAnimEntry + a] = WriteAnim(sources.back());
  }
  machine_fixture::TempDir dir;
  dir.Write("VELTRA.DAT", pack_fixture::Pack(blobs));
  HashingHost host;
  pack_fixture::PowerOn(pack_fixture::ConfigIn(dir.Path()), &host);
  EXPECT_EQ(machine::Run(RunShow), 0);
  machine::SetHost(nullptr);
  EXPECT_EQ(host.text, "Tessaloc\n");

  // Which (ANIM, frame) each shown picture is.
  std::map<uint64_t, std::pair<int, int>> known;
  for (int a = 0; a < AnimEntries; ++a)
    for (int f = 0; f < FramesOf[a]; ++f) known[ShownHash(sources[a], f)] = {a, f};

  // The frames shown of each ANIM, in order, and when each first appeared.
  std::vector<std::vector<int>> order(AnimEntries);
  std::vector<std::vector<double>> changes(AnimEntries);
  int current = -1;
  for (const Shown& s : host.shown) {
    if (s.mode != 0x0D) continue;
    auto it = known.find(s.hash);
    if (it == known.end()) continue;  // a cleared screen before an entry's first frame
    const auto [a, f] = it->second;
    ASSERT_GE(a, current) << "ANIM " << a << " after ANIM " << current;
    current = a;
    if (order[a].empty() || order[a].back() != f) {
      order[a].push_back(f);
      changes[a].push_back(static_cast<double>(machine::PitUnits(s.time)));
    }
  }

  const double tick = ShowTickDivisor;
  const double retrace = 800.0 * 449 * 1193180 / 25175000;
  for (int a = 0; a < AnimEntries; ++a) {
    SCOPED_TRACE("entry " + std::to_string(FirstAnimEntry + a));
    const int n = FramesOf[a];
    ASSERT_FALSE(order[a].empty()) << "nothing of this ANIM was shown";
    if (HoldsLast[a]) {
      // Frames 1 to n - 1 once, then the last one held to the entry's end.
      ASSERT_EQ(order[a].size(), static_cast<size_t>(n - 1));
    } else {
      ASSERT_GT(order[a].size(), static_cast<size_t>(2 * n)) << "the ANIM did not loop";
    }
    for (size_t i = 0; i < order[a].size(); ++i)
      ASSERT_EQ(order[a][i], static_cast<int>((i + 1) % n)) << "shown frame " << i;
    // A new frame every fifth tick of the reprogrammed timer. Frame 1 is due
    // at activation but shows a display step later, while frame 2 is paced
    // from the activation: the first interval is shorter.
    for (size_t i = 2; i < changes[a].size(); ++i)
      EXPECT_NEAR(changes[a][i] - changes[a][i - 1], 5 * tick, retrace + 1) << "change " << i;
    if (changes[a].size() > 3) {
      double mean = (changes[a].back() - changes[a][1]) / static_cast<double>(changes[a].size() - 2);
      EXPECT_NEAR(mean, 5 * tick, 0.02 * 5 * tick);
    }
  }
}

// A ModeAnimStill entry shows the cleared screen in its ANIM's colour 0; a
// rejected ANIM shows the cleared screen for its whole time and the show goes
// on with the next entry, which plays from frame 1.
TEST(AnimShow, StillAndRejectedAnimsShowTheClearedScreen) {
  std::vector<AnimSource> sources = {MarkedSource(0), MarkedSource(1), MarkedSource(2)};
  sources[0].rgb[0] = 200, sources[0].rgb[1] = 40, sources[0].rgb[2] = 120;
  sources[1].rgb[0] = 20, sources[1].rgb[1] = 220, sources[1].rgb[2] = 60;
  // A picture first, as in the built-in script: the change into mode 0Dh
  // sets the identity attribute registers that the BIOS's mode 0Dh lacks.
  std::vector<pack_fixture::Bytes> blobs = {pack_fixture::Picture320Blob(1)};
  for (const AnimSource& s : sources) blobs.push_back(WriteAnim(s));
  // One DLTA tag left: the palette is read, the ANIM is rejected.
  std::vector<uint8_t>& rejected = blobs[2];
  for (size_t p = 1, seen = 0; p + 4 <= rejected.size(); ++p)
    if (std::memcmp(rejected.data() + p, "DLTA", 4) == 0 && seen++ > 0) rejected[p] = 'X';

  machine_fixture::TempDir dir;
  dir.Write("VELTRA.DAT", pack_fixture::Pack(blobs));
  HashingHost host;
  pack_fixture::PowerOn(pack_fixture::ConfigIn(dir.Path()), &host);
  pack_fixture::InstallScript(pack_fixture::Script({{pack_fixture::Timing(500, 0), ModePicture},
                                                    {pack_fixture::Timing(1000, 17), ModeAnimStill},
                                                    {pack_fixture::Timing(1000, 17), ModeAnim},
                                                    {pack_fixture::Timing(1000, 17), ModeAnim}}));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(machine::Run(RunShow), 0);
  const std::string said = ::testing::internal::GetCapturedStderr();
  machine::SetHost(nullptr);
  EXPECT_NE(said.find("VELTRA.DAT record 2 (ANIM): fewer than two DLTA chunks"), std::string::npos) << said;
  EXPECT_EQ(host.text, "Tessaloc\n");

  std::map<uint64_t, std::pair<int, int>> known;
  for (int a = 0; a < 3; ++a)
    for (int f = 0; f < FramesOf[a]; ++f) known[ShownHash(sources[a], f)] = {a, f};
  auto clearedIn = [](const AnimSource& s, const Shown& shown) {
    return shown.uniform && shown.rgb[0] == Expand(s.rgb[0] >> 2) && shown.rgb[1] == Expand(s.rgb[1] >> 2) &&
           shown.rgb[2] == Expand(s.rgb[2] >> 2);
  };
  int cleared[2] = {0, 0};
  std::vector<int> order;
  for (const Shown& s : host.shown) {
    if (s.mode != 0x0D) continue;
    auto it = known.find(s.hash);
    if (it != known.end()) {
      ASSERT_EQ(it->second.first, 2) << "a frame of ANIM " << it->second.first << " was shown";
      if (order.empty() || order.back() != it->second.second) order.push_back(it->second.second);
      continue;
    }
    ASSERT_TRUE(order.empty()) << "a picture that is no frame, while the last ANIM plays";
    if (clearedIn(sources[0], s)) ++cleared[0];
    if (clearedIn(sources[1], s)) ++cleared[1];
  }
  // About 70 display steps per second of each entry.
  EXPECT_NEAR(cleared[0], 70, 3);
  EXPECT_NEAR(cleared[1], 70, 3);
  ASSERT_GE(order.size(), 3u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<int>((i + 1) % FramesOf[2]));
}

}  // namespace
}  // namespace animtest
