// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "show/show.h"
#include "show/show_clock.h"
#include "show/show_state.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"

using namespace machine_fixture;
using namespace pack_fixture;

namespace {

// Retrace periods in PitUnits: 800x449 and 800x525 dots at 25.175 MHz.
constexpr double Retrace13 = 800.0 * 449 * 1193180 / 25175000;
// Comes to about 19,906 units, or 16.7 ms, against about 17,024 units, or 14.3 ms, for the mode
// 13h period.
constexpr double Retrace12 = 800.0 * 525 * 1193180 / 25175000;

// PitUnits from the show timer's installation to the tick that first brings
// the show clock to units.
uint64_t TickReaching(uint64_t units) { return (units + ShowTickUnits - 1) / ShowTickUnits * ShowTickDivisor; }

// The product is formed in 64 bits because it passes the 32-bit range from 3,600 ms on. The
// division truncates: 500 ms gives 596,590 units.
uint32_t EntryUnits(uint32_t ms) { return static_cast<uint32_t>(uint64_t{ms} * 1193180 / 1000); }

// A scan code to deliver at a machine time. Releases are separate events with bit 7 set, so a key
// without one stays held until the run ends.
struct KeyAt {
  uint64_t ms;
  uint8_t code;
};

// Where the show stood when it read a record's length, which tells a read-ahead from a read at the
// entry's own activation.
struct LengthRead {
  uint32_t scriptPos;
  uint32_t entryFrames;
};

struct ShowRun {
  int status = -1;
  std::string text;
  std::vector<KeptFrame> frames;
  std::vector<std::string> words;
  std::vector<machine::Time> wordTimes;
  std::vector<LengthRead> lengthReads;
  // While this is false, installedAt and LastFrameUnits mean nothing, so tests check it before
  // using times.
  bool timerInstalled = false;
  machine::Time installedAt = 0;
  int biosKeysAfter = -1;
  uint32_t biosTicksBefore = 0, biosTicksAfter = 0;

  // PitUnits from the show timer's installation to the last frame.
  uint64_t LastFrameUnits() const {
    return frames.empty() ? 0 : machine::PitUnits(frames.back().time - installedAt);
  }
};

// The script and pack are borrowed, so they must outlive the call to RunTheShow.
struct RunSetup {
  const Bytes* script = nullptr;       // nullptr: the built-in script
  const Bytes* pack = nullptr;         // nullptr: no VELTRA.DAT
  uint32_t conventionalKb = 600;
  uint32_t extendedKb = 15360;
  std::vector<KeyAt> keys;
  bool withCrc = false;
};

// Leaves keys and withCrc at their defaults; tests that need them set them on the result.
RunSetup ShowSetup(const Bytes* script, const Bytes* pack, uint32_t conventionalKb = 600, uint32_t extendedKb = 15360) {
  RunSetup setup;
  setup.script = script;
  setup.pack = pack;
  setup.conventionalKb = conventionalKb;
  setup.extendedKb = extendedKb;
  return setup;
}

// Performs one complete run on a freshly powered-on machine and gathers what the tests compare.
// The directory, host and trace live only inside this call, so all results are copied into the
// returned ShowRun.
ShowRun RunTheShow(const RunSetup& setup) {
  TempDir dir;
  if (setup.pack) dir.Write("VELTRA.DAT", *setup.pack);
  RecordingHost host(/*keepPixels=*/false, setup.withCrc);
  PowerOn(ConfigIn(dir.Path(), setup.conventionalKb, setup.extendedKb), &host);
  // Goes after PowerOn, as do the key events, so that both apply to the machine that will run.
  if (setup.script) InstallScript(*setup.script);
  for (const KeyAt& k : setup.keys) machine::ScheduleScanCode(machine::FromMilliseconds(k.ms), k.code);
  ShowRun run;
  {
    TraceRecorder trace;
    trace.onEvent = [&run](const machine::TraceEvent& e) {
      // DOS function 3Fh reads from a file and CX is the byte count. Four bytes is the size of a
      // record's length field, so blob reads are passed over.
      if (e.kind == machine::TraceKind::RealModeInt && e.port == 0x21 && (e.ax >> 8) == 0x3F && e.cx == 4)
        run.lengthReads.push_back({showState.scriptPos, showState.entryFrames});
    };
    // Sampled directly around the run, so the difference is what the BIOS clock gained while the
    // show had the timer.
    run.biosTicksBefore = machine::BiosTickCount();
    run.status = machine::Run(RunShow);
    run.words = trace.words;
    run.wordTimes = trace.wordTimes;
  }
  run.biosTicksAfter = machine::BiosTickCount();
  run.biosKeysAfter = machine::BiosKeyBufferCount();
  run.text = host.text;
  run.frames = host.frames;
  for (size_t i = 1; i < run.words.size(); ++i) {
    // The divisor 0x419F goes out low byte first, and the time of the second byte counts as the
    // installation. The search stops at the first such pair.
    if (run.words[i - 1] == "out 40=9f" && run.words[i] == "out 40=41") {
      run.timerInstalled = true;
      run.installedAt = run.wordTimes[i];
      break;
    }
  }
  // The host is a local object, so the machine must drop its pointer before this function returns.
  machine::SetHost(nullptr);
  return run;
}

// Matches by prefix, because rfind from position 0 can succeed only at the start. "vector"
// therefore covers "vector 0" and "vector 1".
bool Has(const std::vector<std::string>& words, const std::string& prefix) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return w.rfind(prefix, 0) == 0; });
}

