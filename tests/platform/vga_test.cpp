// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform_test_util.h"

namespace platform_test {
namespace {

using machine_fixture::FirstPixelDifference;
using machine_fixture::WaitRetrace;

// Checks the VGA from both ends: what port writes, window stores and BIOS video calls leave in the
// registers, planes and DAC, and what picture the host then receives. Most picture tests set a
// mode, write memory and colours, call WaitRetrace and look at the last frame kept by the host. A
// frame is handed over when a retrace starts, so writes must come before the wait, and a new start
// address needs one wait more. Some tests attach a host of their own and put the fixture's host
// back before theirs goes out of scope.
class VgaTest : public MachineTest {};

TEST_F(VgaTest, DacMasksToSixBitsAdvancesAfterBlueAndWraps) {
  struct Case {
    uint8_t start;
    std::vector<uint8_t> bytes;
    // (entry, component, value) expected afterwards
    std::vector<std::array<int, 3>> expect;
  };
  // Values keep their low six bits: 0x40 becomes 0, 0xFF becomes 0x3F and 0xC1 becomes 1. From
  // index 255 the first three bytes fill entry 255 and the next three fill entry 0. The last case
  // ends after green, which shows that components are stored without waiting for blue.
  const Case cases[] = {
      {0, {0x3F, 0x40, 0xFF}, {{0, 0, 0x3F}, {0, 1, 0x00}, {0, 2, 0x3F}}},
      {10, {1, 2, 3, 4, 5, 6}, {{10, 0, 1}, {10, 2, 3}, {11, 0, 4}, {11, 2, 6}}},
      {255, {7, 8, 9, 10, 11, 12}, {{255, 0, 7}, {255, 2, 9}, {0, 0, 10}, {0, 2, 12}}},
      {3, {0x80, 0xC1}, {{3, 0, 0x00}, {3, 1, 0x01}}},
  };
  for (const Case& c : cases) {
    machine::Reset(machine_fixture::VirtualConfig());
    OutPortByte(0x3C8, c.start);
    for (uint8_t b : c.bytes) OutPortByte(0x3C9, b);
    for (const auto& e : c.expect) {
      // The DAC is a flat array of three bytes per entry, so entry 11's blue is byte 35.
      EXPECT_EQ(machine::Dac()[e[0] * 3 + e[1]], e[2])
          << "start " << int(c.start) << ", entry " << e[0] << " component " << e[1];
    }
  }
}

TEST_F(VgaTest, WriteIndexRestartsAtRed) {
  OutPortByte(0x3C8, 5);
  OutPortByte(0x3C9, 1);  // red of 5, then the index is set again
  // Leaves entry 5 unfinished. Setting the index again has to drop the pending green position, or
  // the 2 below would land in green.
  OutPortByte(0x3C8, 6);
  OutPortByte(0x3C9, 2);
  OutPortByte(0x3C9, 3);
  OutPortByte(0x3C9, 4);
  const uint8_t* d = machine::Dac();
  EXPECT_EQ(d[5 * 3], 1);
  EXPECT_EQ(d[5 * 3 + 1], 0);
  // Entry 6 starts at byte 18; the three writes fill it in order.
  EXPECT_EQ((std::array<uint8_t, 3>{d[18], d[19], d[20]}), (std::array<uint8_t, 3>{2, 3, 4}));
}

// A string output leaves the machine as the same bytes written one at a
// time: the DAC (entries, write index, wraps), the other VGA ports, the
// picture handed over next, and the trace of what the program did.
TEST_F(VgaTest, StringOutputEqualsByteWrites) {
  struct Case {
    uint16_t port;
    uint8_t index;     // DAC write index set first
    uint32_t already;  // bytes written to 3C9h before, one by one
    uint32_t count;
  };
  // The cases start and stop in the middle of an entry and wrap. Index 250 with one byte before
  // and 40 more makes 41 bytes, 13 entries and two components, ending inside entry 7. The 2305
  // bytes go round all 768 components three times. A count of 0 must change nothing, and the last
  // three cases use ports other than the DAC's.
  const Case cases[] = {
      {0x3C9, 0, 0, 768},   {0x3C9, 250, 1, 40},  {0x3C9, 7, 2, 2},   {0x3C9, 100, 0, 5},
      {0x3C9, 3, 1, 2305},  {0x3C9, 9, 0, 0},     {0x3C9, 255, 2, 1}, {0x3C0, 0, 0, 9},
      {0x3C5, 0, 0, 3},     {0x21, 0, 0, 2},
  };
  std::vector<uint8_t> data(2400);
  // i * 37 alone repeats after 256 bytes, so each lap of 768 would write the same colours. The i
  // >> 3 adds 96 per lap, which changes the masked value by 32, and so a missing lap is noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
  struct Outcome {
    std::vector<uint8_t> dac;
    uint8_t writeIndex = 0, mapMask = 0, picMask = 0;
    std::vector<uint8_t> attributes;
    std::vector<std::string> trace;
    std::vector<uint8_t> picture;
  };
  // Traced runs write byte by byte inside the machine, so the state is also
  // compared with the trace off.
  auto run = [&](const Case& c, bool string, bool traced) {
    PowerOn(machine_fixture::VirtualConfig(dir.Path()));
    SetMode(0x13);
    // Selects the map mask register, so the bytes sent to 3C5h in one of the cases reach it.
    OutPortByte(0x3C4, 0x02);
    OutPortByte(0x3C8, c.index);
    for (uint32_t i = 0; i < c.already; ++i) OutPortByte(0x3C9, static_cast<uint8_t>(0x20 + i));
    // Passes a retrace first, so the output falls between this frame and the one whose picture is
    // compared.
    WaitRetrace();
    Outcome out;
    {
      // The recorder exists just for this block: set-up writes come before it, and the wait and
      // reads that follow are not recorded.
      std::optional<machine_fixture::TraceRecorder> trace;
      if (traced) trace.emplace();
      if (traced) trace->onEvent = [&](const machine::TraceEvent& e) {
        // The time is part of the line, so string output must also take the same machine time as
        // the single writes.
        out.trace.push_back(std::to_string(static_cast<int>(e.kind)) + " " + std::to_string(e.time) + " " +
                            std::to_string(e.port) + "=" + std::to_string(e.value));
      };
      if (string) {
        OutPortBytes(c.port, data.data(), c.count);
      } else {
        for (uint32_t i = 0; i < c.count; ++i) OutPortByte(c.port, data[i]);
      }
    }
    WaitRetrace();
    out.dac.assign(machine::Dac(), machine::Dac() + 768);
    out.writeIndex = InPortByte(0x3C8);
    out.mapMask = machine::MapMask();
    out.picMask = machine::PicMask();
    for (int i = 0; i < 16; ++i) out.attributes.push_back(machine::AttributeRegister(i));
    // Copied out, since the next run powers the machine on again and adds frames of its own.
    out.picture = host.frames.back().rgb;
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("port " + std::to_string(c.port) + ", index " + std::to_string(c.index) + " + " +
                 std::to_string(c.already) + ", " + std::to_string(c.count) + " bytes");
    // Serves as the reference for the three string runs below: one for the trace, then one
    // untraced and one traced for the state.
    const Outcome bytes = run(c, false, true);
    EXPECT_EQ(run(c, true, true).trace, bytes.trace);
    for (const bool traced : {false, true}) {
      const Outcome string = run(c, true, traced);
      EXPECT_EQ(string.dac, bytes.dac) << "traced " << traced;
      EXPECT_EQ(string.writeIndex, bytes.writeIndex) << "traced " << traced;
      EXPECT_EQ(string.mapMask, bytes.mapMask) << "traced " << traced;
      EXPECT_EQ(string.picMask, bytes.picMask) << "traced " << traced;
      EXPECT_EQ(string.attributes, bytes.attributes) << "traced " << traced;
      EXPECT_EQ(FirstPixelDifference(string.picture.data(), bytes.picture.data(), 320, 200), "") << "traced " << traced;
    }
  }
}

TEST_F(VgaTest, MapMaskChoosesThePlanesAPlanarWriteReaches) {
  SetMode(0x0D);
  for (uint8_t mask = 0; mask < 16; ++mask) {
    SetMapMask(mask);
    // Never 0, so a plane that was written differs from one still cleared by the mode set.
    uint8_t value = static_cast<uint8_t>(0x10 + mask);
    // The stores of one mask reach from at to at + 12, so steps of 100 keep the masks apart.
    uint32_t at = 100u * mask;
    VideoStoreByte(ScreenAt(at), value);
    // The product puts value times 1, 2, 3 and 4 into the four bytes, lowest first. The largest
    // value is 0x1F, so no byte carries into the next, and byte 1 is twice the value.
    VideoStoreDword(ScreenAt(at + 4), 0x04030201u * value);
    VideoFill(ScreenAt(at + 8), value, 3);
    // The temporary array lives until the end of the full statement, long enough for the copy.
    VideoCopy(ScreenAt(at + 11), std::array<uint8_t, 2>{value, value}.data(), 2);
    for (int plane = 0; plane < 4; ++plane) {
      bool on = mask & (1 << plane);
      const uint8_t* p = machine::VideoPlane(plane);
      // The offsets checked are the single byte, the dword's second byte and the last bytes of the
      // fill and the copy.
      EXPECT_EQ(p[at], on ? value : 0) << "mask " << int(mask) << " plane " << plane;
      EXPECT_EQ(p[at + 5], on ? uint8_t(0x02 * value) : 0) << "dword, mask " << int(mask) << " plane " << plane;
      EXPECT_EQ(p[at + 10], on ? value : 0) << "fill, mask " << int(mask) << " plane " << plane;
      EXPECT_EQ(p[at + 12], on ? value : 0) << "copy, mask " << int(mask) << " plane " << plane;
    }
  }
}

TEST_F(VgaTest, ChainFourSpreadsBytesOverThePlanes) {
  SetMode(0x13);
  struct Case {
    uint32_t offset;
    int plane;
    uint32_t planeOffset;
  };
  // The low two bits pick the plane and the rest is the address in it: 321 is 80 * 4 + 1, so plane
  // 1 at 80.
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 0, 1}, {321, 1, 80}, {0xFFFF, 3, 0x3FFF}};
  uint8_t value = 1;
  for (const Case& c : cases) {
    VideoStoreByte(ScreenAt(c.offset), value);
    EXPECT_EQ(machine::VideoPlane(c.plane)[c.planeOffset], value) << "offset " << c.offset;
    // A new value per case keeps an earlier store from passing for the current one.
    ++value;
  }
  // The map mask still gates each plane.
  SetMapMask(0x0B);
  // Offsets 1000 to 1003 all map to plane address 250, one in each plane. Mask 0Bh leaves out
  // plane 2, which keeps its 0.
  VideoFill(ScreenAt(1000), 0xEE, 4);
  EXPECT_EQ(machine::VideoPlane(0)[250], 0xEE);
  EXPECT_EQ(machine::VideoPlane(1)[250], 0xEE);
  EXPECT_EQ(machine::VideoPlane(2)[250], 0x00);
  EXPECT_EQ(machine::VideoPlane(3)[250], 0xEE);
}

