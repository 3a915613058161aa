// SPDX-License-Identifier: GPL-3.0-or-later
// PNG pictures converted by tessaloc-pack play in the show: every picture and
// every animation frame reaches the screen as the PNG gave it, at the screen's
// size and with its colour count; ffmpeg reads the same pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"
#include "show/show.h"
#include "show/show_state.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"
#include "tool_fixture.h"

namespace packtool_test {
namespace {

// Stands for a whole picture in a set, so that each frame shown need not be kept. The multiply
// after each xor makes the result depend on the order of the bytes. Width and height do not enter
// it.
uint64_t Hash(const uint8_t* rgb, size_t bytes) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < bytes; ++i) h = (h ^ rgb[i]) * 1099511628211ull;
  return h;
}
uint64_t Hash(const Rgb& picture) { return Hash(picture.rgb.data(), picture.rgb.size()); }

size_t Colours(const uint8_t* rgb, size_t bytes) {
  std::set<uint32_t> seen;
  // Packs a pixel into one 24-bit number; the byte count has to be a multiple of 3.
  for (size_t i = 0; i < bytes; i += 3) seen.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
  return seen.size();
}

// A picture of `colours` distinct colours the DAC shows exactly; seed moves the pattern.
// "a3.png" and the like, built without operator+ (GCC 12 warns falsely there).
std::string FrameName(char prefix, size_t index) {
  std::string name(1, prefix);
  name += std::to_string(index);
  name += ".png";
  return name;
}

Rgb Pattern(uint32_t width, uint32_t height, uint32_t colours, uint32_t seed) {
  Rgb p{width, height, Bytes(size_t{width} * height * 3)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Blocks of 8 by 5 pixels share a colour. seed counts twice, through x and on its own, so
      // each step moves the index by 2: the ANIM frames with seeds 0 to 3 are shifted by 0, 2, 4
      // and 6 of 16 colours and so differ from each other.
      uint32_t c = ((x + seed * 8) / 8 + (y / 5) * 7 + seed) % colours;
      uint8_t* px = &p.rgb[(size_t{y} * width + x) * 3];
      // The three values must stay within six bits. Index 130 gives 130 % 64 = 2, 2 * 20 + 3 = 43
      // and 63 - 2 = 61. Green reaches 63 at index 255, so 256 colours are the limit.
      px[0] = Dac(uint8_t(c % 64));
      px[1] = Dac(uint8_t((c / 64) * 20 + 3));
      px[2] = Dac(uint8_t(63 - c % 64));
    }
  return p;
}

// What the screen showed during each entry of a run.
class EntryHost : public machine::Host {
 public:
  struct Seen {
    std::set<uint64_t> hashes;
    std::set<uint8_t> modes;
    Bytes last;
    uint16_t width = 0, height = 0;
    uint8_t lastMode = 0;
  };
  void Frame(const machine::VgaFrame& frame) override {
    // An entry takes five positions, and the position is already past it while it plays: 5 to 9
    // belongs to entry 0, and 0 to 4, before the first entry, gives -1 and is ignored.
    int entry = int(showState.scriptPos / 5) - 1;
    if (entry < 0) return;
    Seen& s = seen[entry];
    size_t bytes = size_t{frame.width} * frame.height * 3;
    s.hashes.insert(Hash(frame.rgb, bytes));
    s.modes.insert(frame.mode);
    // Overwritten by each frame, so it ends as the entry's final picture, after any fade.
    s.last.assign(frame.rgb, frame.rgb + bytes);
    s.lastMode = frame.mode;
    s.width = frame.width;
    s.height = frame.height;
  }
  void Teletype(char) override {}
  std::map<int, Seen> seen;
};

// Plays blobs with script on the emulated PC.
void PlayShow(const machine_fixture::TempDir& dir, const std::vector<Bytes>& blobs,
              const std::vector<pack_fixture::ScriptLine>& script, EntryHost& host) {
  dir.Write("VELTRA.DAT", pack_fixture::Pack(blobs));
  pack_fixture::PowerOn(pack_fixture::ConfigIn(dir.Path()), &host);
  pack_fixture::InstallScript(pack_fixture::Script(script));
  int status = machine::Run(RunShow);
  // host belongs to the caller and may be gone soon after this returns, so the machine must let go
  // of it.
  machine::SetHost(nullptr);
  EXPECT_EQ(status, 0);
}

using pack_fixture::Timing;
// Set in the mode of the line that ends a script.
constexpr uint8_t Stop = 0x80;

