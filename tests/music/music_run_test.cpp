// SPDX-License-Identifier: GPL-3.0-or-later
// The music in whole runs of the show.
#include <gtest/gtest.h>

#include "music/music.h"
#include "music_fixture.h"
#include "platform/machine.h"
#include "show/show.h"
#include "show/show_clock.h"
#include "show/show_state.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"

namespace {

using namespace music_fixture;
using namespace machine_fixture;
using namespace pack_fixture;

// Pulls the music as a sound output would, a retrace's worth at a time.
class PacedHost : public PullHost {
 public:
  using PullHost::PullHost;
  void Frame(const machine::VgaFrame& frame) override {
    // Kept so that two runs can be compared frame by frame, not just by their number of frames.
    frameTimes.push_back(frame.time);
    const auto s = Pull(machine::AudioRate / 70);
    // Widened to int before taking the magnitude, since that of -32768 does not fit 16 bits.
    for (int16_t v : s) loudest = std::max(loudest, std::abs(int{v}));
    ++frames;
  }
  int loudest = 0;
  int frames = 0;
  std::vector<uint64_t> frameTimes;
};

// Each divisor written to timer channel 0 (43h, then low and high byte).
std::vector<uint32_t> Divisors(const std::vector<std::string>& words) {
  std::vector<uint32_t> out;
  // Written as i + 2 < size so that both data bytes exist and a list of fewer than three words
  // yields nothing.
  for (size_t i = 0; i + 2 < words.size(); ++i) {
    if (words[i] != "out 43=36") continue;
    unsigned lo = 0, hi = 0;
    // Counts only when both following words are writes to port 40h. Low byte 34 and then high byte
    // 12 give 1234h.
    if (std::sscanf(words[i + 1].c_str(), "out 40=%x", &lo) == 1 &&
        std::sscanf(words[i + 2].c_str(), "out 40=%x", &hi) == 1)
      out.push_back(hi << 8 | lo);
  }
  return out;
}

// One note in the first row is enough: the sample loops, so the tone keeps sounding.
std::vector<uint8_t> ToneModule() {
  ModSong song = ToneSong(4);
  Cell(song, 0, 0, 0) = Tone();
  return WriteMod(song);
}

// Runs the whole show once on a machine with its own folder, host and trace. The tests differ in
// the environment they pass, then read what the host heard and which port writes were traced.
class MusicRun : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> environment, const std::vector<uint8_t>& module = ToneModule(),
          uint32_t conventionalKb = 600) {
    // An empty module leaves the file off the card altogether.
    if (!module.empty()) dir_.Write("MURANE.MOD", module);
    dir_.Write("VELTRA.DAT", Pack({Picture320Blob(1)}));
    machine::Config config = ConfigIn(dir_.Path(), conventionalKb);
    config.environment = std::move(environment);
    PowerOn(config, &host_);
    InstallScript(Script({{Timing(500, 0), ModePicture}}));
    return machine::Run(RunShow);
  }
  // The machine keeps a pointer to host_, so it is detached here, before the members are
  // destroyed.
  ~MusicRun() override { machine::SetHost(nullptr); }

  TempDir dir_;
  PacedHost host_;
  TraceRecorder trace_;
};

// Without ULTRASND the music sets its own timer rate first, the show then replaces it, and the
// divisor ends at 0, which the timer counts as 65536. Later writes may follow, but only of 0.
TEST_F(MusicRun, SilentDriverTimerBeforeTheShowTimerAndBackToZero) {
  EXPECT_EQ(Run({"PATH=C:\\"}), 0);
  EXPECT_EQ(host_.opens, 0) << "no sound output without ULTRASND";
  const std::vector<uint32_t> d = Divisors(trace_.words);
  ASSERT_GE(d.size(), 3u);
  EXPECT_EQ(d[0], SilentTimerDivisor);
  EXPECT_EQ(d[1], ShowTickDivisor);
  EXPECT_EQ(d[2], 0u);
  for (size_t i = 3; i < d.size(); ++i) EXPECT_EQ(d[i], 0u) << "divisor " << i;
  EXPECT_EQ(FindInOrder(trace_.words, {"open MURANE.MOD mode 0", "close", "out 43=36", "vector 0"}), "");
  // The source was never opened, so every pull returned zeros.
  EXPECT_EQ(host_.loudest, 0);
}

