// SPDX-License-Identifier: GPL-3.0-or-later
// Runs of the show in one process must not see each other: the default show,
// damaged shows that stop half-way with state left everywhere, then the
// default show again, which must hand over exactly what the first did.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/common/show_runner.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "support/machine_fixture.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using machine_fixture::Bytes;

namespace {

// Audio frames of the timeline before machine time t.
uint64_t AudioFramesBefore(machine::Time t) {
  const machine::Time second = machine::TicksPerSecond;
  return t / second * machine::AudioRate + t % second * machine::AudioRate / second;
}

// What a run hands over, as one line per frame (number, time, mode, size,
// CRC of the picture and of the sound up to it), then its text and status.
class LogHost : public machine::Host {
 public:
  void Frame(const machine::VgaFrame& frame) override {
    if (stopAtFrame != 0 && frame.number == stopAtFrame) machine::Stop(StoppedByHost);
    PullAudio(frame.time);
    if (!frame.unchanged && frame.rgb != nullptr)
      pictureCrc_ = crc32(0L, frame.rgb, static_cast<uInt>(size_t{frame.width} * frame.height * 3));
    char line[160];
    std::snprintf(line, sizeof line, "%llu %llu %02x %ux%u %08lx %08lx", static_cast<unsigned long long>(frame.number),
                  static_cast<unsigned long long>(frame.time), unsigned{frame.mode}, unsigned{frame.width},
                  unsigned{frame.height}, pictureCrc_, audioCrc_);
    log.push_back(line);
  }
  void Teletype(char ch) override { text += ch; }
  bool OpenAudio(machine::AudioSource* source) override {
    PullAudio(machine::Now());
    source_ = source;
    return true;
  }
  void CloseAudio() override {
    PullAudio(machine::Now());
    source_ = nullptr;
  }
  void Finish(int status) override {
    PullAudio(machine::Now());
    log.push_back("text " + text + " status " + std::to_string(status));
  }
  void Report(const machine::Diagnostic& message) override { diagnostics.push_back(message.text); }

  static constexpr int StoppedByHost = 3;
  uint64_t stopAtFrame = 0;  // 0: never
  std::vector<std::string> log;
  std::string text;
  std::vector<std::string> diagnostics;

 private:
  // Silence while nothing plays, the music's samples while it does.
  void PullAudio(machine::Time t) {
    const uint64_t target = AudioFramesBefore(t);
    while (audioFrames_ < target) {
      const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(target - audioFrames_, 1024));
      int16_t samples[2 * 1024] = {};
      if (source_ != nullptr) source_->Render(samples, piece);
      audioCrc_ = crc32(audioCrc_, reinterpret_cast<const Bytef*>(samples), static_cast<uInt>(piece * 4));
      audioFrames_ += piece;
    }
  }

  machine::AudioSource* source_ = nullptr;
  uint64_t audioFrames_ = 0;
  unsigned long pictureCrc_ = 0;
  unsigned long audioCrc_ = 0;
};

machine::Config ShowConfig(const fs::path& dir, uint32_t extendedKb = 15360) {
  machine::Config config = machine_fixture::VirtualConfig(dir);
  config.extendedKb = extendedKb;
  config.environment = {"ULTRASND=240,1,1,5,5"};
  return config;
}

struct ShowRun {
  int status = -1;
  LogHost host;
};

void RunShowIn(const machine::Config& config, ShowRun& run, const std::function<void()>& before = {}) {
  run.status = host::RunShowOn(run.host, config, before);
}

// Where each record's blob starts in a pack, and its length.
struct RecordAt {
  size_t blob;
  uint32_t length;
};
std::vector<RecordAt> Records(const Bytes& pack) {
  std::vector<RecordAt> records;
  for (size_t at = 0; at + 4 <= pack.size();) {
    const uint32_t length = uint32_t{pack[at]} | uint32_t{pack[at + 1]} << 8 | uint32_t{pack[at + 2]} << 16 |
                            uint32_t{pack[at + 3]} << 24;
    records.push_back({at + 4, length});
    at += 4 + size_t{length};
  }
  return records;
}