// The sources and their conversions, made once.
class ConvertTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new machine_fixture::TempDir;
    const fs::path& d = dir_->Path();
    picture_ = Pattern(320, 200, 256, 0);
    hires_ = Pattern(640, 480, 4, 1);
    for (uint32_t f = 0; f < 4; ++f) animFrames_.push_back(Pattern(320, 200, 16, f));
    for (uint32_t f = 0; f < 5; ++f) fliFrames_.push_back(Pattern(320, 200, 200, f * 3));
    WritePng(d / "picture.png", picture_);
    WritePng(d / "hires.png", hires_);
    // The value apart from its option, and joined to it: both read alike.
    std::vector<std::string> anim = {"anim", "--fps", "17"}, fli = {"fli", "--speed=3"};
    for (size_t f = 0; f < animFrames_.size(); ++f) {
      const std::filesystem::path png = d / FrameName('a', f);
      WritePng(png, animFrames_[f]);
      anim.push_back(png.string());
    }
    for (size_t f = 0; f < fliFrames_.size(); ++f) {
      const std::filesystem::path png = d / FrameName('f', f);
      WritePng(png, fliFrames_[f]);
      fli.push_back(png.string());
    }
    anim.push_back((d / "out.anim").string());
    fli.push_back((d / "out.fli").string());
    runs_ = {RunTool(d, {"picture", (d / "picture.png").string(), (d / "picture.iff").string()}),
             RunTool(d, {"picture", "--hires", (d / "hires.png").string(), (d / "hires.iff").string()}),
             RunTool(d, anim), RunTool(d, fli)};
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(fs::exists(Tool())) << Tool() << " is not built";
    for (const ToolRun& r : runs_) ASSERT_EQ(r.status, 0) << r.err;
  }
  static fs::path Out(const char* name) { return dir_->Path() / name; }

  static machine_fixture::TempDir* dir_;
  static std::vector<ToolRun> runs_;
  static Rgb picture_, hires_;
  static std::vector<Rgb> animFrames_, fliFrames_;
};
machine_fixture::TempDir* ConvertTest::dir_ = nullptr;
std::vector<ToolRun> ConvertTest::runs_;
Rgb ConvertTest::picture_, ConvertTest::hires_;
std::vector<Rgb> ConvertTest::animFrames_, ConvertTest::fliFrames_;

TEST_F(ConvertTest, ConversionsPlayInTheShowAsTheirPngs) {
  // The show reads the pack in sequence, so the blobs stand in the order of the script lines
  // below, the 640x480 picture going to the first ModeFade line. The line's number is also the
  // index into host.seen.
  std::vector<Bytes> blobs = {ReadFile(Out("picture.iff")), ReadFile(Out("out.anim")), ReadFile(Out("out.fli")),
                              ReadFile(Out("hires.iff"))};
  machine_fixture::TempDir show;
  EntryHost host;
  PlayShow(show, blobs,
           {{Timing(1000, 0), ModePicture},
            {Timing(1500, 17), ModeAnim},
            {Timing(1500, 0), ModeFli},
            {Timing(4000, 0), ModeFade},
            {Timing(0, 0), ModeFade | Stop}},
           host);

  const EntryHost::Seen& picture = host.seen[0];
  EXPECT_EQ(picture.modes, std::set<uint8_t>{0x13});
  EXPECT_EQ(FirstDifference(picture.last.data(), picture.width, picture.height, picture_), "")
      << "320x200 picture after its fade-in";
  EXPECT_EQ(Colours(picture.last.data(), picture.last.size()), 256u);

  const EntryHost::Seen& anim = host.seen[1];
  EXPECT_EQ(anim.modes, std::set<uint8_t>{0x0D});
  // A matching hash means the frame was on the screen pixel for pixel at some time; the order of
  // the frames is not checked.
  for (size_t f = 0; f < animFrames_.size(); ++f)
    EXPECT_EQ(anim.hashes.count(Hash(animFrames_[f])), 1u) << "ANIM frame " << f << " never on the screen";

  const EntryHost::Seen& fli = host.seen[2];
  EXPECT_EQ(fli.modes, std::set<uint8_t>{0x13});
  for (size_t f = 0; f < fliFrames_.size(); ++f)
    EXPECT_EQ(fli.hashes.count(Hash(fliFrames_[f])), 1u) << "FLI frame " << f << " never on the screen";

  const EntryHost::Seen& hires = host.seen[3];
  // Checks lastMode instead of the set of modes, so frames shown before the switch to 640x480 do
  // not matter.
  EXPECT_EQ(hires.lastMode, 0x12);
  EXPECT_EQ(FirstDifference(hires.last.data(), hires.width, hires.height, hires_), "")
      << "640x480 picture after its fade-in";
  EXPECT_EQ(Colours(hires.last.data(), hires.last.size()), 4u);
}

