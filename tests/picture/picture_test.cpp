// SPDX-License-Identifier: GPL-3.0-or-later
// The two still-picture decoders on the emulated VGA.
#include <algorithm>
#include <functional>

#include "authoring/byterun1.h"
#include "codecs/formats.h"
#include "codecs/picture.h"
#include "picture_fixture.h"

namespace picture_test {
namespace {

// Shows pictures on the emulated VGA and compares video memory, the palette shadow and port writes
// with expected bytes. Files come from the authoring writers or are put together from chunks,
// which allows wrong headers, missing chunks and cut data. The fixtures set the video mode before
// a picture is shown, and tests that show several pictures set it again to start from an empty
// screen. Most of the checks go through ShowPicture320 and ShowPicture640; the last test calls the
// parsing and decoding steps beneath them directly, to see that they leave shared state alone.
std::vector<uint8_t> TestPixels320() {
  std::vector<uint8_t> pixels(64000);
  // The first 100 columns of a row share one value and pack as a run. From there each pixel
  // differs from the one before by 7 modulo 251, which gives literals, so every row exercises both
  // kinds of control byte.
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x) pixels[y * 320 + x] = static_cast<uint8_t>(x < 100 ? y : (x * 7 + y * 3) % 251);
  return pixels;
}

std::vector<uint8_t> TestRgb() {
  std::vector<uint8_t> rgb(768);
  // The values wrap at 256, and the odd factor makes the low two bits vary, so a palette stored
  // without the shift to 6 bits would not match.
  for (int i = 0; i < 768; ++i) rgb[i] = static_cast<uint8_t>(i * 37 + 11);
  return rgb;
}

// Turns 8-bit colour values into the 6-bit range of the VGA DAC by dropping the low two bits: 255
// becomes 63. The input must hold at least count bytes.
std::vector<uint8_t> Shifted(const std::vector<uint8_t>& rgb, size_t count) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = rgb[i] >> 2;
  return out;
}

std::vector<uint8_t> Shadow() { return std::vector<uint8_t>(PaletteShadow, PaletteShadow + 768); }

class Picture320Test : public PictureTest {
 protected:
  void SetUp() override {
    // The base SetUp resets the machine and the program state, so the mode has to be set after it.
    PictureTest::SetUp();
    SetVideoMode(0x13);
  }
};

TEST_F(Picture320Test, WrittenPictureFillsScreenAndShadow) {
  std::vector<uint8_t> pixels = TestPixels320();
  std::vector<uint8_t> rgb = TestRgb();
  std::vector<uint8_t> file = WritePicture320(pixels.data(), rgb.data());

  ShowPicture320(AsBlob(file));

  EXPECT_TRUE(SameBytes(Screen13(0, 64000), pixels, "screen", 320));
  EXPECT_TRUE(SameBytes(Shadow(), Shifted(rgb, 768), "palette shadow"));
}

TEST_F(Picture320Test, CmapOf48BytesChangesOnlyItsOwnValues) {
  // A value the CMAP does not produce in the shadow's tail marks the entries from 48 on, so any
  // write there shows up.
  for (uint8_t& v : PaletteShadow) v = 0x11;
  std::vector<uint8_t> cmap(48);
  for (int i = 0; i < 48; ++i) cmap[i] = static_cast<uint8_t>(i * 5);
  // These three pin down that the shift truncates rather than rounds: 0xFF gives 63, 0x03 gives 0
  // and 0x04 gives 1.
  cmap[0] = 0xFF;
  cmap[1] = 0x03;
  cmap[2] = 0x04;
  // The BODY tag inside the palette data is not the BODY: the search starts
  // behind the data.
  cmap[20] = 'B', cmap[21] = 'O', cmap[22] = 'D', cmap[23] = 'Y';
  std::vector<uint8_t> body;
  AppendRun(body, 2, 0x66);
  std::vector<uint8_t> file = Form("PBM ", {{"CMAP", cmap}, {"BODY", body}});

  ShowPicture320(AsBlob(file));

  std::vector<uint8_t> want(768, 0x11);
  for (int i = 0; i < 48; ++i) want[i] = cmap[i] >> 2;
  EXPECT_EQ(want[0], 63);
  EXPECT_EQ(want[1], 0);
  EXPECT_EQ(want[2], 1);
  EXPECT_TRUE(SameBytes(Shadow(), want, "palette shadow"));
  // The third pixel must stay 0. The run is only two bytes long, and data taken from the false tag
  // inside the palette would have drawn something else.
  EXPECT_EQ(Screen13(0, 3), (std::vector<uint8_t>{0x66, 0x66, 0x00})) << "BODY right behind the palette";
}