// The second half of a blob scrambled: its decoder meets nonsense part-way.
void Scramble(Bytes& pack, const RecordAt& record) {
  for (size_t i = record.length / 2; i < record.length; i += 3) pack[record.blob + i] ^= static_cast<uint8_t>(0x5A + i);
}

std::string FirstDifference(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  for (size_t i = 0; i < actual.size() && i < expected.size(); ++i)
    if (actual[i] != expected[i]) return "line " + std::to_string(i) + ": " + actual[i] + " against " + expected[i];
  if (actual.size() != expected.size())
    return std::to_string(actual.size()) + " lines against " + std::to_string(expected.size());
  return "";
}

// A show folder of the default show's files, the pack damaged.
struct DamagedShow {
  std::vector<size_t> scrambled;  // entries whose blob's second half is scrambled
  size_t cutInside = 0;           // the pack ends half-way into this entry's blob; 0: whole
  uint32_t extendedKb;
  uint64_t stopAtFrame;           // the host stops the machine there; 0: never
  uint64_t escAtMs;               // an Esc queued for then, after the run has ended
  int status;
  std::string text;               // found in what the show printed
};

TEST(ResetTest, DefaultShowAfterDamagedOnesHandsOverWhatTheFirstDid) {
  const fs::path defaultShow = fs::path(TESSALOC_BINARY_DIR) / "show";
  const Bytes pack = test_files::ReadFile(defaultShow / "VELTRA.DAT");
  const Bytes music = test_files::ReadFile(defaultShow / "MURANE.MOD");
  ASSERT_FALSE(pack.empty()) << defaultShow << ": no VELTRA.DAT (the build makes the default show)";
  ASSERT_FALSE(music.empty()) << defaultShow << ": no MURANE.MOD";
  const std::vector<RecordAt> records = Records(pack);
  ASSERT_EQ(records.size(), 19u);

  // ANIMs and FLIs with damaged frames (their faults are reported once per
  // entry). The first stops in order at entry 15 (about 108 s), music
  // playing; the second is cut off by its host inside the ANIM of entry 14,
  // in mode 0Dh with the show's timer and keyboard handler installed. Each
  // leaves an Esc queued for a time inside the default show's last entries.
  const DamagedShow damages[] = {
      {{6, 7, 11, 13}, 15, 8192, 0, 115000, 1, "VELTRA.DAT record 15: file ends inside its blob"},
      {{11, 14}, 0, 4096, 7000, 112000, LogHost::StoppedByHost, ""},
  };

  ShowRun first;
  RunShowIn(ShowConfig(defaultShow), first);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.host.text, "Tessaloc\n");
  EXPECT_GT(first.host.log.size(), 8000u);

  for (const DamagedShow& damage : damages) {
    SCOPED_TRACE(damage.stopAtFrame != 0 ? "stopped by its host" : "pack cut short");
    machine_fixture::TempDir damaged;
    Bytes bad = pack;
    for (size_t entry : damage.scrambled) Scramble(bad, records[entry]);
    if (damage.cutInside != 0) bad.resize(records[damage.cutInside].blob + records[damage.cutInside].length / 2);
    damaged.Write("VELTRA.DAT", bad);
    damaged.Write("MURANE.MOD", music);
    ShowRun run;
    run.host.stopAtFrame = damage.stopAtFrame;
    RunShowIn(ShowConfig(damaged.Path(), damage.extendedKb), run, [&damage] {
      machine::ScheduleScanCode(machine::FromMilliseconds(damage.escAtMs), 0x01);
    });
    EXPECT_EQ(run.status, damage.status);
    EXPECT_NE(run.host.text.find(damage.text), std::string::npos) << run.host.text;
    EXPECT_FALSE(run.host.diagnostics.empty());
  }

  ShowRun last;
  RunShowIn(ShowConfig(defaultShow), last);
  EXPECT_EQ(last.status, 0);
  EXPECT_EQ(FirstDifference(last.host.log, first.host.log), "");
  EXPECT_EQ(last.host.diagnostics, first.host.diagnostics);
}

}  // namespace