TEST_F(VgaTest, NothingIsWrittenOutsideTheWindow) {
  // In a planar mode a window offset equals the plane address, so the last bytes can be checked
  // directly.
  SetMode(0x0D);
  std::vector<uint8_t> ones(64, 1);
  // Sixteen of the 32 bytes lie past the end; the dword after it has two bytes inside and two
  // outside.
  VideoFill(ScreenAt(0xFFF0), 0xAA, 0x20);
  VideoStoreDword(ScreenAt(0xFFFE), 0xBBBBBBBBu);
  VideoCopy(ScreenAt(0x10000), ones.data(), 64);
  // One byte below the window and, in the next line, the first byte above it.
  VideoStoreByte(VideoWindowAt(0x9FFFF), 0xCC);
  VideoStoreByte(VideoWindowAt(0xB0000), 0xCC);
  const uint8_t* p = machine::VideoPlane(0);
  EXPECT_EQ(p[0xFFEF], 0);
  EXPECT_EQ(p[0xFFF0], 0xAA);
  EXPECT_EQ(p[0xFFFD], 0xAA);
  EXPECT_EQ(p[0xFFFE], 0xBB);
  EXPECT_EQ(p[0xFFFF], 0xBB);
  for (int plane = 0; plane < 4; ++plane) {
    // An offset cut to 16 bits would have put 0xAA here.
    EXPECT_EQ(machine::VideoPlane(plane)[0], 0) << "nothing wrapped to the start, plane " << plane;
  }
}