TEST_F(Picture320Test, LastRunCrossingByte64000IsCompletedAndNothingAfterIt) {
  std::vector<uint8_t> body;
  std::vector<uint8_t> want;
  // 63,990 bytes of literals, then a run of 128 across byte 64,000.
  for (uint32_t done = 0; done < 63990;) {
    uint32_t n = std::min<uint32_t>(128, 63990 - done);
    std::vector<uint8_t> lit(n);
    for (uint32_t i = 0; i < n; ++i) lit[i] = static_cast<uint8_t>((done + i) * 13);
    AppendLiteral(body, lit);
    want.insert(want.end(), lit.begin(), lit.end());
    done += n;
  }
  AppendRun(body, 128, 0x09);
  want.insert(want.end(), 128, 0x09);
  AppendLiteral(body, {0x77, 0x77});
  // The run ends at byte 64,118, beyond the visible screen but still inside the 64 KiB window. The
  // 100 zeros behind it catch the 0x77 literal, which must not be unpacked once 64,000 bytes are
  // reached.
  want.insert(want.end(), 100, 0x00);
  std::vector<uint8_t> file = Form("PBM ", {{"CMAP", std::vector<uint8_t>(768, 0)}, {"BODY", body}});

  ShowPicture320(AsBlob(file));

  EXPECT_TRUE(SameBytes(Screen13(0, static_cast<uint32_t>(want.size())), want, "screen", 320));
}

TEST_F(Picture320Test, BitmapHeaderIsIgnored) {
  std::vector<uint8_t> pixels = TestPixels320();
  std::vector<uint8_t> body;
  for (int y = 0; y < 200; ++y) AppendByteRun1(body, pixels.data() + y * 320, 320);
  // The header claims 100x50 with 2 planes while the BODY holds 320x200 bytes. A decoder that used
  // those sizes would stop early or place the rows wrongly.
  std::vector<uint8_t> file =
      Form("PBM ", {{"BMHD", Bmhd(100, 50, 2)}, {"CMAP", std::vector<uint8_t>(768, 0)}, {"BODY", body}});

  ShowPicture320(AsBlob(file));

  EXPECT_TRUE(SameBytes(Screen13(0, 64000), pixels, "screen", 320));
}

