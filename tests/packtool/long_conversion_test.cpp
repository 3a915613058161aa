// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions of many frames: the sizes counted frame by frame that let a
// converter refuse early, and the progress line a terminal shows while it
// works (and nothing anywhere else).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "authoring/anim_writer.h"
#include "authoring/fli_writer.h"
#include "authoring/iff_writer.h"
#include "tool_fixture.h"

namespace packtool_test {
namespace {

using Frames = std::vector<Bytes>;

// Frames of values below `colours` that change in the ways a delta meets:
// not at all, a little, wholly, and back to the first frame after noise.
Frames Sequence(uint32_t colours) {
  uint32_t seed = 7;
  auto noise = [&] {
    Bytes f(64000);
    for (uint8_t& v : f) v = uint8_t(((seed = seed * 1103515245u + 12345u) >> 16) % colours);
    return f;
  };
  Bytes first(64000);
  for (size_t i = 0; i < first.size(); ++i) first[i] = uint8_t((i % 320 / 20 + i / 320 / 25) % colours);
  Bytes moved = first;
  for (size_t y = 40; y < 60; ++y)
    for (size_t x = 100; x < 130; ++x) moved[y * 320 + x] = uint8_t(colours - 1);
  return {first, first, moved, noise(), first, moved, noise(), noise(), first, first};
}

Frames FirstOf(const Frames& frames, size_t k) { return Frames(frames.begin(), frames.begin() + long(k)); }

TEST(BlobSizerTest, NeverCountsMoreThanTheWriterMakesOfAnyLongerRun) {
  const Frames anims = Sequence(16), flis = Sequence(256);
  std::array<uint8_t, 768> palette{};
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i % 64);
  auto animSize = [&](size_t k) {
    AnimSource source;
    source.rgb.assign(48, 0);
    source.frames = FirstOf(anims, k);
    return WriteAnim(source).size();
  };
  auto fliSize = [&](size_t k, bool ring) {
    FliSource source;
    source.palettes = {palette};
    source.ringFrame = ring;
    source.frames = FirstOf(flis, k);
    return WriteFli(source).size();
  };
  AnimSource format;
  format.rgb.assign(48, 0);
  AnimSizer anim(format);
  FliSizer fli(false), ringFli(true);
  for (size_t k = 1; k <= anims.size(); ++k) {
    SCOPED_TRACE("after frame " + std::to_string(k));
    ASSERT_TRUE(anim.Add(anims[k - 1]));
    ASSERT_TRUE(fli.Add(flis[k - 1], palette));
    ASSERT_TRUE(ringFli.Add(flis[k - 1], palette));
    // Without a ring frame each FLI frame is counted as it will be written.
    EXPECT_EQ(fli.AtLeast(), fliSize(k, false));
    if (k == 1) {
      EXPECT_EQ(anim.AtLeast(), animSize(1));
    }
    for (size_t m = k; m <= anims.size(); ++m) {
      EXPECT_LE(anim.AtLeast(), animSize(m)) << m << " frames";
      EXPECT_LE(ringFli.AtLeast(), fliSize(m, true)) << m << " frames";
    }
  }
}

// Under a budget the encoders keep the longest start that fits, and make
// it to the byte as the writers make those frames, whichever frame the
// budget falls in (the closing deltas and the ring frame included).
TEST(BlobEncoderTest, ABudgetKeepsTheLongestStartThatFitsAsTheWriterMakesIt) {
  const Frames anims = Sequence(16), flis = Sequence(256);
  std::array<uint8_t, 768> palette{};
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i % 64);
  auto anim = [&](size_t k) {
    AnimSource source;
    source.rgb.assign(48, 0);
    source.frames = FirstOf(anims, k);
    return WriteAnim(source);
  };
  auto fli = [&](size_t k, bool ring) {
    FliSource source;
    source.palettes = {palette};
    source.ringFrame = ring;
    source.speed = 3;
    source.frames = FirstOf(flis, k);
    return WriteFli(source);
  };
  struct Kind {
    const char* name;
    std::function<Bytes(size_t)> write;
    std::function<Bytes(size_t budget, size_t& fits)> encode;
  };
  const Kind kinds[] = {
      {"anim", anim,
       [&](size_t budget, size_t& fits) {
         AnimSource format;
         format.rgb.assign(48, 0);
         AnimEncoder e(format, budget);
         for (const Bytes& f : anims)
           if (!e.Add(f)) break;
         fits = e.FramesThatFit();
         return e.Finish();
       }},
      {"fli", [&](size_t k) { return fli(k, false); },
       [&](size_t budget, size_t& fits) {
         FliEncoder e(3, false, false, budget);
         for (const Bytes& f : flis)
           if (!e.Add(f, palette)) break;
         fits = e.FramesThatFit();
         return e.Finish();
       }},
      {"fli with a ring frame", [&](size_t k) { return fli(k, true); },
       [&](size_t budget, size_t& fits) {
         FliEncoder e(3, true, false, budget);
         for (const Bytes& f : flis)
           if (!e.Add(f, palette)) break;
         fits = e.FramesThatFit();
         return e.Finish();
       }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::vector<size_t> sizes;
    for (size_t k = 1; k <= anims.size(); ++k) sizes.push_back(kind.write(k).size());
    // Budgets at, just under and between the sizes of each start, and
    // under the first frame.
    std::vector<size_t> budgets = {sizes[0] - 1};
    for (size_t size : sizes) budgets.insert(budgets.end(), {size - 1, size, size + 1});
    for (size_t budget : budgets) {
      SCOPED_TRACE("budget " + std::to_string(budget));
      size_t want = 0;
      for (size_t k = 1; k <= sizes.size(); ++k)
        if (sizes[k - 1] <= budget) want = k;
      size_t fits = 0;
      Bytes made = kind.encode(budget, fits);
      EXPECT_EQ(fits, want);
      EXPECT_EQ(made, want == 0 ? Bytes() : kind.write(want));
    }
  }
}

// An FLC: the later variant's magic and speed in milliseconds, colours in
// eight bits; the frames as in an FLI.
TEST(BlobEncoderTest, AnFlcDiffersFromItsFliInHeaderAndColoursAlone) {
  FliSource source;
  source.frames = FirstOf(Sequence(256), 3);
  std::array<uint8_t, 768> palette{};
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i % 64);
  source.palettes = {palette};
  source.speed = 5;
  const Bytes fli = WriteFli(source);
  source.flc = true;
  const Bytes flc = WriteFli(source);
  ASSERT_EQ(flc.size(), fli.size());
  EXPECT_EQ(flc[4] | flc[5] << 8, 0xAF12);
  EXPECT_EQ(flc[16] | flc[17] << 8 | flc[18] << 16 | flc[19] << 24, 71) << "5 ticks of 70 Hz in milliseconds";
  // The first frame's colour chunk: type 4, entry 1 widened from six bits.
  const size_t chunk = 128 + 16;
  EXPECT_EQ(flc[chunk + 4], 4);
  EXPECT_EQ(fli[chunk + 4], 11);
  EXPECT_EQ(flc[chunk + 10 + 3], uint8_t(palette[3] << 2 | palette[3] >> 4));
  EXPECT_TRUE(std::equal(fli.begin() + 128 + 16 + 6 + 4 + 768, fli.end(), flc.begin() + 128 + 16 + 6 + 4 + 768));
}

