// SPDX-License-Identifier: GPL-3.0-or-later
// Modules made by other people's tools, played through the show's own music
// path: the show runs its script with the module on the card for 30 s of
// machine time while a paced output pulls the music.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "music/music.h"
#include "music_fixture.h"
#include "platform/machine.h"
#include "show/show.h"
#include "show/show_state.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"
#include "support/test_files.h"

namespace {

using namespace music_fixture;
using namespace pack_fixture;
namespace fs = std::filesystem;

// Pulls a retrace's worth of music at every frame, as a sound output would.
class PacedHost : public PullHost {
 public:
  void Frame(const machine::VgaFrame&) override {
    for (int16_t v : Pull(machine::AudioRate / 70)) loudest = std::max(loudest, std::abs(int{v}));
    ++frames;
  }
  int loudest = 0;
  int frames = 0;
};

// Whether any sample byte is in the file: the samples follow the highest
// pattern of the order table. Files cut off before them can only be silent.
bool HasSampleData(const std::vector<uint8_t>& bytes) {
  if (bytes.size() <= ModuleHeaderSize) return false;
  const uint32_t channels = bytes[1080] == '6' ? 6 : bytes[1080] == '8' ? 8 : 4;
  uint32_t patterns = 0;
  for (uint32_t i = 0; i < 128; ++i) patterns = std::max<uint32_t>(patterns, bytes[952 + i] & 0x7F);
  return bytes.size() > ModuleHeaderSize + (patterns + 1) * 64 * channels * 4;
}

struct ShowRun {
  int status = -1;
  int frames = 0;
  int loudest = 0;
  std::string err;
};

// The show with one 30 s picture entry and the module on the card.
ShowRun PlayThirtySeconds(const std::vector<uint8_t>& module) {
  machine_fixture::TempDir temp;
  temp.Write("MURANE.MOD", module);
  temp.Write("VELTRA.DAT", Pack({Picture320Blob(1)}));
  machine::Config config = ConfigIn(temp.Path());
  config.environment = {"ULTRASND=240,1,1,5,5"};
  PacedHost host;
  PowerOn(config, &host);
  InstallScript(Script({{Timing(30000, 0), ModePicture}}));
  testing::internal::CaptureStderr();
  ShowRun run;
  run.status = machine::Run(RunShow);
  run.err = testing::internal::GetCapturedStderr();
  machine::SetHost(nullptr);
  run.frames = host.frames;
  run.loudest = host.loudest;
  return run;
}

// Big-endian words of sample record i (0-30): length, loop start, loop length.
void SetSampleWords(std::vector<uint8_t>& bytes, int i, uint16_t length, uint16_t loopStart, uint16_t loopLength) {
  const size_t at = 20 + 30 * size_t(i) + 22;
  const uint16_t words[3] = {length, loopStart, loopLength};
  for (int k = 0; k < 3; ++k) {
    const size_t field = at + (k == 0 ? 0 : 2 + 2 * k);
    bytes[field] = uint8_t(words[k] >> 8);
    bytes[field + 1] = uint8_t(words[k]);
  }
}

TEST(MusicMedia, DamagedLoopsAndSamplesCutByTheEndOfTheFilePlayOn) {
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>& bytes);
  };
  // The tone's sample is 64 bytes (32 words) at the end of the file.
  const Case cases[] = {
      {"loop ending before it starts", [](std::vector<uint8_t>& b) { SetSampleWords(b, 0, 32, 30, 0xFFF0); }},
      {"loop starting past the sample", [](std::vector<uint8_t>& b) { SetSampleWords(b, 0, 32, 500, 8); }},
      {"sample longer than the file", [](std::vector<uint8_t>& b) { SetSampleWords(b, 0, 0xFFFF, 0, 0xFFFF); }},
      {"file cut inside the sample", [](std::vector<uint8_t>& b) { b.resize(b.size() - 40); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModSong song = ToneSong(4);
    for (int row = 0; row < 64; row += 8) Cell(song, 0, row, 0) = Tone();
    std::vector<uint8_t> bytes = WriteMod(song);
    c.damage(bytes);
    const ShowRun run = PlayThirtySeconds(bytes);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(run.frames, 30 * 69) << "the show did not run its 30 s";
    EXPECT_GT(run.loudest, 1000) << "nothing heard; stderr: " << run.err;
  }
}

TEST(MusicMedia, EveryModulePlaysThirtySecondsOfTheShowAndTheShowEndsByItself) {
  const std::vector<fs::path> files = test_files::MediaFiles("mod");
  if (files.empty()) GTEST_SKIP() << test_files::NoMediaMessage("mod");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> bytes = test_files::ReadFile(file);
    const ShowRun run = PlayThirtySeconds(bytes);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(run.frames, 30 * 69) << "the show did not run its 30 s";
    if (HasSampleData(bytes)) {
      EXPECT_GT(run.loudest, 1000) << "nothing heard; stderr: " << run.err;
    } else {
      EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

}  // namespace