// Pictures that lack what the decoders expect: nothing outside the blob is
// read, the palette keeps what the picture does not give, the screen shows
// what was unpacked and stays cleared elsewhere.
TEST_F(Picture320Test, IncompletePictures) {
  std::vector<uint8_t> rgb = TestRgb();
  std::vector<uint8_t> cmap(rgb.begin(), rgb.begin() + 48);
  std::vector<uint8_t> longCmap(900);
  for (int i = 0; i < 900; ++i) longCmap[i] = static_cast<uint8_t>(255 - i);
  std::vector<uint8_t> shortBody;
  AppendRun(shortBody, 100, 0x31);
  std::vector<uint8_t> truncatedBody = shortBody;
  truncatedBody.push_back(0x7F);  // a literal of 128 with 3 bytes left
  truncatedBody.insert(truncatedBody.end(), {1, 2, 3});
  // A CMAP whose stated length runs past the blob's end.
  std::vector<uint8_t> overlong = Form("PBM ", {{"CMAP", cmap}});
  // The file ends with the big-endian length and 48 data bytes, so this index is the third length
  // byte. The length was 0x0030, and setting that byte to 2 makes it 0x0230.
  overlong[overlong.size() - 48 - 2] = 0x02;  // length 0x230 = 560

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> shadow;   // PaletteShadow afterwards (starting from 0x22)
    uint32_t drawn;                // bytes of 0x31 at the screen's start
    const char* message;           // what stderr names (the first fault)
  };
  std::vector<uint8_t> kept(768, 0x22);
  std::vector<uint8_t> first48 = kept;
  for (int i = 0; i < 48; ++i) first48[i] = cmap[i] >> 2;
  std::vector<uint8_t> first768(768);
  for (int i = 0; i < 768; ++i) first768[i] = longCmap[i] >> 2;

  // A faulty CMAP still gives the colours that are present: the overlong one fills 48 entries from
  // the bytes that exist. The 900-byte one fills only 768, yet the BODY is found behind all 900,
  // so the chunk is skipped by its stated length.
  const std::vector<Case> cases = {
      {"no CMAP", Form("PBM ", {{"BODY", shortBody}}), kept, 100, "no CMAP: the previous palette is kept"},
      {"no BODY", Form("PBM ", {{"CMAP", cmap}}), first48, 0, "no BODY behind the palette"},
      {"BODY ends early", Form("PBM ", {{"CMAP", cmap}, {"BODY", shortBody}}), first48, 100,
       "the BODY ends after 100 of 64000 bytes"},
      {"BODY ends inside a control byte's data", Form("PBM ", {{"CMAP", cmap}, {"BODY", truncatedBody}}), first48, 100,
       "the BODY ends after 100 of 64000 bytes"},
      {"CMAP longer than 768 bytes", Form("PBM ", {{"CMAP", longCmap}, {"BODY", shortBody}}), first768, 100,
       "a CMAP of 900 bytes: only the first 768 are used"},
      {"CMAP length past the blob", overlong, first48, 0, "the CMAP of 560 bytes runs past the blob's end"},
      {"empty blob", {}, kept, 0, "no CMAP"},
      {"three bytes", {'F', 'O', 'R'}, kept, 0, "no CMAP"},
  };
  for (const Case& c : cases) {
    // Mode and shadow are set anew for each case, because several cases expect an empty screen or
    // the old palette and would otherwise see the previous case's result.
    SetVideoMode(0x13);
    for (uint8_t& v : PaletteShadow) v = 0x22;
    // Exactly as long as its bytes: a read past the end is a fault for the
    // sanitizer build.
    std::vector<uint8_t> exact(c.file);
    ::testing::internal::CaptureStderr();
    ShowPicture320(Blob{exact.empty() ? nullptr : exact.data(), static_cast<uint32_t>(exact.size())});
    // The capture has to be ended before the checks, as googletest allows only one stderr capture
    // at a time and the next case starts another.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.message), std::string::npos) << c.name << ": stderr was \"" << said << "\"";
    EXPECT_TRUE(SameBytes(Shadow(), c.shadow, "palette shadow")) << c.name;
    std::vector<uint8_t> want(64000, 0);
    std::fill(want.begin(), want.begin() + c.drawn, 0x31);
    EXPECT_TRUE(SameBytes(Screen13(0, 64000), want, "screen", 320)) << c.name;
  }
}

class Picture640Test : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    SetVideoMode(0x12);
  }
  // A CMAP of 4 colours and the given BODY.
  static std::vector<uint8_t> HiRes(const std::vector<uint8_t>& body) {
    return Form("ILBM", {{"BMHD", Bmhd(640, 480, 2)}, {"CMAP", std::vector<uint8_t>(12, 0x80)}, {"BODY", body}});
  }
};

std::vector<uint8_t> TestPixels640() {
  std::vector<uint8_t> pixels(640 * 480);
  // In the first 64 columns a value holds for 16 rows at a time, so each plane gets 8 equal bytes
  // there, which pack as runs. The rest is irregular, and all values stay within 0-3 for two
  // planes.
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x)
      pixels[y * 640 + x] = static_cast<uint8_t>(x < 64 ? (y >> 4) & 3 : ((x * x + y * 5) >> 3) & 3);
  return pixels;
}