TEST(BlobSizerTest, AFrameOfAnotherSizeIsNotCounted) {
  AnimSource format;
  format.rgb.assign(48, 0);
  AnimSizer anim(format);
  FliSizer fli(false);
  const Bytes short_(63999), fine(64000);
  ASSERT_TRUE(anim.Add(fine));
  ASSERT_TRUE(fli.Add(fine, {}));
  const size_t animBefore = anim.AtLeast(), fliBefore = fli.AtLeast();
  EXPECT_FALSE(anim.Add(short_));
  EXPECT_FALSE(fli.Add(short_, {}));
  EXPECT_FALSE(anim.Add(Bytes(64001)));
  EXPECT_EQ(anim.AtLeast(), animBefore);
  EXPECT_EQ(fli.AtLeast(), fliBefore);
}

// Row-interleaved planes: plane p of pixel x is bit 7 - x % 8 of byte x / 8,
// bits above the planes dropped.
TEST(BlobSizerTest, BitPlanesKeepScreenOrder) {
  Bytes pixels(32);
  for (size_t x = 0; x < 16; ++x) {
    pixels[x] = uint8_t(x);
    pixels[16 + x] = uint8_t(0xF0 | (15 - x));
  }
  const Bytes want = {0x55, 0x55, 0x33, 0x33, 0x0F, 0x0F, 0x00, 0xFF,   // row 0, planes 0 to 3
                      0xAA, 0xAA, 0xCC, 0xCC, 0xF0, 0xF0, 0xFF, 0x00};  // row 1
  EXPECT_EQ(ChunkyToPlanar(pixels.data(), 16, 2, 4), want);
}

