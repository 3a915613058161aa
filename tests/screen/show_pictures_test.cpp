// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs of the show over still pictures: what the VGA hands over, frame
// by frame, against the pictures' own pixels and palettes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "authoring/iff_writer.h"
#include "platform/machine.h"
#include "show/show.h"
#include "show/show_state.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"

namespace {

using namespace machine_fixture;
using namespace pack_fixture;

// Rebuilds the frames that a show of still pictures should produce and looks for their CRCs among
// the frames the host recorded. Low and High make the source pictures, FadeCrcs and FrameCrc turn
// pixels plus a faded 6-bit palette into CRCs, and FindRun searches for them as consecutive
// frames. The search position moves past each match, so the fades have to appear in script order.
// Expand widens a DAC level to 8 bits by repeating its top two bits at the bottom: 63 becomes 255
// and 32 becomes 130.
uint8_t Expand(uint8_t v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

// A picture's source: colour indices and 8-bit CMAP values.
struct Source {
  std::vector<uint8_t> pixels;
  // Kept at 8 bits as in the file; users shift right by 2 to get DAC levels.
  std::vector<uint8_t> rgb;
};

// The index is (x + y * seed) modulo 256, so seed 0 gives vertical stripes and other seeds slant
// them. The palette depends on the seed too, so pixels and colours can be told apart between
// pictures.
Source Low(uint8_t seed) {
  Source s{std::vector<uint8_t>(64000), std::vector<uint8_t>(768)};
  for (uint32_t i = 0; i < 64000; ++i) s.pixels[i] = static_cast<uint8_t>((i % 320 + i / 320 * seed) & 0xFF);
  for (int i = 0; i < 768; ++i) s.rgb[i] = static_cast<uint8_t>(i * (seed + 3) + seed * 41);
  return s;
}

// Cells of 40 by 30 pixels cycle through four colours, and the seed shifts the cycle by one.
// Palette bytes may wrap: for seed 1 the last is 40 + 187 + 29 = 256, stored as 0.
Source High(uint8_t seed) {
  Source s{std::vector<uint8_t>(640 * 480), std::vector<uint8_t>(12)};
  for (uint32_t i = 0; i < s.pixels.size(); ++i)
    s.pixels[i] = static_cast<uint8_t>(((i % 640) / 40 + i / 640 / 30 + seed) & 3);
  for (int i = 0; i < 12; ++i) s.rgb[i] = static_cast<uint8_t>(40 + i * 17 + seed * 29);
  return s;
}

// CRC of the frame a picture gives through a DAC (6-bit values by entry).
uint32_t FrameCrc(const Source& s, const std::vector<uint8_t>& dac) {
  std::vector<uint8_t> rgb(s.pixels.size() * 3);
  for (size_t i = 0; i < s.pixels.size(); ++i)
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = Expand(dac[s.pixels[i] * 3 + c]);
  return static_cast<uint32_t>(crc32(0L, rgb.data(), static_cast<uInt>(rgb.size())));
}

// The DAC at each step of a fade of the picture's palette.
template <typename Step>
std::vector<uint32_t> FadeCrcs(const Source& s, uint32_t first, uint32_t last, Step value) {
  std::vector<uint32_t> out;
  for (uint32_t n = first; n <= last; ++n) {
    // A 640x480 source supplies only 12 values; the remaining entries stay black, and no pixel of
    // it refers to them.
    std::vector<uint8_t> dac(768, 0);
    for (size_t i = 0; i < s.rgb.size(); ++i) dac[i] = static_cast<uint8_t>(value(s.rgb[i] >> 2, n));
    out.push_back(FrameCrc(s, dac));
  }
  return out;
}

// Index of the frame where want begins as a run of consecutive frames, at or
// after from; -1 when it never does.
long FindRun(const std::vector<KeptFrame>& frames, size_t from, uint8_t mode, const std::vector<uint32_t>& want) {
  // Adding the run length on the left avoids the unsigned underflow that subtracting it from a
  // shorter frame list would cause.
  for (size_t i = from; i + want.size() <= frames.size(); ++i) {
    bool all = true;
    for (size_t k = 0; k < want.size() && all; ++k)
      all = frames[i + k].mode == mode && frames[i + k].crc == want[k];
    if (all) return static_cast<long>(i);
  }
  return -1;
}

class ShowPictures : public ::testing::Test {
 protected:
  // The host is a member, destroyed after this body has run, so the machine has to let go of it
  // here.
  ~ShowPictures() override { machine::SetHost(nullptr); }
  // Powers the machine on with the pack in its directory, then installs the script and returns the
  // exit status of the show.
  int Run(const std::vector<Bytes>& blobs, const Bytes& script) {
    dir_.Write("VELTRA.DAT", Pack(blobs));
    PowerOn(ConfigIn(dir_.Path()), &host_);
    InstallScript(script);
    return machine::Run(RunShow);
  }
  TempDir dir_;
  RecordingHost host_{/*keepPixels=*/false, /*withCrc=*/true};
};

TEST_F(ShowPictures, SixPicturesFadeInThenTwoHiResPicturesAfterFadeOuts) {
  std::vector<Source> low, high;
  std::vector<Bytes> blobs;
  for (uint8_t k = 0; k < 6; ++k) {
    low.push_back(Low(k));
    blobs.push_back(WritePicture320(low[k].pixels.data(), low[k].rgb.data()));
  }
  for (uint8_t k = 0; k < 2; ++k) {
    high.push_back(High(k));
    blobs.push_back(WritePicture640(high[k].pixels.data(), high[k].rgb.data()));
  }
  std::vector<ScriptLine> lines(6, ScriptLine{Timing(500, 0), ModePicture});
  lines.push_back({Timing(3000, 0), ModeFade});
  lines.push_back({Timing(3000, 0), ModeFade});
  // The stop bit makes this line the closing fade; it has no picture of its own in the pack.
  lines.push_back({Timing(0, 0), ModeFade | StopBit});

  ASSERT_EQ(Run(blobs, Script(lines)), 0);
  EXPECT_NE(host_.text.find("Tessaloc"), std::string::npos);

  const auto& frames = host_.frames;
  auto fromBlack = [](uint32_t v, uint32_t n) { return (v * n) >> 4; };
  auto fromWhite = [](uint32_t v, uint32_t n) { return 63 - (((63 - v) * n) >> 4); };
  auto hiResIn = [](uint32_t v, uint32_t n) { return (v * n) >> 6; };
  auto out = [](uint32_t v, uint32_t n) { return (v * (64 - n)) >> 6; };
  size_t at = 0;
  for (size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE("320x200 picture " + std::to_string(k));
    // The unary plus turns each capture-free lambda into a plain function pointer. Without it the
    // two branches would have unrelated closure types.
    std::vector<uint32_t> steps = FadeCrcs(low[k], 1, 16, k == 0 ? +fromBlack : +fromWhite);
    // The pre-filled screen, then one frame per step, then the picture stays.
    std::vector<uint32_t> want{FrameCrc(low[k], std::vector<uint8_t>(768, k == 0 ? 0 : 63))};
    want.insert(want.end(), steps.begin(), steps.end());
    // Three more copies of the last step require the picture to stay up unchanged after the fade.
    want.insert(want.end(), 3, steps.back());
    long found = FindRun(frames, at, 0x13, want);
    ASSERT_GE(found, 0) << "fade-in not found from frame " << at;
    at = static_cast<size_t>(found) + want.size();
  }
  // Tracks the picture on screen, because a fade-out runs over the old picture's pixels and
  // palette, not those of the next one.
  const Source* before = &low[5];
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("640x480 picture " + std::to_string(k));
    // Fade-out of what is shown; its 64th step is black in any mode.
    long found = FindRun(frames, at, k == 0 ? 0x13 : 0x12, FadeCrcs(*before, 1, 63, out));
    ASSERT_GE(found, 0) << "fade-out not found from frame " << at;
    at = static_cast<size_t>(found) + 63;
    std::vector<uint32_t> in = FadeCrcs(high[k], 1, 64, hiResIn);
    in.insert(in.end(), 3, in.back());
    found = FindRun(frames, at, 0x12, in);
    ASSERT_GE(found, 0) << "64-step fade-in not found from frame " << at;
    // The bound leaves room for the black 64th step and the mode change, but not for a longer
    // pause.
    EXPECT_LE(static_cast<size_t>(found) - at, 3u) << "frames between the fade-out and the fade-in";
    at = static_cast<size_t>(found) + in.size();
    before = &high[k];
  }
  EXPECT_GE(FindRun(frames, at, 0x12, FadeCrcs(high[1], 1, 63, out)), 0) << "the final fade to black";
}

TEST_F(ShowPictures, RateElevenIsACutUnderTheColoursTheDacHolds) {
  // Both pixels and palettes differ, so a frame showing the second picture in the first one's
  // colours has a CRC of its own.
  Source first = Low(1), cut = Low(2);
  std::vector<Bytes> blobs = {WritePicture320(first.pixels.data(), first.rgb.data()),
                              WritePicture320(cut.pixels.data(), cut.rgb.data())};
  size_t dacWrites = 0;
  TraceRecorder trace;
  trace.onEvent = [&](const machine::TraceEvent& e) {
    // A palette load begins with one write to the index port, so counting those counts loads, not
    // single values.
    if (e.kind == machine::TraceKind::PortWrite && e.port == 0x3C8) ++dacWrites;
  };

  ASSERT_EQ(Run(blobs, Script({{Timing(500, 0), ModePicture}, {Timing(500, 11), ModePicture}})), 0);

  EXPECT_EQ(dacWrites, 17u) << "the first picture's black fill and 16 steps, nothing for the cut";
  std::vector<uint8_t> firstPalette(768);
  for (int i = 0; i < 768; ++i) firstPalette[i] = first.rgb[i] >> 2;
  // Twenty identical frames in a row mean the cut picture is held under the old colours and not
  // merely passed through.
  long shown = FindRun(host_.frames, 0, 0x13, std::vector<uint32_t>(20, FrameCrc(cut, firstPalette)));
  EXPECT_GE(shown, 0) << "the cut picture in the first picture's colours";
}

}  // namespace