TEST_F(VgaTest, ModeSetLoadsTheBiosDefaults) {
  SetMode(0x13);
  struct Entry {
    int index;
    uint8_t r, g, b;
  };
  // Well-known entries of the VGA BIOS's 256-colour table.
  const Entry entries256[] = {{0, 0, 0, 0},          {6, 0x2A, 0x15, 0},        {7, 0x2A, 0x2A, 0x2A},
                              {15, 0x3F, 0x3F, 0x3F}, {16, 0, 0, 0},             {23, 0x18, 0x18, 0x18},
                              {31, 0x3F, 0x3F, 0x3F}, {32, 0, 0, 0x3F},          {36, 0x3F, 0, 0x3F},
                              {40, 0x3F, 0, 0},       {44, 0x3F, 0x3F, 0},       {48, 0, 0x3F, 0},
                              {55, 0, 0x10, 0x3F},    {56, 0x1F, 0x1F, 0x3F},    {80, 0x2D, 0x2D, 0x3F},
                              {104, 0, 0, 0x1C},      {152, 0x14, 0x14, 0x1C},   {176, 0, 0, 0x10},
                              {247, 0x0B, 0x0C, 0x10}, {248, 0, 0, 0},           {255, 0, 0, 0}};
  for (const Entry& e : entries256) {
    const uint8_t* d = machine::Dac() + e.index * 3;
    EXPECT_EQ((std::array<uint8_t, 3>{d[0], d[1], d[2]}), (std::array<uint8_t, 3>{e.r, e.g, e.b}))
        << "mode 13h entry " << e.index;
  }
  EXPECT_EQ(machine::MapMask(), 0x0F);

  // Gives the start address a value other than 0, so the check after the mode set shows that it
  // was reset.
  SetStartAddress(0x1234);
  SetMode(0x0D);
  EXPECT_EQ(machine::CrtStartAddress(), 0);
  // Colour 6 goes to DAC entry 14h and colours 8 to 15 to 38h to 3Fh, so the DAC entries checked
  // below include 14h, the brown, and not 6.
  const uint8_t attributes[16] = {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(machine::AttributeRegister(i), attributes[i]) << "register " << i;
  const Entry entries64[] = {{0x01, 0, 0, 0x2A},       {0x07, 0x2A, 0x2A, 0x2A}, {0x14, 0x2A, 0x15, 0},
                             {0x38, 0x15, 0x15, 0x15}, {0x3C, 0x3F, 0x15, 0x15}, {0x3F, 0x3F, 0x3F, 0x3F}};
  for (const Entry& e : entries64) {
    const uint8_t* d = machine::Dac() + e.index * 3;
    EXPECT_EQ((std::array<uint8_t, 3>{d[0], d[1], d[2]}), (std::array<uint8_t, 3>{e.r, e.g, e.b}))
        << "mode 0Dh entry " << e.index;
  }
}

TEST_F(VgaTest, ModeSetClearsVideoMemoryUnlessBitSevenIsSet) {
  SetMode(0x12);
  // The mode set has enabled all four planes, so this fills each of them completely.
  VideoFill(ScreenAt(0), 0x5A, 0x10000);
  // 92h is mode 12h with bit 7 set. Memory is kept, and the mode reported afterwards has the bit
  // removed.
  SetMode(0x92);
  EXPECT_EQ(machine::VideoPlane(2)[0x4000], 0x5A);
  EXPECT_EQ(machine::VideoMode(), 0x12);
  SetMode(0x12);
  for (int plane = 0; plane < 4; ++plane) EXPECT_EQ(machine::VideoPlane(plane)[0x4000], 0) << "plane " << plane;
}

TEST_F(VgaTest, PaletteRegisterCallAndUnknownFunctions) {
  SetMode(0x0D);
  SetAx(0x1000);
  // BL names the register and BH the value.
  SetBx(0x2A05);  // register 5 <- 2Ah
  EXPECT_EQ(RealModeCall(0x10) & CarryFlag, 0);
  EXPECT_EQ(machine::AttributeRegister(5), 0x2A);
  SetAx(0x1012);
  EXPECT_NE(RealModeCall(0x10) & CarryFlag, 0);
  // The refused call must also leave the current mode as it was, which the last line checks.
  SetAx(0x0005);  // a mode the machine does not have
  EXPECT_NE(RealModeCall(0x10) & CarryFlag, 0);
  EXPECT_EQ(machine::VideoMode(), 0x0D);
}

TEST_F(VgaTest, TeletypeGivesTheHostOneNewlineALine) {
  // A line feed gives the newline, while carriage returns and the bell leave no text, so two CR LF
  // pairs in a row become two newlines.
  for (char ch : std::string("Not\r\nTwo\r\n\r\nx\a")) {
    // The inner cast keeps a negative char from spreading its sign into AH, which holds the
    // function number.
    SetAx(static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(ch)));
    SetBx(0);
    RealModeCall(0x10);
  }
  EXPECT_EQ(host.text, "Not\nTwo\n\nx");
}