struct TerminalRun {
  int status = -1;
  std::string terminal;  // all the terminal was sent: standard error
  std::string out;
};

// tessaloc-pack with its standard error on a terminal of its own and its
// standard output in a file.
TerminalRun RunOnTerminal(const fs::path& logDir, const std::vector<std::string>& args) {
  std::vector<std::string> words = {Tool().string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string outPath = (logDir / "terminal.out").string();
  TerminalRun run;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "no terminal: " << std::strerror(errno);
    return run;
  }
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) _exit(126);
    dup2(out, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0)
      run.terminal.append(buffer, size_t(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;  // EIO once the tool has gone
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadText(outPath);
  fs::remove(outPath);
  return run;
}

// What the terminal shows at the end: a carriage return goes back to the
// start of the line, later characters overwrite, spaces at a line's end are
// not seen. The line the cursor is on counts only when something shows on it.
std::string Screen(const std::string& sent) {
  std::string shown, line;
  size_t column = 0;
  auto trimmed = [](std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  };
  for (char c : sent) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      shown += trimmed(line) + "\n";
      line.clear();
      column = 0;
    } else {
      if (column < line.size())
        line[column] = c;
      else
        line += c;
      ++column;
    }
  }
  return shown + trimmed(line);
}

TEST_F(PackToolTest, ProgressShowsOnATerminalOnlyAndLeavesTheMessagesAsTheyAre) {
  // Frames larger than the screen, so each is scaled (and says so, between
  // progress lines) and takes a while.
  Rgb big{1280, 800, Bytes(size_t{1280} * 800 * 3)};
  for (size_t i = 0; i < big.rgb.size(); ++i) big.rgb[i] = uint8_t(i % 3 == 0 ? (i / 3) % 1280 / 5 : 90);
  const fs::path frame = work_.Path() / "big.png";
  WritePng(frame, big);
  const std::string out = (work_.Path() / "out.fli").string();
  auto args = [&](size_t frames) {
    std::vector<std::string> a = {"fli", "--overwrite", "--speed", "3"};
    a.insert(a.end(), frames, frame.string());
    a.push_back(out);
    return a;
  };
  // Enough frames for a few seconds on this machine: the palette pass alone
  // then outlasts the second before the line shows, and the encoding pass
  // starts with it showing.
  size_t frames = 50;
  ToolRun plain;
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    plain = RunTool(work_.Path(), args(frames));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(plain.status, 0) << plain.err;
    if (seconds >= 3 || frames == 2000) break;
    frames = std::min<size_t>(2000, size_t(double(frames) * 3.5 / std::max(seconds, 0.05)) + 1);
  }
  SCOPED_TRACE(std::to_string(frames) + " frames");
  EXPECT_EQ(plain.err.find('\r'), std::string::npos) << "progress without a terminal";
  EXPECT_EQ(plain.err.find(" frames"), std::string::npos) << plain.err.substr(0, 400);
  ASSERT_NE(plain.err.find("1280x800, scaled to 320x"), std::string::npos) << plain.err.substr(0, 400);

  TerminalRun terminal = RunOnTerminal(work_.Path(), args(frames));
  EXPECT_EQ(terminal.status, 0);
  EXPECT_EQ(terminal.out, plain.out);
  const std::string count = "/" + Thousands(frames) + " frames";
  EXPECT_NE(terminal.terminal.find("\rtessaloc-pack: fli: palette "), std::string::npos);
  EXPECT_NE(terminal.terminal.find(count), std::string::npos);
  EXPECT_NE(terminal.terminal.find("\rtessaloc-pack: fli: encoding "), std::string::npos);
  // Every message whole on its own line, the progress line gone at the end.
  EXPECT_EQ(Screen(terminal.terminal), plain.err);
}

}  // namespace
}  // namespace packtool_test
