// SPDX-License-Identifier: GPL-3.0-or-later
// The converters on the files people have: photos, GIFs, clips and FLCs
// through ffmpeg, their frames taken at the times the entry shows them,
// fitted to the blob buffer at the same speed, in bounded memory.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/fli_writer.h"
#include "host/common/video_writer.h"
#include "tool_fixture.h"

namespace packtool_test {
namespace {

constexpr uint32_t Width = 320, Height = 200;
constexpr size_t FrameBytes = size_t{Width} * Height * 3;
constexpr size_t BlobBuffer = 510000;

// A counter as a picture: frame n has a white bar, 4 pixels wide, at x = 4n
// on black, so a decoded frame tells which clip frame it is.
int CounterOf(const uint8_t* rgb) {
  const uint8_t* row = rgb + size_t{Height / 2} * Width * 3;
  for (uint32_t x = 0; x < Width; ++x)
    if (row[x * 3] > 128 && row[x * 3 + 1] > 128) return static_cast<int>(x / 4);
  return -1;
}

std::vector<uint8_t> CounterFrame(int n) {
  std::vector<uint8_t> indices(size_t{Width} * Height, 0);
  for (uint32_t y = 0; y < Height; ++y)
    for (uint32_t x = static_cast<uint32_t>(n) * 4; x < static_cast<uint32_t>(n) * 4 + 4 && x < Width; ++x)
      indices[y * Width + x] = 1;
  return indices;
}

class ClipConvertTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!host::FfmpegAvailable()) return;
    dir_ = new machine_fixture::TempDir;
    const std::string counter = "nullsrc=s=320x200:r=%R:d=%D,geq=lum='if(eq(floor(X/4),N),255,0)':cb=128:cr=128";
    auto source = [&](const char* rate, const char* seconds) {
      std::string s = counter;
      s.replace(s.find("%R"), 2, rate);
      s.replace(s.find("%D"), 2, seconds);
      return s;
    };
    made_ = Ffmpeg("-f lavfi -i testsrc=s=640x480 -frames:v 1 " + Quote(In("photo.jpg"))) &&
            Ffmpeg("-f lavfi -i " + Quote(source("10", "2")) + " " + Quote(In("walk.gif"))) &&
            Ffmpeg("-f lavfi -i " + Quote(source("25", "3")) +
                   " -c:v libx264 -qp 0 -pix_fmt yuv444p " + Quote(In("clip.mp4"))) &&
            // The counter over noise: far more than a blob holds.
            Ffmpeg("-f lavfi -i " +
                   Quote("nullsrc=s=320x200:r=25:d=4,geq=lum='if(eq(floor(X/4),N),255,random(1)*120)':cb=128:cr=128") +
                   " -c:v libx264 -qp 0 -pix_fmt yuv444p " + Quote(In("noisy.mp4")));
    // An FLC as a paint program saves it, from the project's own writer.
    FliSource flc;
    flc.flc = true;
    flc.speed = 5;  // 14 frames a second
    std::array<uint8_t, 768> palette{};
    palette[3] = palette[4] = palette[5] = 63;
    flc.palettes.push_back(palette);
    for (int n = 0; n < 28; ++n) flc.frames.push_back(CounterFrame(n));
    WriteFile(In("walk.flc"), WriteFli(flc));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!host::FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not on PATH: the converters' other inputs are not tried";
    ASSERT_TRUE(made_) << "ffmpeg could not make the test inputs";
  }

  static std::string In(const std::string& name) { return (dir_->Path() / name).string(); }
  std::string Out(const std::string& name) const { return (work_.Path() / name).string(); }

  static bool Ffmpeg(const std::string& args) {
    return RunShell("ffmpeg -nostdin -v error -y " + args + " >/dev/null 2>&1") == 0;
  }

  // The frames ffmpeg decodes from a blob, in RGB.
  std::vector<Bytes> Decode(const std::string& path) const {
    const std::string raw = Out("decoded.rgb");
    // One picture a frame, not repeated for its delay.
    if (!Ffmpeg("-i " + Quote(path) + " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 " + Quote(raw))) return {};
    Bytes all = ReadFile(raw);
    std::vector<Bytes> frames;
    for (size_t at = 0; at + FrameBytes <= all.size(); at += FrameBytes)
      frames.emplace_back(all.begin() + long(at), all.begin() + long(at + FrameBytes));
    return frames;
  }

  // The clip frame each of the blob's first frames shows (an ANIM's closing
  // deltas, back to its first frames, left out).
  std::vector<int> Counters(const std::string& path, size_t frames) const {
    std::vector<int> counters;
    for (const Bytes& f : Decode(path)) counters.push_back(CounterOf(f.data()));
    if (counters.size() > frames) counters.resize(frames);
    return counters;
  }

  // The frame count a line such as "o.fli: 52 frames of 320x200" gives.
  static size_t FramesSaid(const std::string& out, const std::string& name) {
    size_t at = out.find(name + ": ");
    return at == std::string::npos ? 0 : std::strtoul(out.c_str() + at + name.size() + 2, nullptr, 10);
  }

  inline static machine_fixture::TempDir* dir_ = nullptr;
  inline static bool made_ = false;
  machine_fixture::TempDir work_;
};

