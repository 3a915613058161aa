// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/music.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "music_fixture.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "show/show.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"
#include "support/test_files.h"

namespace {

using namespace music_fixture;
using machine_fixture::TempDir;

// Runs the sound code on an emulated machine, from card detection to the last sample rendered. The
// detection tests set only the emulated environment and read back what the program stored in
// musicState and musicDriver. The playing tests write a module into a temporary directory, power
// the machine on with the Gravis driver, load and start the music, then pull stereo frames from
// the host and judge which side is heard in a window of time. Power-on has to come before loading,
// and loading before StartMusic. The last test drives the silent driver and checks the timer and
// interrupt controller ports it writes.
machine::Config WithEnvironment(std::vector<std::string> environment) {
  machine::Config config;
  config.environment = std::move(environment);
  return config;
}

// ---------------------------------------------------------------------------
// Detection and driver selection.

TEST(MusicDetect, UltrasndValueTable) {
  const std::string longDigits(400, '9');
  struct Case {
    std::vector<std::string> environment;
    uint8_t found;
    uint16_t port;
    uint8_t irq;
  };
  // The port is expected in hexadecimal and the interrupt, the fourth number, in decimal. For
  // example 2x40;;1/12,3 splits into 2, 40, 1, 12 and 3, which gives port 0x2 and IRQ 12. Numbers
  // too large for their field stop at its maximum, 0xFFFF or 0xFF, and the first matching variable
  // wins.
  const Case cases[] = {
      {{"ULTRASND=240,1,1,5,5"}, 1, 0x240, 5},
      {{"PATH=C:\\DOS", "ULTRASND=260,3,3,11,7"}, 1, 0x260, 11},
      {{"ULTRASND=220,1,1,2,2"}, 1, 0x220, 9},                 // IRQ 2 is 9
      {{"ULTRASND=240,1,1"}, 1, 0x240, 0},                     // no fourth number
      {{"ULTRASND="}, 1, 0, 0},
      {{"ULTRASND"}, 1, 0, 0},
      {{"ULTRASND=" + longDigits + ",1,1," + longDigits}, 1, 0xFFFF, 0xFF},
      {{"ULTRASND=2x40;;1/12,3"}, 1, 0x2, 12},                 // odd separators
      {{"ULTRASND=a,b,c,d"}, 1, 0, 0},
      {{"ULTRASND16=250,1,1,15,15"}, 1, 0x250, 15},            // the name only begins with it
      {{"ULTRASND=240,1,1,5,5", "ULTRASND=260,1,1,7,7"}, 1, 0x240, 5},
      {{"MYULTRASND=240,1,1,5,5"}, 0, 0, 0},
      {{"PATH=C:\\ULTRASND"}, 0, 0, 0},
      {{"ultrasnd=240,1,1,5,5"}, 0, 0, 0},
      {{"ULTRASN=240,1,1,5,5"}, 0, 0, 0},
      {{}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string name;
    // At most 40 characters of each entry go into the trace, so the case with two runs of 400
    // digits stays readable.
    for (const std::string& e : c.environment) name.append(1, '[').append(e, 0, 40).append(1, ']');
    SCOPED_TRACE(name);
    machine::Reset(WithEnvironment(c.environment));
    ResetProgramState();
    EXPECT_EQ(DetectSoundDevice(), c.found);
    EXPECT_EQ(musicState.basePort, c.port);
    EXPECT_EQ(musicState.irq, c.irq);
  }
}

TEST(MusicDetect, SelectionCopiesTheDriverRecord) {
  machine::Reset(WithEnvironment({"ULTRASND=240,1,1,5,5"}));
  ResetProgramState();
  // The detection result is itself the driver number: 1 selects the Gravis record and 0 the silent
  // one.
  SelectSoundDriver(DetectSoundDevice());
  EXPECT_STREQ(musicDriver.name, "Gravis UltraSound");
  EXPECT_EQ(musicDriver.device, 1);
  EXPECT_TRUE(musicDriver.detect());

  machine::Reset(WithEnvironment({}));
  ResetProgramState();
  SelectSoundDriver(DetectSoundDevice());
  EXPECT_STREQ(musicDriver.name, "No sound");
  EXPECT_EQ(musicDriver.device, 0);
  // Only init and detect can share this list, because a braced list in a range-for needs elements
  // of a single type. The silent driver has to fill in the other entries too.
  for (auto entry : {musicDriver.init, musicDriver.detect}) EXPECT_NE(entry, nullptr);
  EXPECT_NE(musicDriver.shutdown, nullptr);
  EXPECT_NE(musicDriver.start, nullptr);
  EXPECT_NE(musicDriver.stop, nullptr);
  EXPECT_NE(musicDriver.setPanPositions, nullptr);
}

TEST(MusicDetect, GravisCardMemoryTakesTheThreeSampleCodings) {
  machine::Reset(WithEnvironment({}));
  ResetProgramState();
  SelectSoundDriver(1);
  const uint8_t data[4] = {0x10, 0x80, 0xFF, 0x01};
  musicDriver.uploadSigned(data, 4, 100);
  musicDriver.uploadUnsigned(data, 4, 200);
  musicDriver.uploadDelta(data, 4, 300);
  musicDriver.uploadSigned(data, 4, SoundCardMemorySize - 2);  // the rest falls off the card
  // Signed bytes are stored as they are. Unsigned bytes have their top bit flipped, so 0x10
  // becomes 0x90 and 0xFF becomes 0x7F. Delta bytes are summed modulo 256: 0x10, then 0x10 + 0x80
  // = 0x90, then 0x90 + 0xFF = 0x8F, then 0x8F + 0x01 = 0x90.
  const uint8_t expect[3][4] = {{0x10, 0x80, 0xFF, 0x01}, {0x90, 0x00, 0x7F, 0x81}, {0x10, 0x90, 0x8F, 0x90}};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(musicDriver.readMemory(100 * (k + 1) + i), expect[k][i]) << "coding " << k << " byte " << i;
  // The upload that began two bytes before the end leaves its second byte, 0x80, in the last cell.
  // A read one past the end gives 0.
  EXPECT_EQ(musicDriver.readMemory(SoundCardMemorySize - 1), 0x80);
  EXPECT_EQ(musicDriver.readMemory(SoundCardMemorySize), 0);
  uint8_t pans[32];
  for (int i = 0; i < 32; ++i) pans[i] = static_cast<uint8_t>(i % 16);
  musicDriver.setPanPositions(pans);
  EXPECT_EQ(std::memcmp(musicState.panPositions, pans, 32), 0);
}

// ---------------------------------------------------------------------------
// Loading and playing, with the Gravis driver on a host that is pulled here.

class MusicPlay : public ::testing::Test {
 protected:
  // The environment has to be in the configuration before power-on, since the detection that picks
  // the Gravis driver reads it. Each call makes a new host, so its counts of opens and closes
  // start afresh. A small conventionalKb starves the loader of low memory, and hasAudio false
  // makes a host without a sound output.
  void PowerOn(uint32_t conventionalKb = 600, bool hasAudio = true) {
    host_ = std::make_unique<PullHost>(hasAudio);
    machine::Config config = pack_fixture::ConfigIn(dir_.Path(), conventionalKb);
    config.environment = {"ULTRASND=240,1,1,5,5"};
    pack_fixture::PowerOn(config, host_.get());
    SelectSoundDriver(DetectSoundDevice());
    musicDriver.init();
  }
  void Module(const std::vector<uint8_t>& bytes) { dir_.Write("MURANE.MOD", bytes); }
  // Loads song with the tag replaced, starts it and pulls rows of sound.
  std::vector<int16_t> Play(const ModSong& song, uint32_t rows, const char* tag = nullptr) {
    std::vector<uint8_t> bytes = WriteMod(song);
    // The four-byte tag of a MOD file sits at offset 1080, after the title, 31 sample headers, two
    // single bytes and 128 orders: 20 + 930 + 2 + 128. Copying by length lets a tag hold zero
    // bytes.
    if (tag) std::memcpy(bytes.data() + 1080, tag, 4);
    Module(bytes);
    PowerOn();
    // This is an EXPECT because the ASSERT macros can only be used in functions that return void.
    EXPECT_EQ(LoadModule("MURANE.MOD"), ModuleLoaded);
    StartMusic();
    return host_->Pull(rows * FramesPerRow);
  }
  // The body runs before the members are destroyed, so the machine lets go of the host while host_
  // still exists.
  ~MusicPlay() override { machine::SetHost(nullptr); }

  TempDir dir_;
  std::unique_ptr<PullHost> host_;
};

TEST_F(MusicPlay, LoadStatuses) {
  ModSong song = ToneSong(4);
  const std::vector<uint8_t> good = WriteMod(song);

  Module(good);
  PowerOn();
  EXPECT_EQ(LoadModule("MURANE.MOD"), ModuleLoaded);
  EXPECT_EQ(musicState.moduleLoaded, 1);

  PowerOn();
  EXPECT_EQ(LoadModule("NOSUCH.MOD"), ModuleNotOpened);
  EXPECT_EQ(musicState.moduleLoaded, 0);

  // Room for the 32 KB transfer buffer, not for the player's 64 KB.
  PowerOn(40);
  ASSERT_NE(AllocLowMemory(0x8000), nullptr);
  // The good module is still in the directory, so the status comes from the memory shortage and
  // not from the file.
  EXPECT_EQ(LoadModule("MURANE.MOD"), ModuleNoLowMemory);

  // One file is empty and the other is a single byte short of the 1084 that end with the tag.
  for (size_t length : {size_t{0}, size_t{1083}}) {
    Module(std::vector<uint8_t>(good.begin(), good.begin() + length));
    PowerOn();
    // Capturing begins after power-on, so the one line counted below is the loader's own.
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadModule("MURANE.MOD"), ModuleBadHeader) << length << " bytes";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("MURANE.MOD"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Starting after a failed load has to be harmless and leave the output silent.
    StartMusic();
    const auto s = host_->Pull(FramesPerRow);
    EXPECT_EQ(Side(Measure(s, 0, FramesPerRow), FramesPerRow), '-');
  }
}

TEST_F(MusicPlay, TheFileIsReadThroughDosAndClosed) {
  ModSong song = ToneSong(4);
  song.samples[1].data.assign(100000, 5);  // more than one 64 KB piece
  Module(WriteMod(song));
  PowerOn();
  std::vector<std::string> calls;
  // The high byte of AX is the DOS function number: 0x3D opens, 0x3F reads and 0x3E closes. The
  // trace is set after power-on, which keeps startup calls out of the list.
  machine::SetTrace([&](const machine::TraceEvent& e) {
    if (e.kind == machine::TraceKind::RealModeInt && e.port == 0x21) calls.push_back(std::to_string(e.ax >> 8));
  });
  EXPECT_EQ(LoadModule("MURANE.MOD"), ModuleLoaded);
  machine::SetTrace(nullptr);
  // An open, at least one read and a close make three calls. Stopping here also keeps front and
  // back from being used on an empty list.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), std::to_string(0x3D));
  EXPECT_EQ(calls.back(), std::to_string(0x3E));
  for (size_t i = 1; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i], std::to_string(0x3F));
}

TEST_F(MusicPlay, TheSamplesGoToTheCardsMemory) {
  for (int channels : {4, 8}) {
    SCOPED_TRACE(channels);
    ModSong song = ToneSong(channels, 3);
    // The highest pattern comes first and there are fewer orders than patterns. Sample data
    // follows the patterns, whose number is the highest one used plus one, here 3; counting the
    // two orders instead would take pattern bytes for samples.
    song.orders = {2, 0};
    song.samples[4].data = {1, -2, 3, -4};
    Module(WriteMod(song));
    PowerOn();
    ASSERT_EQ(LoadModule("MURANE.MOD"), ModuleLoaded);
    std::vector<int8_t> expected = song.samples[0].data;
    // The used samples are expected back to back from address 0, with no gap for the empty slots
    // between them.
    expected.insert(expected.end(), song.samples[4].data.begin(), song.samples[4].data.end());
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(static_cast<int8_t>(musicDriver.readMemory(static_cast<uint32_t>(i))), expected[i]) << "byte " << i;
    EXPECT_EQ(musicDriver.readMemory(static_cast<uint32_t>(expected.size())), 0);
  }
}

TEST_F(MusicPlay, ChannelCountsFollowTheTagAndAnUnknownTagIsFourChannels) {
  // A note on row 1 of channel 0 is heard from the second row on: with a
  // wrong channel count the note would fall into another row or channel.
  struct Case {
    int channels;
    const char* tag;
  };
  const Case cases[] = {{4, nullptr}, {6, nullptr}, {8, nullptr}, {4, "ABCD"},
                        {4, "\0\0\0\0"}, {4, "FLT8"}, {4, "2CHN"}, {4, "M!K!"}};
  for (const Case& c : cases) {
    // The tag's length is given because the tag of four zero bytes would otherwise end at its
    // first byte.
    SCOPED_TRACE(std::to_string(c.channels) + " " + (c.tag ? std::string(c.tag, 4) : "own tag"));
    ModSong song = ToneSong(c.channels);
    Cell(song, 0, 1, 0) = Tone();
    const auto s = Play(song, 3, c.tag);
    // In a four-channel file this note is cell 1 * 4 + 0 = 4. Read as eight channels, cell 4 would
    // be row 0 of channel 4, also on the left, and the result would be LLL.
    EXPECT_EQ(RowSides(s, 3), "-LL");
  }
}

TEST_F(MusicPlay, ChannelsArePannedLeftRightRightLeft) {
  for (int channels : {4, 6, 8}) {
    for (int channel = 0; channel < channels; ++channel) {
      SCOPED_TRACE(std::to_string(channels) + " channels, channel " + std::to_string(channel));
      ModSong song = ToneSong(channels);
      Cell(song, 0, 0, channel) = Tone();
      const auto s = Play(song, 2);
      const char expected = (channel % 4 == 0 || channel % 4 == 3) ? 'L' : 'R';
      // The first 600 frames are skipped to stay clear of the fade at the start. The second
      // argument of Side is the length of the window measured, so both must change together.
      const Energy e = Measure(s, 600, 2 * FramesPerRow);
      EXPECT_EQ(Side(e, 2 * FramesPerRow - 600), expected) << "left " << e.left << " right " << e.right;
      // Full separation: a channel panned to one side puts nothing on the other.
      const uint64_t heard = expected == 'L' ? e.left : e.right, other = expected == 'L' ? e.right : e.left;
      EXPECT_GT(heard, 0u);
      EXPECT_EQ(other, 0u) << "left " << e.left << " right " << e.right;
    }
  }
}

TEST_F(MusicPlay, AfterTheLastOrderPlaybackStartsAgainFromOrderZero) {
  // Orders 0, 1, 2 sound left, right, right, one row each; the restart byte
  // points at order 1, which the player does not follow.
  ModSong song = ToneSong(4, 2);
  Cell(song, 0, 0, 0) = Tone();
  // Effect C with 0 sets the volume to nothing, which silences this side while the other sounds.
  // Effect D on channel 2 breaks off the pattern after its first row, so each order lasts one row.
  Cell(song, 0, 0, 1) = Tone(0xC, 0);
  Cell(song, 0, 0, 2) = ModNote{0, 0, 0xD, 0};
  Cell(song, 1, 0, 0) = Tone(0xC, 0);
  Cell(song, 1, 0, 1) = Tone();
  Cell(song, 1, 0, 2) = ModNote{0, 0, 0xD, 0};
  song.orders = {0, 1, 1};
  for (uint8_t restart : {0, 1, 2, 0x7F, 0x78}) {
    SCOPED_TRACE(int(restart));
    song.restart = restart;
    // Ten rows are three rounds of LRR and the first row of a fourth, so the return to order 0 is
    // seen three times.
    EXPECT_EQ(RowSides(Play(song, 10), 10), "LRRLRRLRRL");
  }
}

TEST_F(MusicPlay, TempoCommandsOfTheModuleAreFollowed) {
  // F03 on row 0: rows of 3 ticks. FFA on row 1: 250 BPM, ticks of 10 ms.
  for (int channels : {4, 6, 8}) {
    SCOPED_TRACE(channels);
    ModSong song = ToneSong(channels);
    Cell(song, 0, 0, 3) = ModNote{0, 0, 0xF, 0x03};
    Cell(song, 0, 1, 0) = Tone();
    Cell(song, 0, 1, 3) = ModNote{0, 0, 0xF, 0xFA};
    Cell(song, 0, 2, 1) = Tone();
    const auto s = Play(song, 2);
    // An untouched row is 6 ticks of 20 ms, 120 ms in all. Row 0 takes 3 ticks of 20 ms, half of
    // that, and row 1 takes 3 ticks of 10 ms, a quarter, so row 2 begins at 90 ms.
    const uint32_t row1 = FramesPerRow / 2, row2 = row1 + FramesPerRow / 4;
    EXPECT_EQ(Side(Measure(s, 200, row1 - 100), row1 - 300), '-');
    EXPECT_EQ(Side(Measure(s, row1 + 300, row2 - 100), row2 - row1 - 400), 'L');
    // The left tone from row 1 is still sounding when the right one joins it, so neither side
    // wins. The margins in these windows keep the row changes out of the measurement.
    EXPECT_EQ(Side(Measure(s, row2 + 300, FramesPerRow), FramesPerRow - row2 - 300), '?') << "row 2 at 250 BPM";
  }
}

TEST_F(MusicPlay, SamplesLongerThan64KBArePlayedWhole) {
  // 100,000 bytes, unlooped, at B-3 (period 113): 3,546,895 / 113 bytes a
  // second, so it ends after about 3.19 s, well past its first 65,536 bytes.
  ModSong song = ToneSong(4);
  ModSample& longOne = song.samples[1];
  longOne.volume = 64;
  longOne.data.resize(100000);
  // The sign flips every 16 bytes, a square wave of about 981 Hz at this pitch, so sound is
  // present right up to the last byte.
  for (size_t i = 0; i < longOne.data.size(); ++i) longOne.data[i] = (i / 16) % 2 ? 90 : -90;
  // Sample numbers in a note count from 1, so 2 means samples[1].
  Cell(song, 0, 0, 0) = ModNote{ModPeriod(2, 11), 2, 0, 0};
  const auto s = Play(song, 40);
  const uint32_t rate = machine::AudioRate;
  const double seconds = 100000.0 / (3546895.0 / 113);
  const uint32_t end = static_cast<uint32_t>(seconds * rate);
  // Playback cut at 65,536 bytes would fall silent at about 2.09 s, while this window opens at
  // about 2.69 s. Both windows are 0.4 s long and stay 0.1 s away from the computed end.
  EXPECT_EQ(Side(Measure(s, end - rate / 2, end - rate / 10), rate * 4 / 10), 'L') << "cut before its end";
  EXPECT_EQ(Side(Measure(s, end + rate / 10, end + rate / 2), rate * 4 / 10), '-') << "played past its end";
}

TEST_F(MusicPlay, StartFadesInStopFadesOutAndShutdownClosesTheOutput) {
  ModSong song = ToneSong(4);
  Cell(song, 0, 0, 0) = Tone();
  Module(WriteMod(song));
  PowerOn();
  ASSERT_EQ(host_->opens, 1);
  ASSERT_NE(host_->source, nullptr);
  ASSERT_EQ(LoadModule("MURANE.MOD"), ModuleLoaded);
  EXPECT_EQ(Side(Measure(host_->Pull(1000), 0, 1000), 1000), '-') << "nothing before StartMusic";
  StartMusic();
  const auto s = host_->Pull(FramesPerRow);
  EXPECT_LT(std::abs(s[0]), 200) << "a click at the start";
  EXPECT_EQ(Side(Measure(s, 1000, FramesPerRow), FramesPerRow - 1000), 'L');
  StopMusic();
  const auto after = host_->Pull(FramesPerRow);
  int loudest = 0;
  // Values alternate left and right, so 40 of them are the first 20 frames after the stop.
  for (int i = 0; i < 40; ++i) loudest = std::max(loudest, std::abs(int{after[i]}));
  EXPECT_GT(loudest, 50) << "cut without a fade";
  // The fade has to be over within 480 frames, and from there on the output is exactly zero.
  for (size_t i = 2 * 480; i < after.size(); ++i) ASSERT_EQ(after[i], 0) << "sound at frame " << i / 2;
  musicDriver.shutdown();
  EXPECT_EQ(host_->closes, 1);
  EXPECT_EQ(host_->source, nullptr);
}

TEST_F(MusicPlay, WithoutASoundOutputTheShowGoesOnSilently) {
  ModSong song = ToneSong(4);
  Module(WriteMod(song));
  // Capturing starts before power-on here, because the driver's init runs inside it and that is
  // where the output fails to open.
  testing::internal::CaptureStderr();
  PowerOn(600, false);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(host_->opens, 1);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(musicState.audioOpen, 0);
  EXPECT_EQ(LoadModule("MURANE.MOD"), ModuleLoaded);
  StartMusic();
  StopMusic();
  musicDriver.shutdown();
  // An output that never opened must not be closed at shutdown.
  EXPECT_EQ(host_->closes, 0);
}

TEST_F(MusicPlay, RenderingIsTheSameOnEveryLoadAndForAnyChunkSize) {
  // A tone with vibrato, and the default show's whole song for 20 s: the
  // player's own mix differs by a step here and there with the size of what
  // it is asked for, which the output's pulls must not decide.
  ModSong song = ToneSong(4);
  Cell(song, 0, 0, 0) = Tone();
  Cell(song, 0, 3, 1) = Tone(0x4, 0x44);  // vibrato: a changing pitch
  const std::vector<uint8_t> demo = test_files::ReadFile(std::string(TESSALOC_BINARY_DIR) + "/show/MURANE.MOD");
  ASSERT_GT(demo.size(), ModuleHeaderSize) << "the build writes the default show into its show/ folder";
  const struct {
    const char* name;
    std::vector<uint8_t> module;
    uint32_t frames;
  } cases[] = {{"tone", WriteMod(song), 6 * FramesPerRow}, {"default show", demo, 20 * machine::AudioRate}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Module(c.module);
    std::vector<int16_t> runs[3];
    // None of these sizes is a multiple of another, so the pulls split the song at different
    // places in each run.
    const uint32_t chunks[3] = {4096, 333, 686};
    for (int k = 0; k < 3; ++k) {
      // Every run powers on and loads again, so state left over from the previous run would show
      // up as a difference too.
      PowerOn();
      ASSERT_EQ(LoadModule("MURANE.MOD"), ModuleLoaded);
      StartMusic();
      runs[k] = host_->Pull(c.frames, chunks[k]);
    }
    for (int k = 1; k < 3; ++k)
      for (size_t i = 0; i < runs[0].size(); ++i)
        ASSERT_EQ(runs[k][i], runs[0][i]) << "chunks of " << chunks[k] << ": first difference at sample " << i;
  }
}

TEST_F(MusicPlay, TheAudioThreadPullsWhileTheShowLoadsStartsAndStops) {
  ModSong song = ToneSong(4);
  Cell(song, 0, 0, 0) = Tone();
  Module(WriteMod(song));
  PowerOn();
  machine::AudioSource* const source = host_->source;
  ASSERT_NE(source, nullptr);
  std::atomic<bool> done{false};
  std::atomic<uint64_t> heard{0};
  // This thread stands for the host's audio callback: it renders 256 stereo frames at a time
  // through a source pointer taken once, which has to stay valid through every round.
  std::thread audio([&] {
    std::vector<int16_t> buffer(2 * 256);
    while (!done) {
      source->Render(buffer.data(), 256);
      for (int16_t v : buffer) heard += v != 0;
    }
  });
  for (int round = 0; round < 50; ++round) {
    // Power-on resets the player under the audio thread; the source stays.
    PowerOn();
    ASSERT_EQ(host_->source, source);
    ASSERT_EQ(LoadModule("MURANE.MOD"), ModuleLoaded);
    StartMusic();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    StopMusic();
  }
  // The flag is set before the join, since the thread's loop has no other way to end.
  done = true;
  audio.join();
  // Some sound must have been rendered, or the rounds would have proved nothing about the two
  // threads working together.
  EXPECT_GT(heard.load(), 0u);
}

// ---------------------------------------------------------------------------
// The silent driver's hold on the timer.

TEST(MusicSilent, StartHooksTheTimerAndStopGivesItBack) {
  machine::Reset(WithEnvironment({}));
  ResetProgramState();
  SelectSoundDriver(0);
  EXPECT_TRUE(musicDriver.init());
  const IrqHandler before = GetIrqVector(0);
  // Every interrupt of the first controller is masked beforehand, so that clearing bit 0 can be
  // recognised as StartMusic's work. The trace begins after this write and does not contain it.
  OutPortByte(0x21, 0xFF);
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  machine::SetTrace([&](const machine::TraceEvent& e) {
    if (e.kind == machine::TraceKind::PortWrite) writes.emplace_back(e.port, static_cast<uint8_t>(e.value));
  });
  StartMusic();
  EXPECT_EQ(machine::PitDivisor(), SilentTimerDivisor);
  EXPECT_EQ(machine::PicMask() & 0x01, 0);
  EXPECT_EQ(machine::PicMask() & 0xFE, 0xFE) << "only IRQ 0 is unmasked";
  const IrqHandler silent = GetIrqVector(0);
  EXPECT_NE(silent, before);
  ASSERT_NE(silent, nullptr);
  StopMusic();
  machine::SetTrace(nullptr);
  EXPECT_EQ(GetIrqVector(0), before);
  EXPECT_EQ(machine::PitDivisor(), 0);
  // Command 0x36 selects timer channel 0 with the low byte first. 0x37 and 0x5D make the divisor
  // 0x5D37 = 23863, about 50 interrupts a second from the 1,193,182 Hz clock. The two zeros
  // written on stop count as 65536, the usual 18.2 a second.
  const std::vector<std::pair<uint16_t, uint8_t>> timer = {{0x43, 0x36}, {0x40, 0x37}, {0x40, 0x5D},
                                                           {0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}};
  std::vector<std::pair<uint16_t, uint8_t>> seen;
  // Writes to the interrupt controller are left out, so only the order of the timer's own writes
  // is compared.
  for (const auto& w : writes)
    if (w.first == 0x40 || w.first == 0x43) seen.push_back(w);
  EXPECT_EQ(seen, timer);
  musicDriver.shutdown();
  // The handler stays harmless once it is handed back after the show's
  // timer is removed: it only ends the interrupt.
  writes.clear();
  machine::SetTrace([&](const machine::TraceEvent& e) {
    if (e.kind == machine::TraceKind::PortWrite) writes.emplace_back(e.port, static_cast<uint8_t>(e.value));
  });
  silent();
  machine::SetTrace(nullptr);
  EXPECT_EQ(writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x20, 0x20}}));
}

}  // namespace