// Mode 13h: the frame is the DAC colour of each byte, from the bytes written.
TEST_F(VgaTest, Mode13hFrameShowsEachByteThroughTheDac) {
  SetMode(0x13);
  // The three components follow different rules, so swapped components or a wrong entry change the
  // picture.
  for (int i = 0; i < 256; ++i) WriteDac(uint8_t(i), uint8_t(i & 63), uint8_t((i * 7) & 63), uint8_t(63 - (i & 63)));
  std::vector<uint8_t> source(320 * 200);
  // Rows are shifted by three against each other, so a wrong row start shows as well as a wrong
  // byte.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) source[y * 320 + x] = uint8_t(x + 3 * y);
  VideoCopy(ScreenAt(0), source.data(), uint32_t(source.size()));
  WaitRetrace();
  WaitRetrace();  // the first retrace latched the start address; this one shows it
  ASSERT_FALSE(host.frames.empty());
  const auto& frame = host.frames.back();
  ASSERT_EQ(frame.mode, 0x13);
  ASSERT_EQ(frame.width, 320);
  ASSERT_EQ(frame.height, 200);
  std::vector<uint8_t> expected;
  // The expected colour is computed from the byte itself. For 70 the DAC holds 6, 42 and 57, which
  // widen to 24, 170 and 231.
  for (uint8_t v : source) {
    expected.push_back(Expand(v & 63));
    expected.push_back(Expand((v * 7) & 63));
    expected.push_back(Expand(63 - (v & 63)));
  }
  EXPECT_EQ(FirstPixelDifference(frame.rgb.data(), expected.data(), 320, 200), "");
}