// With ULTRASND set the sound goes through the host, opened and closed once. The show's divisor
// must then be the first one written, and the silent driver's must not appear at all.
TEST_F(MusicRun, GravisPlaysThroughTheHostAndLeavesTheTimerToTheShow) {
  EXPECT_EQ(Run({"ULTRASND=240,1,1,5,5"}), 0);
  EXPECT_EQ(host_.opens, 1);
  EXPECT_EQ(host_.closes, 1);
  const std::vector<uint32_t> d = Divisors(trace_.words);
  ASSERT_GE(d.size(), 1u);
  EXPECT_EQ(d[0], ShowTickDivisor);
  for (uint32_t v : d) EXPECT_NE(v, SilentTimerDivisor);
  // Half a second at about 70 frames a second is some 35 frames, so 20 leaves a margin.
  EXPECT_GT(host_.frames, 20);
  EXPECT_GT(host_.loudest, 1000) << "the music was not heard";
}

}  // namespace

namespace {

// Plays the same half second under five conditions for the music. The first run's frame times
// become the reference, and every later run must match them exactly, whether the music plays, is
// missing or fails to start.
TEST(MusicRunTiming, TheShowIsTheSameWhateverBecomesOfTheMusic) {
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    bool module;
    uint32_t conventionalKb;
    bool hasAudio;
    bool heard;
    int messages;  // lines on stderr
  };
  // The silent driver is a normal choice and prints nothing; a missing module, too little memory
  // or a refused output each cost one line on stderr and the sound, while the exit status stays 0.
  const Case cases[] = {
      {"silent driver", {}, true, 600, true, false, 0},
      {"Gravis", {"ULTRASND=240,1,1,5,5"}, true, 600, true, true, 0},
      {"no module", {"ULTRASND=240,1,1,5,5"}, false, 600, true, false, 1},
      {"no 64 KB of low memory", {"ULTRASND=240,1,1,5,5"}, true, 40, true, false, 1},
      {"no sound output", {"ULTRASND=240,1,1,5,5"}, true, 600, false, false, 1},
  };
  std::vector<uint64_t> reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.module) dir.Write("MURANE.MOD", ToneModule());
    dir.Write("VELTRA.DAT", Pack({Picture320Blob(1)}));
    machine::Config config = ConfigIn(dir.Path(), c.conventionalKb);
    config.environment = c.environment;
    PacedHost host(c.hasAudio);
    PowerOn(config, &host);
    InstallScript(Script({{Timing(500, 0), ModePicture}}));
    testing::internal::CaptureStderr();
    const int status = machine::Run(RunShow);
    const std::string err = testing::internal::GetCapturedStderr();
    // The host is local to this pass of the loop, so it is detached before the assertions below
    // can leave the function.
    machine::SetHost(nullptr);
    EXPECT_EQ(status, 0);
    // Compared as a truth value, so a run expected to be silent fails if it is heard, and the
    // other way round.
    EXPECT_EQ(host.loudest > 1000, c.heard) << "loudest " << host.loudest;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.messages) << err;
    if (reference.empty()) {
      reference = host.frameTimes;
      ASSERT_GT(reference.size(), 20u);
      continue;
    }
    // The sizes must agree first, because the loop indexes both lists by the reference's length.
    ASSERT_EQ(host.frameTimes.size(), reference.size());
    for (size_t i = 0; i < reference.size(); ++i)
      ASSERT_EQ(host.frameTimes[i], reference[i]) << "first difference at frame " << i;
  }
}

}  // namespace