// Every kind of input through every converter, for an entry of its kind.
TEST_F(ClipConvertTest, EachInputMakesEachKindForItsEntry) {
  struct Converter {
    std::vector<std::string> command;
    const char* out;
    const char* magic;  // at byte 8 of an IFF, or the FLI's at byte 4
  };
  const Converter converters[] = {
      {{"picture", "--entry", "0"}, "out.iff", "PBM "},
      {{"picture", "--hires", "--entry", "16"}, "hires.iff", "ILBM"},
      {{"anim", "--entry", "7"}, "out.anim", "ANIM"},
      {{"fli", "--entry", "11"}, "out.fli", "\x11\xAF"},
  };
  struct Input {
    const char* file;
    bool moving;
  };
  const Input inputs[] = {{"photo.jpg", false}, {"walk.gif", true}, {"clip.mp4", true}, {"walk.flc", true}};
  for (const Input& in : inputs)
    for (const Converter& c : converters) {
      SCOPED_TRACE(std::string(in.file) + " through " + c.command[0] + " " + c.command.back());
      std::vector<std::string> args = c.command;
      args.insert(args.end(), {In(in.file), Out(c.out)});
      ToolRun run = RunTool(work_.Path(), args);
      ASSERT_EQ(run.status, 0) << run.err;
      Bytes blob = ReadFile(Out(c.out));
      ASSERT_GT(blob.size(), 12u);
      ASSERT_LE(blob.size(), BlobBuffer);
      const bool iff = c.magic[0] != '\x11';
      EXPECT_EQ(std::string(blob.begin() + (iff ? 8 : 4), blob.begin() + (iff ? 12 : 6)), c.magic);
      EXPECT_NE(run.out.find("for entry " + c.command.back()), std::string::npos) << run.out;
      const bool picture = c.command[0] == "picture";
      if (picture) {
        EXPECT_EQ(run.err.find("a moving picture") != std::string::npos, in.moving) << run.err;
      } else {
        EXPECT_EQ(run.out.find("shown still") != std::string::npos, !in.moving) << run.out;
        EXPECT_EQ(FramesSaid(run.out, Out(c.out)) > 1, in.moving) << run.out;
      }
      fs::remove(Out(c.out));
    }
}

// Motion keeps its speed: the blob's frame i, shown at the entry's rate,
// is the clip's frame at time i / rate.
TEST_F(ClipConvertTest, FramesAreTakenAtTheTimesTheEntryShowsThem) {
  struct Case {
    const char* file;
    double clipRate, clipSeconds;
    std::vector<std::string> command;
    double rate;      // the blob's frames a second
    size_t steps;     // the entry's frames for its length
  };
  const Case cases[] = {
      {"walk.gif", 10, 2, {"anim", "--entry", "7"}, 17, 63},
      {"clip.mp4", 25, 3, {"anim", "--entry", "7"}, 17, 63},
      {"clip.mp4", 25, 3, {"anim", "--entry", "12"}, 35, 266},
      {"clip.mp4", 25, 3, {"fli", "--entry", "11", "--speed", "2"}, 35, 266},
      {"walk.flc", 14, 2, {"fli", "--entry", "13"}, 14, 104},
      {"walk.flc", 14, 2, {"anim", "--entry", "7"}, 17, 63},
  };
  for (const Case& c : cases) {
    const bool anim = c.command[0] == "anim";
    const std::string out = Out(anim ? "out.anim" : "out.fli");
    SCOPED_TRACE(std::string(c.file) + " through " + c.command[0] + " " + c.command[2]);
    std::vector<std::string> args = c.command;
    args.insert(args.end(), {In(c.file), out});
    ToolRun run = RunTool(work_.Path(), args);
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t frames = FramesSaid(run.out, out);
    const double want = std::min<double>(static_cast<double>(c.steps), c.clipSeconds * c.rate);
    EXPECT_NEAR(static_cast<double>(frames), want, 1.0) << run.out;
    EXPECT_NE(run.out.find(c.clipSeconds * c.rate < static_cast<double>(c.steps) ? "looping after" : "for entry"),
              std::string::npos)
        << run.out;
    std::vector<int> counters = Counters(out, frames);
    ASSERT_EQ(counters.size(), frames);
    for (size_t i = 0; i < counters.size(); ++i)
      EXPECT_NEAR(counters[i], static_cast<double>(i) * c.clipRate / c.rate, 1.01) << "frame " << i;
    fs::remove(out);
  }
}