// Bit plane p of a chunky 640x480 picture: 80 bytes a row, leftmost pixel in
// the top bit.
std::vector<uint8_t> PlaneOf(const std::vector<uint8_t>& pixels, int p) {
  std::vector<uint8_t> plane(80 * 480, 0);
  // One running index serves the whole picture because 640 is a multiple of 8, so each row starts
  // on a new byte. Pixel 10, for example, is bit 0x20 of byte 1.
  for (uint32_t i = 0; i < pixels.size(); ++i)
    if (pixels[i] >> p & 1) plane[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
  return plane;
}

TEST_F(Picture640Test, WrittenPictureFillsPlanesZeroAndOne) {
  std::vector<uint8_t> pixels = TestPixels640();
  const std::vector<uint8_t> rgb = {0, 0, 0, 255, 0, 3, 4, 128, 252, 200, 201, 202};
  std::vector<uint8_t> file = WritePicture640(pixels.data(), rgb.data());
  std::vector<machine::TraceEvent> writes;
  // Records port writes only. The callback refers to the local vector, and the base TearDown
  // removes it from the machine.
  machine::SetTrace([&](const machine::TraceEvent& e) {
    if (e.kind == machine::TraceKind::PortWrite) writes.push_back(e);
  });

  ShowPicture640(AsBlob(file));

  EXPECT_TRUE(SameBytes(Plane(0, 0, 38400), PlaneOf(pixels, 0), "plane 0", 80));
  EXPECT_TRUE(SameBytes(Plane(1, 0, 38400), PlaneOf(pixels, 1), "plane 1", 80));
  EXPECT_TRUE(SameBytes(Plane(2, 0, 65536), std::vector<uint8_t>(65536, 0), "plane 2", 80));
  EXPECT_TRUE(SameBytes(Plane(3, 0, 65536), std::vector<uint8_t>(65536, 0), "plane 3", 80));
  EXPECT_TRUE(SameBytes(Shadow(), [&] {
    std::vector<uint8_t> want(768, 0);
    for (int i = 0; i < 12; ++i) want[i] = rgb[i] >> 2;
    return want;
  }(), "palette shadow"));
  // The Map Mask at the start and at each of the 960 plane switches only.
  ASSERT_EQ(writes.size(), 2u * 961u);
  // Each setting is a pair of writes: index 2 to the sequencer's 0x3C4, then the mask to 0x3C5.
  // The mask alternates between 1 and 2, and the last setting, number 960, selects plane 0 again
  // after the final row. Any DAC write would break the count above.
  for (size_t i = 0; i < writes.size(); i += 2) {
    ASSERT_EQ(writes[i].port, 0x3C4);
    ASSERT_EQ(writes[i].value, 0x02u);
    ASSERT_EQ(writes[i + 1].port, 0x3C5);
    ASSERT_EQ(writes[i + 1].value, (i / 2) % 2 == 0 ? 1u : 2u) << "switch " << i / 2;
  }
}

// A row is stored as 80 bytes for plane 0 followed by 80 for plane 1. Both leads stop 5 bytes
// short of such a boundary, at byte 75 or at 80 + 75 = 155, so the run of 10 is split in halves.
TEST_F(Picture640Test, RunsCrossPlaneAndRowEnds) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> lead;  // the bytes before the run of 10
    int firstPlane;
    uint32_t firstAt;  // where the run's first 5 bytes land
    int secondPlane;
    uint32_t secondAt;  // where its last 5 land
  };
  const std::vector<Case> cases = {
      {"from plane 0 into plane 1 of the same row",
       [](std::vector<uint8_t>& b) { AppendLiteral(b, std::vector<uint8_t>(75, 0x11)); }, 0, 75, 1, 0},
      {"from plane 1 into plane 0 of the next row",
       [](std::vector<uint8_t>& b) {
         AppendRun(b, 80, 0x11);
         AppendRun(b, 75, 0x22);
       },
       1, 75, 0, 80},
  };
  for (const Case& c : cases) {
    SetVideoMode(0x12);
    std::vector<uint8_t> body;
    c.lead(body);
    AppendRun(body, 10, 0xAB);
    ShowPicture640(AsBlob(HiRes(body)));
    // Six bytes are read though five are expected, so a half that runs on in the wrong plane is
    // noticed.
    EXPECT_EQ(Plane(c.firstPlane, c.firstAt, 6), (std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0}))
        << c.name;
    EXPECT_EQ(Plane(c.secondPlane, c.secondAt, 6), (std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0}))
        << c.name;
  }
}