TEST_F(ConvertTest, FfmpegReadsTheConversionsAsTheirPngs) {
  if (!host::FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not on PATH";
  struct Case {
    const char* file;
    std::vector<Rgb> frames;
  };
  const Case cases[] = {{"picture.iff", {picture_}}, {"hires.iff", {hires_}}, {"out.anim", animFrames_},
                        {"out.fli", fliFrames_}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::path raw = dir_->Path() / (std::string(c.file) + ".rgb"), log = dir_->Path() / "ffmpeg.log";
    int status = RunShell("ffmpeg -nostdin -v error -y -i " + Quote(Out(c.file).string()) +
                          " -f rawvideo -pix_fmt rgb24 " + Quote(raw.string()) + " 2>" + Quote(log.string()));
    ASSERT_EQ(status, 0) << ReadText(log);
    Bytes decoded = ReadFile(raw);
    const Rgb& first = c.frames[0];
    size_t frameBytes = first.rgb.size();
    // Raw RGB has no header, so the frame count follows from the size. More frames than PNGs are
    // accepted, fewer are not.
    ASSERT_GE(decoded.size(), frameBytes * c.frames.size()) << "fewer frames than the PNGs";
    // ffmpeg widens six-bit FLI colours without their low bits: compare six bits.
    auto six = [](Bytes b) {
      // For example, 160 and 162 both become 40.
      for (uint8_t& v : b) v >>= 2;
      return b;
    };
    std::set<uint64_t> seen;
    for (size_t at = 0; at + frameBytes <= decoded.size(); at += frameBytes) {
      Bytes frame = six(Bytes(decoded.begin() + long(at), decoded.begin() + long(at + frameBytes)));
      seen.insert(Hash(frame.data(), frame.size()));
    }
    Rgb want{first.width, first.height, six(first.rgb)};
    Bytes got = six(Bytes(decoded.begin(), decoded.begin() + long(frameBytes)));
    EXPECT_EQ(FirstDifference(got.data(), first.width, first.height, want), "") << "first frame";
    // Compared by hash and in any order; the first frame is compared by pixel above, so that a
    // failure there tells more.
    for (size_t f = 0; f < c.frames.size(); ++f) {
      Bytes w = six(c.frames[f].rgb);
      EXPECT_EQ(seen.count(Hash(w.data(), w.size())), 1u) << "frame " << f << " not among ffmpeg's";
    }
  }
}

TEST(ConvertScaling, OtherSizesFitTheScreenKeepingTheirProportionsOrStretched) {
  ASSERT_TRUE(fs::exists(Tool())) << Tool() << " is not built";
  struct Case {
    uint32_t width, height;
    bool hires, stretch;
    uint32_t left, top, right, bottom;  // where the picture lies on the screen
  };
  // On a 4:3 display a 320x200 pixel is 1.2 times as tall as wide. So 400x150 at width 320 is 120
  // square lines high, 120 / 1.2 = 100 screen lines, centred from 50 to 150. 100x200 fills 200
  // lines, worth 240 square ones, and becomes 120 wide, from 100 to 220. The 640x480 mode has
  // square pixels: 800x480 shrinks by 0.8 to 640x384 and starts at line (480 - 384) / 2 = 48.
  const Case cases[] = {
      {400, 150, false, false, 0, 50, 320, 150},    // wide: bands above and below
      {100, 200, false, false, 100, 0, 220, 200},   // tall: bands left and right
      {640, 400, false, true, 0, 0, 320, 200},      // stretched to fill
      {800, 480, true, false, 0, 48, 640, 432},
      {1280, 960, true, false, 0, 0, 640, 480},     // 4:3 fills the screen
  };
  // One flat colour, which scaling should not alter, so that the test is about where the edges
  // lie.
  const uint8_t colour[3] = {Dac(40), Dac(20), Dac(60)};
  for (const Case& c : cases) {
    std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + (c.stretch ? " stretched" : "") +
                       (c.hires ? " to 640x480" : " to 320x200");
    SCOPED_TRACE(name);
    machine_fixture::TempDir dir;
    Rgb in{c.width, c.height, Bytes(size_t{c.width} * c.height * 3)};
    for (size_t i = 0; i < in.rgb.size(); ++i) in.rgb[i] = colour[i % 3];
    WritePng(dir.Path() / "in.png", in);
    std::vector<std::string> args = {"picture"};
    if (c.hires) args.push_back("--hires");
    if (c.stretch) args.push_back("--stretch");
    args.push_back((dir.Path() / "in.png").string());
    args.push_back((dir.Path() / "out.iff").string());
    ToolRun run = RunTool(dir.Path(), args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("in.png: " + std::to_string(c.width) + "x" + std::to_string(c.height) + ", scaled to"),
              std::string::npos)
        << run.err;

    uint32_t w = c.hires ? 640 : 320, h = c.hires ? 480 : 200;
    // Zero bytes make the bands black; right and bottom are exclusive.
    Rgb want{w, h, Bytes(size_t{w} * h * 3, 0)};
    for (uint32_t y = c.top; y < c.bottom; ++y)
      for (uint32_t x = c.left; x < c.right; ++x)
        for (int k = 0; k < 3; ++k) want.rgb[(size_t{y} * w + x) * 3 + k] = colour[k];

    EntryHost host;
    std::vector<pack_fixture::ScriptLine> script;
    // The 640x480 picture is shown through ModeFade, the small one through ModePicture; the second
    // line just stops the show.
    if (c.hires)
      script = {{Timing(4000, 0), ModeFade}, {Timing(0, 0), ModeFade | Stop}};
    else
      script = {{Timing(1000, 0), ModePicture}, {Timing(0, 0), ModeFade | Stop}};
    PlayShow(dir, {ReadFile(dir.Path() / "out.iff")}, script, host);
    const EntryHost::Seen& seen = host.seen[0];
    EXPECT_EQ(FirstDifference(seen.last.data(), seen.width, seen.height, want), "");
  }
}

}  // namespace
}  // namespace packtool_test