// --start and --length pick the part of a clip taken.
TEST_F(ClipConvertTest, StartAndLengthPickAPart) {
  ToolRun run = RunTool(work_.Path(), {"fli", "--entry", "11", "--speed", "2", "--start", "1", "--length", "0.5",
                                       In("clip.mp4"), Out("out.fli")});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<int> counters = Counters(Out("out.fli"), 100);
  ASSERT_NEAR(static_cast<double>(counters.size()), 17.5, 1.0);
  for (size_t i = 0; i < counters.size(); ++i)
    EXPECT_NEAR(counters[i], 25 + static_cast<double>(i) * 25 / 35, 1.01) << "frame " << i;
}

// A clip too large for the blob buffer: without --fit refused, with it cut
// to a start that fits, at the same speed, with what was given up said.
TEST_F(ClipConvertTest, FitCutsAClipToTheBufferKeepingItsSpeed) {
  struct Case {
    std::vector<std::string> command;
    const char* out;
    double rate;
    const char* gaveUp;
  };
  const Case cases[] = {
      {{"anim", "--entry", "14", "--dither"}, "out.anim", 35, "without dithering"},
      {{"fli", "--entry", "13", "--speed", "2"}, "out.fli", 35, "its first "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    std::vector<std::string> args = c.command;
    args.insert(args.end(), {In("noisy.mp4"), Out(c.out)});
    ToolRun refused = RunTool(work_.Path(), args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("frames would fit"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(Out(c.out)));

    args.insert(args.begin() + 1, "--fit");
    ToolRun fitted = RunTool(work_.Path(), args);
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    const size_t size = ReadFile(Out(c.out)).size();
    EXPECT_LE(size, BlobBuffer);
    EXPECT_GT(size, BlobBuffer * 8 / 10) << "cut further than it needed";
    EXPECT_NE(fitted.out.find("to fit 510,000 bytes:"), std::string::npos) << fitted.out;
    EXPECT_NE(fitted.out.find(c.gaveUp), std::string::npos) << fitted.out;
    EXPECT_NE(fitted.out.find("looping after"), std::string::npos) << fitted.out;
    const size_t frames = FramesSaid(fitted.out, Out(c.out));
    ASSERT_GT(frames, 1u);
    EXPECT_LT(frames, static_cast<size_t>(4 * c.rate));
    std::vector<int> counters = Counters(Out(c.out), frames);
    ASSERT_EQ(counters.size(), frames);
    for (size_t i = 0; i < counters.size(); ++i)
      EXPECT_NEAR(counters[i], static_cast<double>(i) * 25 / c.rate, 1.01) << "frame " << i;
    fs::remove(Out(c.out));
  }
}

// What ffmpeg cannot or must not read is one line naming the file, with
// nothing written, in bounded memory (ffprobe's own included).
TEST_F(ClipConvertTest, HostileAndHugeInputsAreRefused) {
  Bytes junk(100000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  WriteFile(Out("junk.mp4"), junk);
  const std::string wide = "YUV4MPEG2 W9000 H16 F25:1 C420jpeg\nFRAME\n";
  Bytes y4m(wide.begin(), wide.end());
  y4m.resize(y4m.size() + 9000 * 16 * 3 / 2, 16);
  WriteFile(Out("wide.y4m"), y4m);
  const std::string giant = "YUV4MPEG2 W60000 H60000 F25:1 C420jpeg\nFRAME\nabc";
  WriteFile(Out("giant.y4m"), Bytes(giant.begin(), giant.end()));
  WritePng(Out("frame.png"), Rgb{Width, Height, Bytes(FrameBytes, 0)});
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"anim", "--entry", "7", Out("junk.mp4"), Out("out.anim")},
       Out("junk.mp4") + ": not a picture or clip ffmpeg reads"},
      {{"fli", "--entry", "11", Out("wide.y4m"), Out("out.fli")},
       Out("wide.y4m") + ": 9000x16, larger than the 8192x8192 tessaloc-pack reads"},
      {{"picture", Out("giant.y4m"), Out("out.iff")}, Out("giant.y4m") + ": not a picture or clip ffmpeg reads"},
      {{"anim", "--entry", "7", In("clip.mp4"), Out("frame.png"), Out("out.anim")},
       In("clip.mp4") + ": not a PNG: a picture or clip of another kind goes alone"},
      {{"anim", "--entry", "7", "--start", "60", In("clip.mp4"), Out("out.anim")},
       In("clip.mp4") + ": ffmpeg found no frames in it from 60.0 s on"},
      {{"anim", "--entry", "3", In("clip.mp4"), Out("out.anim")}, "entry 3: picture 320x200, 7676 ms: made by picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ChildRun run = RunChild(work_.Path(), c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.err.find("tessaloc-pack: " + c.message), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_LT(run.peakKb, 200 * 1024);
    EXPECT_FALSE(fs::exists(Out("out.anim")) || fs::exists(Out("out.fli")) || fs::exists(Out("out.iff")));
  }
}

// The input goes to ffmpeg as a local file whatever its name says, and
// without ffmpeg the user is told what to install.
TEST_F(ClipConvertTest, NamesAreLocalFilesAndAMissingFfmpegIsNamed) {
  fs::copy_file(In("photo.jpg"), work_.Path() / "http:photo.jpg");
  const std::string tool = Quote(Tool().string());
  const std::string in = "cd " + Quote(work_.Path().string()) + " && ";
  EXPECT_EQ(RunShell(in + tool + " picture http:photo.jpg out.iff >/dev/null 2>&1"), 0);
  EXPECT_TRUE(fs::exists(work_.Path() / "out.iff"));
  // Nor is a % read as a pattern of numbered pictures.
  fs::copy_file(In("photo.jpg"), work_.Path() / "photo%d.jpg");
  fs::copy_file(In("clip.mp4"), work_.Path() / "clip%03d.mp4");
  EXPECT_EQ(RunShell(in + tool + " picture photo%d.jpg out%.iff >/dev/null 2>&1"), 0);
  EXPECT_EQ(RunShell(in + tool + " anim --entry 7 clip%03d.mp4 out%.anim >/dev/null 2>&1"), 0);
  EXPECT_TRUE(fs::exists(work_.Path() / "out%.iff") && fs::exists(work_.Path() / "out%.anim"));

  const fs::path err = work_.Path() / "err.txt";
  fs::copy_file(In("photo.jpg"), work_.Path() / "photo2.jpg");
  EXPECT_EQ(RunShell(in + "PATH=/nonexistent " + tool + " picture photo2.jpg out2.iff 2>" + Quote(err.string())), 1);
  EXPECT_EQ(ReadText(err), "tessaloc-pack: ffmpeg is needed to read photo2.jpg: apt install ffmpeg\n");
  EXPECT_FALSE(fs::exists(work_.Path() / "out2.iff"));
}

// 2,000 frames, each unlike the one before, stream through both passes:
// the converter holds a few frames, never all of them.
TEST(ConvertMemory, TwoThousandFramesPeakUnderThirtyMegabytes) {
  // The sanitizers' shadow memory and quarantine are counted in the peak.
  if (Sanitized) GTEST_SKIP() << "peak memory is not the program's own under the sanitizers";
  machine_fixture::TempDir work, logs;
  std::vector<std::string> frames;
  for (int n = 0; n < 2000; ++n) {
    Rgb frame{Width, Height, Bytes(FrameBytes, 0)};
    // A dot that walks the screen, over a still backdrop.
    for (uint32_t y = 0; y < Height; ++y)
      for (uint32_t x = 0; x < Width; ++x) frame.rgb[(y * Width + x) * 3 + 2] = static_cast<uint8_t>(y);
    const uint32_t at = (static_cast<uint32_t>(n) * 37) % (Width * Height);
    for (int c = 0; c < 3; ++c) frame.rgb[at * 3 + c] = 255;
    frames.push_back((work.Path() / ("f" + std::to_string(n) + ".png")).string());
    WritePng(frames.back(), frame);
  }
  for (const char* command : {"anim", "fli"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, std::string(command) == "anim" ? "--fps" : "--speed", "5"};
    args.insert(args.end(), frames.begin(), frames.end());
    args.push_back((work.Path() / "out.blob").string());
    ChildRun run = RunChild(logs.Path(), args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2,000 frames"), std::string::npos) << run.out;
    EXPECT_LT(run.peakKb, 30 * 1024);
    fs::remove(work.Path() / "out.blob");
  }
}

}  // namespace
}  // namespace packtool_test