// Returns the list's size when nothing matches, so a missing word sorts after all present ones in
// order checks. Callers that use the result as an index have to check it first.
size_t IndexOf(const std::vector<std::string>& words, const std::string& prefix) {
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i].rfind(prefix, 0) == 0) return i;
  return words.size();
}

// The BIOS prints character by character, so a line becomes one word per character plus a carriage
// return and a line feed.
std::vector<std::string> Teletype(const std::string& line) {
  std::vector<std::string> words;
  for (char c : line) words.push_back(std::string("tty ") + c);
  words.push_back("tty \r");
  words.push_back("tty \n");
  return words;
}

// The shutdown's own steps after the pack is closed, then the line.
std::vector<std::string> ShutdownWords(const std::string& line, int status) {
  // The two zero bytes load divisor 0, which the timer chip counts as 65,536, the normal BIOS
  // rate. The text mode is set before the line is printed, since a later mode change would wipe
  // it.
  std::vector<std::string> words{"close",     "vector 0", "out 43=36",     "out 40=00",
                                 "out 40=00", "freed 1",  "vector 1", "int10 ax=0003"};
  for (const std::string& w : Teletype(line)) words.push_back(w);
  words.push_back("exit " + std::to_string(status));
  return words;
}

// The words from the first "close" on.
std::vector<std::string> FromClose(const std::vector<std::string>& words) {
  size_t at = IndexOf(words, "close");
  // A list without "close" gives an empty result, which fails the comparison with the expected
  // shutdown.
  return std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(std::min(at, words.size())), words.end());
}

// Static because RunSetup keeps only a pointer; the script stays at one address for all tests that
// share it.
const Bytes& ThreePictureScript() {
  static const Bytes script = Script({{Timing(1000, 0), 0x00}, {Timing(1000, 0), 0x00}, {Timing(1000, 0), 0x00}});
  return script;
}

TEST(RunShowTest, StartUpAndShutdownGoInOrder) {
  Bytes script = Script({{Timing(500, 0), 0x00}});
  Bytes pack = Pack({Picture320Blob(0)});
  ShowRun run = RunTheShow(ShowSetup(&script, &pack));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.text, "Tessaloc\n");
  ASSERT_TRUE(run.timerInstalled);
  // Loading takes no machine time: the show clock starts at once.
  EXPECT_LT(machine::PitUnits(run.installedAt), 1193u);
  EXPECT_EQ(FindInOrder(run.words, {"int10 ax=000d", "vector 1", "callback 1", "open VELTRA.DAT mode 2",
                                    "open MURANE.MOD*", "read 4", "vector 0", "out 43=36", "out 40=9f",
                                    "out 40=41", "int10 ax=0013"}),
            "")
      << "the loading order";
  // No file is opened before the keyboard is hooked.
  EXPECT_LT(IndexOf(run.words, "callback 1"), IndexOf(run.words, "open "));
  // The show timer is the last thing the start-up installs, after the first blob is in.
  size_t installed = IndexOf(run.words, "out 40=9f");
  // Guards the two subtractions below, which would wrap if the word came too early.
  ASSERT_GE(installed, 2u);
  EXPECT_EQ(run.words[installed - 2], "vector 0");
  EXPECT_EQ(run.words[installed - 1], "out 43=36");
  EXPECT_LT(IndexOf(run.words, "read "), installed);
  // Compares the complete remainder, so an extra, missing or swapped step after the pack is closed
  // fails.
  EXPECT_EQ(FromClose(run.words), ShutdownWords("Tessaloc", 0));
}