// The end of the picture is tested between control bytes, not within a run, so the run that
// completes the last row is written out in full and may spill into the row below.
TEST_F(Picture640Test, StopsAfterTheControlByteThatCompletesRow479) {
  std::vector<uint8_t> body;
  for (int row = 0; row < 479; ++row) {
    AppendRun(body, 80, 0x11);
    AppendRun(body, 80, 0x22);
  }
  AppendRun(body, 80, 0x11);
  AppendRun(body, 75, 0x22);
  AppendRun(body, 10, 0x5C);  // ends 5 bytes into row 480
  AppendRun(body, 10, 0x66);  // never expanded
  AppendLiteral(body, {1, 2, 3});

  ShowPicture640(AsBlob(HiRes(body)));

  std::vector<uint8_t> plane0(38400, 0x11);
  std::vector<uint8_t> plane1(38400, 0x22);
  std::fill(plane1.end() - 5, plane1.end(), 0x5C);
  plane0.insert(plane0.end(), {0x5C, 0x5C, 0x5C, 0x5C, 0x5C});  // completed below the picture
  // Both expected planes are extended with zeros to 38,605 bytes, which would reveal the 0x66 run
  // or the literal had they been expanded.
  plane0.insert(plane0.end(), 200, 0);
  plane1.insert(plane1.end(), 205, 0);
  EXPECT_TRUE(SameBytes(Plane(0, 0, 38605), plane0, "plane 0", 80));
  EXPECT_TRUE(SameBytes(Plane(1, 0, 38605), plane1, "plane 1", 80));
  // The globals keep the position after the spill: row 480 is one past the last row, and 5 is the
  // number of bytes that landed in it.
  EXPECT_EQ(hiResRow, 480u);
  EXPECT_EQ(hiResColumn, 5u);
}

TEST_F(Picture640Test, IncompletePicturesShowWhatWasUnpacked) {
  for (uint8_t& v : PaletteShadow) v = 0x22;
  std::vector<uint8_t> body;
  // The run fills the 80 bytes of plane 0 and the first 20 of plane 1 in row 0. The cut literal
  // behind it draws nothing.
  AppendRun(body, 100, 0x3C);
  body.push_back(0x05);  // a literal of 6 with nothing behind it
  std::vector<uint8_t> file = HiRes(body);

  ShowPicture640(AsBlob(file));

  std::vector<uint8_t> plane0(38400, 0);
  std::vector<uint8_t> plane1(38400, 0);
  std::fill(plane0.begin(), plane0.begin() + 80, 0x3C);
  std::fill(plane1.begin(), plane1.begin() + 20, 0x3C);
  EXPECT_TRUE(SameBytes(Plane(0, 0, 38400), plane0, "plane 0", 80));
  EXPECT_TRUE(SameBytes(Plane(1, 0, 38400), plane1, "plane 1", 80));
  EXPECT_EQ(PaletteShadow[0], 0x80 >> 2);
  EXPECT_EQ(PaletteShadow[12], 0x22) << "behind the CMAP";

  SetVideoMode(0x12);
  // With no BODY at all the palette is still taken over: 0x40 >> 2 is 0x10.
  ShowPicture640(AsBlob(Form("ILBM", {{"CMAP", std::vector<uint8_t>(12, 0x40)}})));
  EXPECT_TRUE(SameBytes(Plane(0, 0, 38400), std::vector<uint8_t>(38400, 0), "plane 0", 80)) << "no BODY";
  EXPECT_EQ(PaletteShadow[0], 0x10);
}