// Planar modes: four bits a pixel, one from each plane, through the
// attribute registers to the DAC.
TEST_F(VgaTest, PlanarFramesGoThroughTheAttributeRegisters) {
  struct Case {
    uint8_t mode;
    int width, height;
  };
  for (const Case c : {Case{0x0D, 320, 200}, Case{0x12, 640, 480}}) {
    PowerOn(machine_fixture::VirtualConfig());
    host.frames.clear();
    SetMode(c.mode);
    for (uint8_t i = 0; i < 16; ++i) {
      SetAx(0x1000);
      // Register i points to DAC entry 15 - i, so a picture that bypassed the attribute registers
      // would have the wrong colours.
      SetBx(static_cast<uint16_t>(((15 - i) << 8) | i));  // reversed
      RealModeCall(0x10);
      WriteDac(i, uint8_t(i * 4), uint8_t(i), uint8_t(i * 2));
    }
    // Colour runs are three pixels wide and so do not line up with the eight pixels of a byte.
    auto pixel = [](int x, int y) { return (x / 3 + y) & 15; };
    int stride = c.width / 8;
    // Builds one bit plane at a time. The leftmost pixel of a byte is bit 7, hence the shift of
    // 0x80, and plane n holds bit n of the colour.
    for (int plane = 0; plane < 4; ++plane) {
      std::vector<uint8_t> bytes(size_t(stride) * c.height, 0);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          if (pixel(x, y) & (1 << plane)) bytes[y * stride + x / 8] |= uint8_t(0x80 >> (x & 7));
      // One plane is enabled per copy, since a planar store would otherwise go to all enabled
      // planes alike.
      SetMapMask(uint8_t(1 << plane));
      VideoCopy(ScreenAt(0), bytes.data(), uint32_t(bytes.size()));
    }
    WaitRetrace();
    ASSERT_FALSE(host.frames.empty());
    const auto& frame = host.frames.back();
    ASSERT_EQ(frame.width, c.width);
    ASSERT_EQ(frame.height, c.height);
    std::vector<uint8_t> expected;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // Undoes the reversal above: pixel (7, 2) has value 4 and shows entry 11, whose red is 44
        // and widens to 178.
        uint8_t entry = uint8_t(15 - pixel(x, y));
        expected.push_back(Expand(uint8_t(entry * 4)));
        expected.push_back(Expand(entry));
        expected.push_back(Expand(uint8_t(entry * 2)));
      }
    }
    EXPECT_EQ(FirstPixelDifference(frame.rgb.data(), expected.data(), c.width, c.height), "")
        << "mode " << std::hex << int(c.mode);
  }
}