TEST(RunShowTest, MemoryShortageEndsBeforeAnythingIsHooked) {
  struct Case {
    const char* name;
    uint32_t conventionalKb, extendedKb;
  };
  // The amounts grow from case to case, so each gets past the allocation that stopped the previous
  // one and fails at a later one.
  const std::vector<Case> cases{
      {"no room for the transfer buffer", 31, 15360},
      {"no room for the frame store", 40, 100},
      {"no room for the blob buffer", 40, 300},
  };
  Bytes pack = Pack({Picture320Blob(0)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup = ShowSetup(nullptr, &pack, c.conventionalKb, c.extendedKb);
    ShowRun run = RunTheShow(setup);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.text, "Not Enough Free Memory !\n");
    EXPECT_FALSE(Has(run.words, "vector")) << "no handler may be installed";
    EXPECT_FALSE(Has(run.words, "callback"));
    EXPECT_FALSE(Has(run.words, "open"));
    // Nothing was hooked or opened yet, so the ending has no close, no freed callback and no
    // restored vector, only the text mode, the message and the exit.
    std::vector<std::string> tail{"int10 ax=0003"};
    for (const std::string& w : Teletype("Not Enough Free Memory !")) tail.push_back(w);
    tail.push_back("exit 1");
    // Keeps the iterator arithmetic below from stepping in front of the list.
    ASSERT_GE(run.words.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(run.words.end() - static_cast<std::ptrdiff_t>(tail.size()), run.words.end()),
              tail);
  }
}

TEST(RunShowTest, MissingPackTakesDownTheKeyboardAndNamesTheFile) {
  ShowRun run = RunTheShow(ShowSetup(&ThreePictureScript(), nullptr));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.text, "Cannot open VELTRA.DAT: file not found (2)\n");
  EXPECT_FALSE(run.timerInstalled);
  EXPECT_FALSE(Has(run.words, "read"));
  EXPECT_FALSE(Has(run.words, "open MURANE.MOD"));
  // Compared with a full shutdown, the close and the timer steps are absent: the pack never opened
  // and the show timer was not installed yet. Only the keyboard is undone.
  std::vector<std::string> expected{"open VELTRA.DAT mode 2", "freed 1", "vector 1", "int10 ax=0003"};
  for (const std::string& w : Teletype("Cannot open VELTRA.DAT: file not found (2)")) expected.push_back(w);
  expected.push_back("exit 1");
  size_t at = IndexOf(run.words, "open VELTRA.DAT");
  ASSERT_LT(at, run.words.size());
  EXPECT_EQ(std::vector<std::string>(run.words.begin() + static_cast<std::ptrdiff_t>(at), run.words.end()), expected);
  EXPECT_EQ(machine::BiosKeyBufferCount(), 0);
}