// The decoders write the screen they are given and nothing else: no DAC
// port, neither the palette shadow nor the player's record of the last
// picture. The 640x480 one reaches its planes through the map mask and hands
// back where it stopped; the palette goes only where it is asked to go.
TEST_F(PictureTest, DecodersWriteOnlyTheirDestination) {
  // Markers for the shared state, chosen to differ from what decoding these pictures would leave
  // there, so that LeftAlone can detect a write.
  for (uint8_t& v : PaletteShadow) v = 0x11;
  hiResColumn = 7;
  hiResRow = 9;
  hiResPlane = 0x12;
  std::vector<uint8_t> dac;
  std::vector<machine::TraceEvent> writes;
  // After the mode is set, which sets the DAC too.
  auto Trace = [&] {
    OutPortByte(0x3C8, 0);
    for (int i = 0; i < 768; ++i) OutPortByte(0x3C9, static_cast<uint8_t>(i % 61));
    dac.assign(machine::Dac(), machine::Dac() + 768);
    writes.clear();
    machine::SetTrace([&](const machine::TraceEvent& e) {
      if (e.kind == machine::TraceKind::PortWrite) writes.push_back(e);
    });
  };
  auto LeftAlone = [&](const char* name) {
    machine::SetTrace(nullptr);
    EXPECT_TRUE(SameBytes(Shadow(), std::vector<uint8_t>(768, 0x11), "palette shadow")) << name;
    EXPECT_EQ(std::vector<uint8_t>(machine::Dac(), machine::Dac() + 768), dac) << name;
    EXPECT_EQ(hiResColumn, 7u) << name;
    EXPECT_EQ(hiResRow, 9u) << name;
    EXPECT_EQ(hiResPlane, 0x12u) << name;
  };

  {
    SetVideoMode(0x13);
    const std::vector<uint8_t> pixels = TestPixels320();
    const std::vector<uint8_t> rgb = TestRgb();
    const std::vector<uint8_t> file = WritePicture320(pixels.data(), rgb.data());
    PictureLayout layout;
    ASSERT_TRUE(ParsePicture(AsBlob(file), Picture320Bytes, layout));
    Trace();
    DecodePicture320(AsBlob(file), layout, ScreenWindow);
    // The buffer is one byte longer than a full palette and filled with 0x99. The picture offers
    // 768 values but only 48 are requested, so everything from index 48 on must keep the filler.
    std::vector<uint8_t> palette(769, 0x99);
    ReadPalette(AsBlob(file), layout.palette, 48, palette.data());
    EXPECT_TRUE(writes.empty()) << "320x200: " << writes.size() << " port writes";
    LeftAlone("320x200");
    EXPECT_TRUE(SameBytes(Screen13(0, 64000), pixels, "screen", 320));
    std::vector<uint8_t> want = Shifted(rgb, 48);
    want.resize(769, 0x99);
    EXPECT_TRUE(SameBytes(palette, want, "the palette asked for"));
  }

  struct Case640 {
    const char* name;
    std::vector<uint8_t> pixels;  // empty: the BODY is a run of 100 and a cut literal
    HiResCursor end;
  };
  // Where decoding stops: the whole picture ends at column 0 of row 480 with plane 0 next. The cut
  // one has written 80 + 20 bytes, so it stops at column 20 of row 0 in plane 1.
  const Case640 cases[] = {
      {"the whole picture", TestPixels640(), HiResCursor{0, 480, 0x55}},
      {"cut in plane 1 of row 0", {}, HiResCursor{20, 0, 0xAA}},
  };
  for (const Case640& c : cases) {
    SetVideoMode(0x12);
    const uint8_t rgb[12] = {};
    std::vector<uint8_t> body;
    AppendRun(body, 100, 0x3C);
    body.push_back(0x05);
    const std::vector<uint8_t> file =
        c.pixels.empty() ? Form("ILBM", {{"BMHD", Bmhd(640, 480, 2)}, {"CMAP", std::vector<uint8_t>(12, 0x80)},
                                         {"BODY", body}})
                         : WritePicture640(c.pixels.data(), rgb);
    PictureLayout layout;
    ASSERT_TRUE(ParsePicture(AsBlob(file), Picture640Bytes, layout)) << c.name;
    Trace();
    // The position comes back as the return value; LeftAlone then checks that the globals
    // ShowPicture640 updates still hold their markers.
    const HiResCursor end = DecodePicture640(AsBlob(file), layout, ScreenWindow);
    for (const machine::TraceEvent& e : writes)
      EXPECT_TRUE(e.port == 0x3C4 || e.port == 0x3C5) << c.name << ": port " << e.port;
    LeftAlone(c.name);
    EXPECT_EQ(end.column, c.end.column) << c.name;
    EXPECT_EQ(end.row, c.end.row) << c.name;
    EXPECT_EQ(end.plane, c.end.plane) << c.name;
    if (!c.pixels.empty()) {
      EXPECT_TRUE(SameBytes(Plane(0, 0, 38400), PlaneOf(c.pixels, 0), "plane 0", 80)) << c.name;
      EXPECT_TRUE(SameBytes(Plane(1, 0, 38400), PlaneOf(c.pixels, 1), "plane 1", 80)) << c.name;
    } else {
      // Twenty bytes of the run reach plane 1, and the zero at index 20 shows that the cut literal
      // wrote nothing.
      std::vector<uint8_t> plane1(21, 0x3C);
      plane1[20] = 0;
      EXPECT_EQ(Plane(1, 0, 21), plane1) << c.name;
    }
  }
}

}  // namespace
}  // namespace picture_test