// A host that needs no picture for some frames gets none for them, and the
// pictures it does get are those a host taking every frame sees, with an
// unchanged flag that holds against the last picture it got.
TEST_F(VgaTest, FramesWithoutAPictureAreNotScannedOut) {
  class Choosy : public machine::Host {
   public:
    explicit Choosy(uint64_t every) : every_(every) {}
    bool WantsPicture(uint64_t number) override { return number % every_ == 0; }
    void Frame(const machine::VgaFrame& frame) override {
      Seen seen{frame.number, frame.mode, frame.width, frame.height, frame.unchanged, frame.rgb != nullptr, {}};
      // Keeps its own copy of the pixels, so that pictures from different frames can be compared
      // after the run.
      if (frame.rgb != nullptr) seen.rgb.assign(frame.rgb, frame.rgb + size_t{frame.width} * frame.height * 3);
      frames.push_back(std::move(seen));
    }
    struct Seen {
      uint64_t number;
      uint8_t mode;
      uint16_t width, height;
      bool unchanged, hasPicture;
      std::vector<uint8_t> rgb;
    };
    std::vector<Seen> frames;

   private:
    uint64_t every_;
  };
  // Mode 13h with a DAC change, a store, nothing, then mode 12h, a frame each.
  auto run = [&](Choosy& choosy) {
    // Each run starts from the same reset state, which makes frame i of one run comparable with
    // frame i of another.
    machine::Reset(machine_fixture::VirtualConfig(dir.Path()));
    machine::SetHost(&choosy);
    SetMode(0x13);
    // The empty steps produce frames in which nothing changed, so the unchanged flag is tried
    // directly after a change and also later.
    const std::vector<std::function<void()>> steps = {
        [] { WriteDac(1, 63, 0, 0); },
        [] { VideoStoreByte(ScreenAt(100), 1); },
        [] {},
        [] {},
        [] { WriteDac(1, 0, 63, 0); },
        [] {},
        [] { SetMode(0x12); },
        [] {},
        [] { VideoStoreByte(ScreenAt(5), 0xFF); },
        [] {},
    };
    for (const auto& step : steps) {
      step();
      WaitRetrace();
    }
    machine::SetHost(&host);
  };
  Choosy all(1);
  run(all);
  // With 1000 there are fewer frames than the interval, so at most one of them carries a picture.
  for (const uint64_t every : {2u, 3u, 1000u}) {
    SCOPED_TRACE("every " + std::to_string(every));
    Choosy some(every);
    run(some);
    ASSERT_EQ(some.frames.size(), all.frames.size());
    const std::vector<uint8_t>* lastPicture = nullptr;
    for (size_t i = 0; i < some.frames.size(); ++i) {
      const auto& got = some.frames[i];
      const auto& full = all.frames[i];
      SCOPED_TRACE("frame " + std::to_string(got.number));
      EXPECT_EQ(got.number, full.number);
      EXPECT_EQ(got.mode, full.mode);
      EXPECT_EQ(got.width, full.width);
      EXPECT_EQ(got.height, full.height);
      // Skipped frames are still announced with number, mode and size; just the picture is left
      // out.
      EXPECT_EQ(got.hasPicture, got.number % every == 0);
      if (!got.hasPicture) continue;
      EXPECT_EQ(got.rgb, full.rgb);
      // With every third picture taken, two frames lie between, and a change in either must clear
      // the flag. The check goes one way: a set flag must mean equal pixels.
      if (got.unchanged) {
        ASSERT_NE(lastPicture, nullptr);
        EXPECT_EQ(got.rgb, *lastPicture);
      }
      // Stays valid through the loop because the run is over and the vector no longer grows.
      lastPicture = &got.rgb;
    }
  }
}

