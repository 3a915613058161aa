// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in show with its two FLI entries (11 and 13), on the virtual clock.
#include <gtest/gtest.h>

#include "authoring/fli_writer.h"
#include "platform/machine.h"
#include "show/show.h"
#include "show/show_clock.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"

namespace {

using pack_fixture::Bytes;

// Frame k of FLI number `which` is every pixel at index base + k, under a
// palette whose green value names the FLI.
struct FliPlan {
  uint16_t speed;
  int frames;
  uint8_t base;
  uint8_t green;
};

Bytes PlanBlob(const FliPlan& plan) {
  FliSource source;
  source.speed = plan.speed;
  for (int k = 0; k < plan.frames; ++k) source.frames.emplace_back(64000, static_cast<uint8_t>(plan.base + k));
  std::array<uint8_t, 768> palette{};
  for (int i = 0; i < 256; ++i) {
    palette[i * 3] = static_cast<uint8_t>(i & 63);
    palette[i * 3 + 1] = plan.green;
    palette[i * 3 + 2] = 0;
  }
  source.palettes.push_back(palette);
  return WriteFli(source);
}

uint8_t Expand(uint8_t v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

struct Shown {
  machine::Time time;
  uint8_t mode;
  uint8_t rgb[3];
};

class FirstPixelHost : public machine::Host {
 public:
  void Frame(const machine::VgaFrame& frame) override {
    Shown s{frame.time, frame.mode, {frame.rgb[0], frame.rgb[1], frame.rgb[2]}};
    shown.push_back(s);
  }
  void Teletype(char ch) override { text += ch; }
  std::vector<Shown> shown;
  std::string text;
};

TEST(FliShow, BuiltInShowPlaysEachFliAtItsOwnSpeedLooping) {
  const FliPlan plans[] = {{3, 4, 10, 5}, {7, 3, 30, 9}};
  std::vector<Bytes> blobs = pack_fixture::BuiltInScriptBlobs();
  blobs[11] = PlanBlob(plans[0]);
  blobs[13] = PlanBlob(plans[1]);
  machine_fixture::TempDir dir;
  dir.Write("VELTRA.DAT", pack_fixture::Pack(blobs));
  FirstPixelHost host;
  pack_fixture::PowerOn(pack_fixture::ConfigIn(dir.Path()), &host);
  EXPECT_EQ(machine::Run(RunShow), 0);
  machine::SetHost(nullptr);
  EXPECT_EQ(host.text, "Tessaloc\n");

  const double tick = ShowTickDivisor;
  const double retrace = 800.0 * 449 * 1193180 / 25175000;  // mode 13h
  // Mode 13h runs: the first six pictures, the FLI of entry 11, that of
  // entry 13 (ANIMs between them), the picture of entry 15.
  std::vector<std::vector<Shown>> runs;
  uint8_t previous = 0;
  for (const Shown& s : host.shown) {
    if (s.mode == 0x13 && previous != 0x13) runs.emplace_back();
    if (s.mode == 0x13) runs.back().push_back(s);
    previous = s.mode;
  }
  ASSERT_EQ(runs.size(), 4u);
  for (int which = 0; which < 2; ++which) {
    const FliPlan& plan = plans[which];
    SCOPED_TRACE("FLI at speed " + std::to_string(plan.speed));
    // The frames of this FLI as shown, and the times the picture changed.
    std::vector<int> order;
    std::vector<double> changes;
    for (const Shown& s : runs[which + 1]) {
      int k = -1;
      for (int f = 0; f < plan.frames; ++f)
        if (s.rgb[0] == Expand(static_cast<uint8_t>(plan.base + f)) && s.rgb[1] == Expand(plan.green)) k = f;
      // Until the first frame is decoded the cleared screen shows.
      if (k < 0 && order.empty()) continue;
      ASSERT_GE(k, 0) << "a picture that is no frame of this FLI, at " << machine::PitUnits(s.time);
      if (order.empty() || order.back() != k) {
        order.push_back(k);
        changes.push_back(static_cast<double>(machine::PitUnits(s.time)));
      }
    }
    ASSERT_GT(order.size(), static_cast<size_t>(3 * plan.frames)) << "the FLI did not play";
    for (size_t i = 0; i < order.size(); ++i)
      ASSERT_EQ(order[i], static_cast<int>(i % plan.frames)) << "shown frame " << i;
    // A frame every `speed` ticks, each seen at the retrace after its decode.
    for (size_t i = 1; i < changes.size(); ++i)
      EXPECT_NEAR(changes[i] - changes[i - 1], plan.speed * tick, retrace + 1) << "change " << i;
    double mean = (changes.back() - changes.front()) / static_cast<double>(changes.size() - 1);
    EXPECT_NEAR(mean, plan.speed * tick, 0.02 * plan.speed * tick);
  }
}

}  // namespace