// Builds a record's length field low byte first: 5000 is 0x1388 and becomes 88 13 00 00.
Bytes Le32(uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// The first argument is taken by value, so the caller's bytes stay as they were.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A blob that fails during read-ahead must not stop the show at once. The error is reported when
// that blob's entry comes due, and the shutdown is the same as after a normal end.
TEST(RunShowTest, UnreadablePackStopsInOrderWhenTheBlobIsNeeded) {
  struct Case {
    const char* name;
    Bytes script;
    Bytes pack;
    int status;
    std::string line;
    // Zero means the show fails before any picture is up, so the frame times are not checked.
    uint64_t stopUnits;    // the tick at which the show stops
    // How far past stopUnits the last frame may lie, normally one retrace period of the mode on
    // screen.
    double retrace;
  };
  const Bytes& pictures = ThreePictureScript();
  const Bytes fades = Script({{Timing(1000, 0), 0x04}, {Timing(1000, 0), 0x04}});
  // The closing line needs no blob. With a pack of one record the read-ahead for it fails, yet the
  // run must still end with status 0 after the fade.
  const Bytes pictureThenEnd = Script({{Timing(1000, 0), 0x00}, {Timing(0, 0), 0x84}});
  // Two good records, so whatever a case appends becomes record 2, needed when two entries of 1000
  // ms are over.
  const Bytes two = Pack({Picture320Blob(0), Picture320Blob(1)});
  const std::vector<Case> cases{
      {"blob cut short, read ahead", pictures, Concat(two, Concat(Le32(5000), Bytes(10, 7))), 1,
       "VELTRA.DAT record 2: file ends inside its blob (10 of 5000 bytes)", TickReaching(2 * EntryUnits(1000)),
       Retrace13},
      {"blob too long, read ahead", pictures,
       Concat(Pack({Picture320Blob(0)}), Concat(Le32(510001), Bytes(510001, 1))), 1,
       "VELTRA.DAT record 1: blob of 510001 bytes is longer than 510000", TickReaching(EntryUnits(1000)),
       Retrace13},
      {"too few records", pictures, two, 1, "VELTRA.DAT record 2: missing, the file ends before it",
       TickReaching(2 * EntryUnits(1000)), Retrace13},
      {"length cut short", pictures, Concat(two, Bytes{1, 2}), 1,
       "VELTRA.DAT record 2: file ends inside its length", TickReaching(2 * EntryUnits(1000)), Retrace13},
      {"empty pack", pictures, Bytes{}, 1, "VELTRA.DAT record 0: missing, the file ends before it", 0, Retrace13},
      {"blob cut short, read at activation", fades,
       Concat(Pack({Picture640Blob(0)}), Concat(Le32(2000), Bytes(100, 3))), 1,
       "VELTRA.DAT record 1: file ends inside its blob (100 of 2000 bytes)", TickReaching(EntryUnits(1000)),
       Retrace12},
      {"unread blob ahead of the closing fade", pictureThenEnd, Pack({Picture320Blob(0)}), 0, "Tessaloc",
       TickReaching(EntryUnits(1000)) + static_cast<uint64_t>(64 * Retrace13), 2 * Retrace13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowRun run = RunTheShow(ShowSetup(&c.script, &c.pack));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.text, c.line + "\n");
    ASSERT_TRUE(run.timerInstalled);
    EXPECT_EQ(FromClose(run.words), ShutdownWords(c.line, c.status));
    // A failed read-ahead lets the picture on screen run its full time.
    if (c.stopUnits > 0) {
      ASSERT_FALSE(run.frames.empty());
      EXPECT_GE(run.LastFrameUnits() + 1, c.stopUnits);
      EXPECT_LE(run.LastFrameUnits(), c.stopUnits + c.retrace + 1);
    }
  }
}

// Esc is looked at between passes and not during one. A tap that begins and ends inside a long
// fade is therefore lost, while a key still down afterwards ends the show.
TEST(RunShowTest, EscEndsTheShowOnlyWhenStillHeldAtTheEndOfAPass) {
  // A picture, a fade to a 640x480 picture (a step of 64 retraces), a picture.
  const Bytes script = Script({{Timing(1000, 0), 0x00}, {Timing(2000, 0), 0x04}, {Timing(2000, 0), 0x00}});
  const Bytes pack = Pack({Picture320Blob(0), Picture640Blob(0), Picture320Blob(1)});
  // The fade takes 64 mode 13h retraces, about 913 ms, so it runs from roughly 1000 to 1913 ms.
  // The key events at 1300 and 1500 ms fall inside it.
  const uint64_t fadeStart = TickReaching(EntryUnits(1000));
  const uint64_t scriptEnd = TickReaching(EntryUnits(5000));
  // Truncates to 1193, which puts the bound for 3000 ms 540 units early, less than half a
  // millisecond.
  const uint64_t ms = 1193180 / 1000;
  struct Case {
    const char* name;
    std::vector<KeyAt> keys;
    // Counted in units from the installation of the show timer, like LastFrameUnits.
    uint64_t endFrom, endTo;  // where the last frame may lie
  };
  // Other keys around it do nothing.
  const std::vector<KeyAt> others{{500, 0x1E}, {550, 0x9E}, {2500, 0x39}, {2550, 0xB9}};
  auto with = [&](std::vector<KeyAt> keys) {
    // The other keys go at the end, so events are scheduled out of time order; their times decide
    // when they arrive.
    keys.insert(keys.end(), others.begin(), others.end());
    return keys;
  };
  const std::vector<Case> cases{
      {"pressed and released inside the fade", with({{1300, 0x01}, {1500, 0x81}}), scriptEnd,
       scriptEnd + static_cast<uint64_t>(Retrace13) + 1},
      {"held from inside the fade", with({{1300, 0x01}}), fadeStart + static_cast<uint64_t>(64 * Retrace13),
       fadeStart + static_cast<uint64_t>(65 * Retrace13 + Retrace12) + 1},
      {"held during a picture", with({{3000, 0x01}}), 3000 * ms, 3000 * ms + static_cast<uint64_t>(Retrace12) + 1},
      {"no Esc", others, scriptEnd, scriptEnd + static_cast<uint64_t>(Retrace13) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup = ShowSetup(&script, &pack);
    setup.keys = c.keys;
    ShowRun run = RunTheShow(setup);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text, "Tessaloc\n");
    ASSERT_TRUE(run.timerInstalled);
    ASSERT_FALSE(run.frames.empty());
    EXPECT_GE(run.LastFrameUnits(), c.endFrom);
    EXPECT_LE(run.LastFrameUnits(), c.endTo);
    // Nothing typed during the show is left for DOS; the BIOS clock stood still.
    EXPECT_EQ(run.biosKeysAfter, 0);
    EXPECT_EQ(run.biosTicksAfter, run.biosTicksBefore);
  }
}

// The timing of the next entry alone decides whether its blob is read early. Its mode is not
// considered, which is why even a closing fade causes a read.
TEST(RunShowTest, ReadAheadLooksOnlyAtTheNextTiming) {
  struct Case {
    const char* name;
    Bytes script;
    std::vector<KeyAt> keys;
    std::vector<std::pair<uint32_t, uint32_t>> reads;  // scriptPos, entryFrames
  };
  const Bytes pack = Pack({Picture320Blob(0), Picture320Blob(1)});
  // The position moves on by 5 per entry. {5, 19} is thus a read on the 19th display step of the
  // first entry, and {10, 0} one at the second entry's own activation. In the first case the Esc
  // pressed at 2000 ms ends the run.
  const std::vector<Case> cases{
      {"next entry never read ahead", Script({{Timing(1000, 0), 0x00}, {NoPreloadMark, 0x00}}), {{2000, 0x01}},
       {{0, 0}, {10, 0}}},
      {"closing fade next: one blob read that is never shown", Script({{Timing(1000, 0), 0x00}, {0, 0x84}}), {},
       {{0, 0}, {5, 19}}},
      {"end mark next: nothing read", Script({{Timing(1000, 0), 0x00}, {Timing(1000, 0), 0x00}}), {},
       {{0, 0}, {5, 19}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup setup = ShowSetup(&c.script, &pack);
    setup.keys = c.keys;
    ShowRun run = RunTheShow(setup);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text, "Tessaloc\n");
    std::vector<std::pair<uint32_t, uint32_t>> reads;
    for (const LengthRead& r : run.lengthReads) reads.emplace_back(r.scriptPos, r.entryFrames);
    // Compares the whole list, so an additional read fails as well as a missing or misplaced one.
    EXPECT_EQ(reads, c.reads);
  }
}

TEST(RunShowTest, BuiltInShowRunsItsTimelineAndReadsAheadDuringPictures) {
  const Bytes pack = Pack(BuiltInScriptBlobs());
  RunSetup setup = ShowSetup(nullptr, &pack);
  // The comparison of the two runs at the end relies on the frame CRCs.
  setup.withCrc = true;
  ShowRun run = RunTheShow(setup);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.text, "Tessaloc\n");
  ASSERT_TRUE(run.timerInstalled);
  // Blob 0 at start-up, 1-6 and 16 on the 19th display step of the picture
  // before them, the rest at their own activation.
  ASSERT_EQ(run.lengthReads.size(), 19u);
  for (uint32_t k = 0; k < 19; ++k) {
    SCOPED_TRACE("blob " + std::to_string(k));
    bool ahead = (k >= 1 && k <= 6) || k == 16;
    // The position already points past the entry on screen. Blob 3 is read ahead while entry 2
    // shows, at 15, whereas blob 7 is read at its own activation, at 40.
    uint32_t pos = k == 0 ? 0 : ahead ? 5 * k : 5 * (k + 1);
    EXPECT_EQ(run.lengthReads[k].scriptPos, pos);
    EXPECT_EQ(run.lengthReads[k].entryFrames, ahead ? 19u : 0u);
  }
  // Entry 18 ends on tick 8,688; the closing fade in mode 12h follows.
  const uint64_t end = 8688ull * ShowTickDivisor;
  // Ties the tick count to the script's total length in units, rounded up to the next whole tick.
  EXPECT_EQ(end, TickReaching(148089142));
  const double withFade = static_cast<double>(end) + 64 * Retrace12;
  // The closing fade adds 64 mode 12h retraces, about 1.07 seconds. Two periods of tolerance cover
  // where the tick falls within a retrace and the last frame.
  EXPECT_NEAR(static_cast<double>(run.LastFrameUnits()), withFade, 2 * Retrace12);
  EXPECT_EQ(run.frames.back().mode, 0x12);

  // The same run again gives the same frames.
  ShowRun again = RunTheShow(setup);
  // Equal counts are required before the second list may be indexed by the first one's positions.
  ASSERT_EQ(again.frames.size(), run.frames.size());
  for (size_t i = 0; i < run.frames.size(); ++i) {
    const KeptFrame& a = run.frames[i];
    const KeptFrame& b = again.frames[i];
    // Time, mode and picture content must all agree, so a run that shows the right pictures at
    // slightly different times also fails.
    ASSERT_TRUE(a.time == b.time && a.mode == b.mode && a.crc == b.crc) << "first difference at frame " << i;
  }
}

}  // namespace