// A frame's indices and palette make its RGB in every graphics mode, and
// its flags say what changed: colours alone keep the indices, a store to a
// page that is not shown changes nothing, a store to the shown one or a new
// start address changes the indices. A host that declines the RGB gets the
// same indices and, when it asks again, the same RGB.
TEST_F(VgaTest, IndicesAndPaletteMakeTheRgbAndSayWhatChanged) {
  class Recorder : public machine::Host {
   public:
    explicit Recorder(bool rgbEveryOther) : rgbEveryOther_(rgbEveryOther) {}
    // Declines RGB for odd frame numbers when asked to skip, while indices and palette are still
    // recorded.
    bool WantsRgb(const machine::VgaFrame& frame) override { return !rgbEveryOther_ || frame.number % 2 == 0; }
    void Frame(const machine::VgaFrame& frame) override {
      Seen seen{frame.unchanged, frame.sameIndices, {}, {}, {}};
      const size_t pixels = size_t{frame.width} * frame.height;
      if (frame.indices != nullptr) seen.indices.assign(frame.indices, frame.indices + pixels);
      if (frame.palette != nullptr) seen.palette.assign(frame.palette, frame.palette + 768);
      if (frame.rgb != nullptr) seen.rgb.assign(frame.rgb, frame.rgb + pixels * 3);
      frames.push_back(std::move(seen));
    }
    struct Seen {
      bool unchanged, sameIndices;
      std::vector<uint8_t> indices, palette, rgb;
    };
    std::vector<Seen> frames;

   private:
    bool rgbEveryOther_;
  };
  struct Mode {
    uint8_t mode;
    uint32_t shownBytes;  // window bytes of the shown page
    // Mode 13h shows 64000 bytes spread over four planes, so its next page starts at plane address
    // 16000. Mode 12h shows 640 * 480 / 8 = 38400 bytes, and 0x9600 is the address right after
    // them.
    uint16_t hiddenStart;  // plane address of a page that is not shown
  };
  struct Step {
    const char* what;
    std::function<void(const Mode&)> act;
    // The flags expected in the frame that follows the step: equal indices, and equal picture as a
    // whole.
    bool sameIndices, unchanged;
  };
  const std::vector<Step> steps = {
      {"a colour", [](const Mode&) { WriteDac(3, 10, 20, 30); }, true, false},
      {"nothing", [](const Mode&) {}, true, true},
      {"a store to the hidden page",
       [](const Mode& m) {
         // With chain-4 a plane address is a quarter of the window offset, so 16000 becomes 64000.
         VideoStoreByte(ScreenAt(m.mode == 0x13 ? uint32_t{m.hiddenStart} * 4 : m.hiddenStart), 0x5A);
       },
       true, true},
      {"an attribute register",
       [](const Mode&) {
         SetAx(0x1000);
         // Puts 07h into register 2. The indices are expected to stay, because the register
         // changes just the colour an index stands for.
         SetBx(0x0702);
         RealModeCall(0x10);
       },
       true, false},
      {"a store to the shown page", [](const Mode& m) { VideoStoreByte(ScreenAt(m.shownBytes - 1), 0xA5); }, false,
       false},
      {"the hidden page shown", [](const Mode& m) { SetStartAddress(m.hiddenStart); }, true, true},
      {"", [](const Mode&) {}, false, false},  // latched at the retrace before: shown now
  };
  for (const Mode m : {Mode{0x13, 64000, 16000}, Mode{0x0D, 8000, 0x2000}, Mode{0x12, 38400, 0x9600}}) {
    SCOPED_TRACE("mode " + std::to_string(m.mode));
    auto run = [&](Recorder& recorder) {
      machine::Reset(machine_fixture::VirtualConfig(dir.Path()));
      machine::SetHost(&recorder);
      SetMode(m.mode);
      uint32_t seed = 99;
      std::vector<uint8_t> bytes(4 * 0x10000);
      // A fixed seed and unsigned wrap-around give both runs the same noise, which makes one page
      // differ from the next.
      for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
      // Every byte of every plane.
      for (int plane = 0; plane < 4; ++plane) {
        // In mode 13h a single copy with all planes enabled fills the whole window, so the loop
        // ends after one pass. Planar modes need one copy for each plane.
        SetMapMask(m.mode == 0x13 ? 0x0F : static_cast<uint8_t>(1 << plane));
        VideoCopy(ScreenAt(0), bytes.data() + plane * 0x10000, 0x10000);
        if (m.mode == 0x13) break;
      }
      // The planar loop ends with plane 3 alone enabled; the stores in the steps need all four.
      SetMapMask(0x0F);
      for (int i = 0; i < 256; ++i) WriteDac(uint8_t(i), uint8_t(i % 64), uint8_t(i / 4), uint8_t(63 - i % 64));
      // Hands over the frame before the first step, which is why there is one frame more than
      // there are steps.
      WaitRetrace();
      for (const Step& step : steps) {
        step.act(m);
        WaitRetrace();
      }
      machine::SetHost(&host);
    };
    Recorder all(false), some(true);
    run(all);
    run(some);
    ASSERT_EQ(all.frames.size(), steps.size() + 1);
    ASSERT_EQ(some.frames.size(), all.frames.size());
    for (size_t i = 0; i < all.frames.size(); ++i) {
      const auto& f = all.frames[i];
      SCOPED_TRACE("after " + std::string(i == 0 ? "the first picture" : steps[i - 1].what));
      if (i > 0) {
        // Frame i follows step i - 1; frame 0 has no step and its flags are not checked.
        EXPECT_EQ(f.sameIndices, steps[i - 1].sameIndices);
        EXPECT_EQ(f.unchanged, steps[i - 1].unchanged);
      }
      ASSERT_EQ(f.palette.size(), 768u);
      std::vector<uint8_t> made;
      for (uint8_t v : f.indices) {
        if (m.mode != 0x13) {
          // Four planes give four bits, so a planar index stays below 16.
          ASSERT_LT(v, 16);
        }
        // The frame's palette is indexed directly by the pixel, so in planar modes it must already
        // include the attribute registers.
        made.insert(made.end(), f.palette.begin() + 3 * v, f.palette.begin() + 3 * v + 3);
      }
      EXPECT_TRUE(made == f.rgb) << "the RGB is not the indices' colours";
      const auto& g = some.frames[i];
      EXPECT_TRUE(g.indices == f.indices);
      EXPECT_TRUE(g.palette == f.palette);
      // The recorder goes by frame number and this check by position, so they agree only while the
      // first frame kept has an even number.
      EXPECT_EQ(g.rgb.empty(), i % 2 == 1);
      if (!g.rgb.empty()) {
        EXPECT_TRUE(g.rgb == f.rgb);
      }
    }
  }
}

TEST_F(VgaTest, StartAddressIsLatchedAtARetraceAndShownInTheNextFrame) {
  SetMode(0x0D);
  // The mode set cleared the planes, so filling plane 0 alone gives pixels of value 1 and plane 1
  // alone pixels of value 2.
  SetMapMask(0x01);  // page 0: colour 1
  VideoFill(ScreenAt(0), 0xFF, 8000);
  SetMapMask(0x02);  // page 1: colour 2
  VideoFill(ScreenAt(0x8000), 0xFF, 8000);
  WriteDac(1, 63, 0, 0);
  WriteDac(2, 0, 63, 0);
  WaitRetrace();
  SetStartAddress(0x8000);  // after the retrace began: latched at the next one
  // This retrace latches the new address but hands over a frame of page 0; the next one hands over
  // page 1.
  WaitRetrace();
  WaitRetrace();
  ASSERT_GE(host.frames.size(), 3u);
  auto red = [](const machine_fixture::KeptFrame& f) { return f.rgb[0]; };
  auto green = [](const machine_fixture::KeptFrame& f) { return f.rgb[1]; };
  // The last two frames are the ones from the two waits after the write. A DAC value of 63 widens
  // to 0xFF, so the first pixel's red or green tells the page.
  const auto& before = host.frames[host.frames.size() - 2];
  const auto& after = host.frames.back();
  EXPECT_EQ(red(before), 0xFF) << "the frame after the write still shows page 0";
  EXPECT_EQ(green(before), 0);
  EXPECT_EQ(red(after), 0);
  EXPECT_EQ(green(after), 0xFF) << "the frame after that shows page 1";
}

TEST_F(VgaTest, TextModeHandsOverABlackPicture) {
  // No mode is set first, so this also shows that the machine starts in mode 03h.
  WaitRetrace();
  ASSERT_EQ(host.frames.size(), 1u);
  EXPECT_EQ(host.frames[0].mode, 0x03);
  EXPECT_EQ(host.frames[0].width, 640);
  EXPECT_EQ(host.frames[0].height, 400);
  EXPECT_EQ(std::vector<uint8_t>(640 * 400 * 3, 0), host.frames[0].rgb);
}

}  // namespace
}  // namespace platform_test
