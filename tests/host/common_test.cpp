// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces the front ends share: options, settings, placement, PNG, WAV, keys.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "host/capture/options.h"
#include "host/common/frame_image.h"
#include "host/common/indexed_crc.h"
#include "host/common/png_file.h"
#include "host/common/printable_name.h"
#include "host/common/scan_codes.h"
#include "host/common/wav_file.h"
#include "host/common/window_layout.h"
#include "platform/machine.h"
#include "show_folder.h"

namespace {

using host::CaptureOptions;

// Calls the shared host functions directly, without starting the capture program, and compares
// results with values worked out by hand. It covers argument parsing with its limits, the escaping
// of names, key codes, window settings and geometry, then pictures, WAV files and the checksum of
// indexed pictures. Parsers are tried with good and bad input, and a refusal must name its reason.
// Files are written to fresh directories and read back, and the WAV header is also read while its
// writer is still open.
TEST(CaptureArguments, AcceptsEveryOption) {
  CaptureOptions options;
  std::string error;
  ASSERT_TRUE(host::ParseCaptureArguments({"-C", "show", "--log", "a.log", "--png", "frames", "--at", "0,7,3",
                                           "--key", "esc@1500", "--key", "Q@20", "--wav", "m.wav", "--sheet",
                                           "s.png"},
                                          options, error))
      << error;
  EXPECT_EQ(options.directory, "show");
  EXPECT_EQ(options.logPath, "a.log");
  EXPECT_EQ(options.pngDirectory, "frames");
  // The frames were given as 0,7,3: the set puts them in order, so the order on the command line
  // does not matter.
  EXPECT_EQ(options.at, (std::set<uint64_t>{0, 3, 7}));
  ASSERT_EQ(options.keys.size(), 2u);
  EXPECT_EQ(options.keys[0].code, 0x01);
  EXPECT_EQ(options.keys[0].atMs, 1500u);
  // The key was given as a capital Q and yields the code of q, so letter case is ignored in key
  // names.
  EXPECT_EQ(options.keys[1].code, 0x10);
  EXPECT_EQ(options.keys[1].atMs, 20u);
  EXPECT_EQ(options.wavPath, "m.wav");
  EXPECT_EQ(options.sheetPath, "s.png");
  // FOLDER is -C's other spelling; the version and the machine without the card.
  ASSERT_TRUE(host::ParseCaptureArguments({"--version", "--no-sound-card", "myshow"}, options, error)) << error;
  EXPECT_EQ(options.directory, "myshow");
  EXPECT_TRUE(options.version);
  EXPECT_TRUE(options.noSoundCard);
  // A value joined to its option reads as one apart from it.
  ASSERT_TRUE(host::ParseCaptureArguments({"--log=a.log", "--png=d", "--every=5", "--key=esc@9", "-V"}, options,
                                          error))
      << error;
  EXPECT_EQ(options.logPath, "a.log");
  EXPECT_EQ(options.pngDirectory, "d");
  EXPECT_EQ(options.every, 5u);
  // The same options object has been through two earlier calls, the first of which stored a key at
  // 1500 ms. Finding 9 in first place shows that old keys do not stay in front of new ones.
  EXPECT_EQ(options.keys.at(0).atMs, 9u);
  EXPECT_TRUE(options.version);
}

TEST(CaptureArguments, RejectsBadOptionsWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* mention;  // the message names this
  };
  // Each entry pairs arguments with a piece of text the message must contain. Of the two huge key
  // times, the 19-digit one still fits in 64 bits and fails against the show's length, while the
  // 23-digit one cannot be held at all and is refused as a number.
  const Case cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\" (see --help)"},
      {{"--log="}, "--log needs a non-empty value"},
      {{"--no-sound-card=1"}, "--no-sound-card takes no value"},
      {{""}, "the show folder is an empty name"},
      {{"a", "b"}, "one show folder only"},
      {{"-C", "a", "b"}, "one show folder only"},
      {{"--log"}, "--log"},
      {{"--every", "5"}, "--png"},
      {{"--png", "d", "--every", "0"}, "--every"},
      {{"--png", "d", "--every", "x"}, "--every"},
      {{"--png", "d", "--every", "2", "--at", "1"}, "exclude"},
      {{"--png", "d", "--at", "1,,2"}, "--at"},
      {{"--png", "d", "--at", "-1"}, "--at"},
      {{"--key", "esc"}, "NAME@MS"},
      {{"--key", "@100"}, "NAME@MS"},
      {{"--key", "esc@"}, "milliseconds"},
      {{"--key", "esc@12x"}, "milliseconds"},
      {{"--key", "nosuchkey@100"}, "nosuchkey"},
      // Numbers past what the show can reach, and past what 64 bits hold.
      {{"--key", "esc@8839932038604383773"}, "the show is over"},
      {{"--key", "esc@99999999999999999999999"}, "milliseconds"},
      {{"--key", "esc@" + std::to_string(host::ShowLimitMs() + 1)}, "the show is over"},
      {{"--png", "d", "--every", std::to_string(host::ShowLimitFrames() + 1)}, "--every"},
      {{"--png", "d", "--at", "3," + std::to_string(host::ShowLimitFrames())}, "--at"},
  };
  for (const Case& c : cases) {
    // Options and error start fresh for each case, so a message left by the previous one cannot
    // satisfy the check.
    CaptureOptions options;
    std::string error;
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_FALSE(host::ParseCaptureArguments(c.args, options, error)) << joined;
    EXPECT_NE(error.find(c.mention), std::string::npos) << joined << "-> " << error;
  }
}

TEST(CaptureArguments, NumbersUpToTheShowsLengthAreTaken) {
  // The default show: 123.4 s of script, under the limit with room for fades.
  EXPECT_GT(host::ShowLimitMs(), 124000u);
  EXPECT_LT(host::ShowLimitMs(), 150000u);
  CaptureOptions options;
  std::string error;
  // The two limits count differently. Frames are numbered from 0, so the last valid one is the
  // limit less 1, and the limit itself is refused. A key time equal to the millisecond limit is
  // still accepted, and one more is not.
  const std::string lastFrame = std::to_string(host::ShowLimitFrames() - 1);
  ASSERT_TRUE(host::ParseCaptureArguments({"--key", "esc@" + std::to_string(host::ShowLimitMs()), "--png", "d", "--at",
                                           "0," + lastFrame},
                                          options, error))
      << error;
  EXPECT_EQ(options.keys[0].atMs, host::ShowLimitMs());
  EXPECT_EQ(options.at.count(host::ShowLimitFrames() - 1), 1u);
}

TEST(PrintableName, ControlCharactersBecomeCEscapes) {
  // The NUL case passes its length, 6, because the string would otherwise end at the zero. The
  // literal with \x9b is split in two since the 2 after it would be read as another hex digit.
  // U+00A0 is the first character past the C1 controls and stays as it is, as does a lone 0xC2 at
  // the end.
  const std::pair<std::string, std::string> cases[] = {
      {"plain/name.log", "plain/name.log"},
      {"two\nlines", "two\\nlines"},
      {"tab\there\r", "tab\\there\\r"},
      {std::string("nul\0in", 6), "nul\\x00in"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b" "2J", "csi\\xc2\\x9b2J"},   // U+009B, a C1 control in UTF-8
      {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},  // other UTF-8 as it is
      {"back\\slash", "back\\slash"},
      {"end\xc2", "end\xc2"},
  };
  for (const auto& [name, shown] : cases) {
    EXPECT_EQ(host::PrintableName(name), shown);
    // This holds because a backslash is passed through unescaped: the two characters that replaced
    // a newline are ordinary ones on the second pass.
    EXPECT_EQ(host::PrintableName(host::PrintableName(name)), shown) << "escaping twice changes nothing";
  }
}

TEST(ScanCodes, NamesGiveSetOneMakeCodes) {
  const std::map<std::string, uint8_t> expected = {
      {"esc", 0x01}, {"space", 0x39}, {"enter", 0x1C}, {"a", 0x1E}, {"z", 0x2C}, {"q", 0x10},
      {"m", 0x32},   {"l", 0x26},     {"1", 0x02},     {"0", 0x0B}, {"f1", 0x3B}, {"F10", 0x44},
  };
  for (const auto& [name, code] : expected) {
    // Reset for each name, so a code from the previous name cannot pass for a result.
    uint8_t got = 0;
    ASSERT_TRUE(host::ScanCodeForKeyName(name, got)) << name;
    EXPECT_EQ(got, code) << name;
  }
  uint8_t got = 0;
  EXPECT_FALSE(host::ScanCodeForKeyName("", got));
  // F10 is the last function key accepted, and two letters together are not taken as the first of
  // them.
  EXPECT_FALSE(host::ScanCodeForKeyName("f11", got));
  EXPECT_FALSE(host::ScanCodeForKeyName("ab", got));
}

TEST(WindowSettings, EnvironmentValuesAndFallbacks) {
  // Static, so that the lambda below can use the map without capturing it and remains usable where
  // a plain function pointer is expected.
  static std::map<std::string, std::string> env;
  auto lookup = [](const char* name) -> const char* {
    auto it = env.find(name);
    // An unset variable gives null, as getenv does. The pointer belongs to the string in the map
    // and is valid only until the map is next assigned.
    return it == env.end() ? nullptr : it->second.c_str();
  };
  std::vector<std::string> warnings;
  env = {};
  host::WindowSettings s = host::WindowSettingsFromEnvironment(warnings, lookup);
  EXPECT_FALSE(s.fullscreen);
  EXPECT_EQ(s.scale, 3u);
  EXPECT_EQ(s.filter, host::WindowFilterSharp);
  EXPECT_TRUE(s.vsync);
  EXPECT_TRUE(warnings.empty());

  env = {{"TESSALOC_FULLSCREEN", "1"}, {"TESSALOC_SCALE", "2"}, {"TESSALOC_FILTER", "nearest"}, {"TESSALOC_VSYNC", "0"}};
  s = host::WindowSettingsFromEnvironment(warnings, lookup);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_EQ(s.scale, 2u);
  EXPECT_EQ(s.filter, host::WindowFilterNearest);
  EXPECT_FALSE(s.vsync);
  EXPECT_TRUE(warnings.empty());

  // Each of the four values is unusable, so each setting falls back to the default seen in the
  // first part and adds one warning. The list was still empty before this call, hence exactly 4.
  env = {{"TESSALOC_FULLSCREEN", "yes"}, {"TESSALOC_SCALE", "0"}, {"TESSALOC_FILTER", "blur"}, {"TESSALOC_VSYNC", "off"}};
  s = host::WindowSettingsFromEnvironment(warnings, lookup);
  EXPECT_FALSE(s.fullscreen);
  EXPECT_EQ(s.scale, 3u);
  EXPECT_EQ(s.filter, host::WindowFilterSharp);
  EXPECT_TRUE(s.vsync);
  EXPECT_EQ(warnings.size(), 4u);
}

TEST(WindowLayout, LetterboxKeepsFourToThreeCentred) {
  struct Case {
    int32_t w, h;
    host::PictureRect expect;
  };
  // At 1920x1080 the height decides: 1080 * 4 / 3 = 1440 wide, and (1920 - 1440) / 2 = 240 at the
  // left. At 800x1000 the width decides: 600 high, 200 from the top. At 1001x750 one column is
  // left over, and half of it rounds down to 0. A window without width gives an empty rectangle.
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}},     {1920, 1080, {240, 0, 1440, 1080}},
      {800, 1000, {0, 200, 800, 600}},  {1001, 750, {0, 0, 1000, 750}},
      {0, 100, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const host::PictureRect r = host::LetterboxRect(c.w, c.h);
    EXPECT_EQ(r.x, c.expect.x) << c.w << "x" << c.h;
    EXPECT_EQ(r.y, c.expect.y) << c.w << "x" << c.h;
    EXPECT_EQ(r.width, c.expect.width) << c.w << "x" << c.h;
    EXPECT_EQ(r.height, c.expect.height) << c.w << "x" << c.h;
  }
}

TEST(WindowLayout, PrescaleReachesTheTargetWithinTheLimit) {
  // The factor is the target size over the source size, rounded up and kept between 1 and the last
  // argument. 4000 / 200 would be 20 and is cut to 8.
  EXPECT_EQ(host::PrescaleFactor(320, 960, 8), 3u);
  EXPECT_EQ(host::PrescaleFactor(200, 720, 8), 4u);   // 3.6 rounds up
  EXPECT_EQ(host::PrescaleFactor(640, 320, 8), 1u);   // never below 1
  EXPECT_EQ(host::PrescaleFactor(200, 4000, 8), 8u);
}

TEST(FrameImage, PngRoundTripAndCrcOfTheRgbBytes) {
  const std::string dir = hosttest::FreshDirectory("png");
  std::vector<uint8_t> rgb(7 * 5 * 3);
  // The values wrap at 256, so byte 7 is 7 * 37 + 11 = 270, stored as 14. Neighbouring bytes
  // differ, and a row of 7 pixels is 21 bytes, so swapped channels or padding added to rows would
  // not go unnoticed.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + 11);
  std::string error;
  ASSERT_TRUE(host::WritePng(dir + "/a.png", 7, 5, rgb.data(), error)) << error;
  host::RgbImage back;
  ASSERT_TRUE(host::ReadPng(dir + "/a.png", back, error)) << error;
  EXPECT_EQ(back.width, 7u);
  EXPECT_EQ(back.height, 5u);
  EXPECT_EQ(back.rgb, rgb);

  machine::VgaFrame frame;
  frame.width = 7;
  frame.height = 5;
  // The frame only points at the bytes of the vector, which must therefore stay alive and
  // unresized while the frame is used.
  frame.rgb = rgb.data();
  // zlib's check value of "123456789" pins the polynomial.
  EXPECT_EQ(host::Crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(host::FrameCrc(frame), host::Crc32(rgb.data(), rgb.size()));

  EXPECT_FALSE(host::WritePng(dir + "/no/such/dir/a.png", 7, 5, rgb.data(), error));
  // The message has to contain the path, as the caller shows it to the user without other context.
  EXPECT_NE(error.find("no/such/dir/a.png"), std::string::npos) << error;
  EXPECT_FALSE(host::ReadPng(dir + "/missing.png", back, error));
  EXPECT_NE(error.find("missing.png"), std::string::npos) << error;
}

TEST(FrameImage, NearestResizeStretchesRowsEvenly) {
  host::RgbImage source;
  source.width = 2;
  source.height = 2;
  source.rgb = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  // Columns simply double. For rows the centre of target row 1 lies at 1.5 * 2 / 3 = 1.0, the
  // start of source row 1, so that row is used for two of the three target rows.
  const host::RgbImage out = host::ResizeNearest(source, 4, 3);
  // Target row 1 is centred on the boundary and takes source row 1.
  const uint8_t expect[] = {1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
  ASSERT_EQ(out.rgb.size(), 36u);
  // The three channels of a source pixel are equal, so looking at the first byte of each target
  // pixel is enough to tell which one was taken.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out.rgb[i * 3], expect[i]) << "pixel " << i;
}

TEST(WavFile, HeaderDescribesFortyEightKiloHertzStereo) {
  const std::string path = hosttest::FreshDirectory("wav") + "/a.wav";
  host::WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.Open(path, error)) << error;
  const int16_t samples[6] = {1, -1, 2, -2, 3, -3};
  // The count is in stereo frames, not values: 3 stands for the six numbers above.
  ASSERT_TRUE(wav.Append(samples, 3));
  ASSERT_TRUE(wav.AppendSilence(5000));
  ASSERT_TRUE(wav.Close(error)) << error;
  const std::vector<uint8_t> bytes = hosttest::ReadFileBytes(path);
  // 3 frames of samples and 5000 of silence, at 4 bytes each, follow the 44-byte header: 20056
  // bytes in total.
  ASSERT_EQ(bytes.size(), 44u + 5003u * 4u);
  auto le32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24; };
  auto le16 = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  // The RIFF length leaves out the mark and the length field themselves, so it is 20056 - 8 =
  // 20048.
  EXPECT_EQ(le32(4), bytes.size() - 8);
  EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(le16(20), 1);       // PCM
  EXPECT_EQ(le16(22), 2);       // stereo
  EXPECT_EQ(le32(24), 48000u);
  // Bytes per second: 48000 frames of two 16-bit values.
  EXPECT_EQ(le32(28), 192000u);
  EXPECT_EQ(le16(34), 16);
  EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
  EXPECT_EQ(le32(40), 5003u * 4u);
  // Offset 46 holds the right channel of the first frame. Reading it back as -1 checks the order
  // of the channels and the sign together.
  EXPECT_EQ(static_cast<int16_t>(le16(44 + 2)), -1);
}

TEST(WavFile, OnDiskHeaderFollowsTheSamplesEverySecond) {
  // What a capture that dies leaves: read while the writer is still open.
  const std::string path = hosttest::FreshDirectory("wav-sync") + "/a.wav";
  host::WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.Open(path, error)) << error;
  // Opens the file anew by its path at each call, so it sees what has reached the file and not
  // what the writer still holds. A file too short for a header counts as a length of 0.
  auto onDisk = [&] {
    const std::vector<uint8_t> b = hosttest::ReadFileBytes(path);
    const uint32_t header = b.size() >= 44 ? b[40] | b[41] << 8 | b[42] << 16 | uint32_t(b[43]) << 24 : 0;
    return std::make_pair(header, b.size());
  };
  EXPECT_EQ(onDisk(), std::make_pair(0u, size_t{44})) << "the header is on disk from the start";
  // Just over two seconds, 96100 frames. The header may lag by up to 48000 frames, so it must
  // already declare at least 48100 of them, or 192400 bytes.
  const uint32_t frames = 48000 * 2 + 100;
  ASSERT_TRUE(wav.AppendSilence(frames));
  // At most a second behind, never claiming more than follows it.
  const auto [header, size] = onDisk();
  EXPECT_GE(header, (frames - 48000) * 4);
  // The samples must be in the file before the header counts them. In the other order, a capture
  // that died between the two writes would leave a header promising data that is not there.
  EXPECT_GE(size, 44u + header);
  ASSERT_TRUE(wav.Close(error)) << error;
  EXPECT_EQ(onDisk(), std::make_pair(frames * 4, size_t{44} + frames * 4));
}

TEST(WavFile, AudioFramesFollowMachineTime) {
  EXPECT_EQ(host::AudioFramesBefore(0), 0u);
  EXPECT_EQ(host::AudioFramesBefore(machine::TicksPerSecond), 48000u);
  // One tick short of a second must not count the last audio frame, so the conversion rounds down.
  EXPECT_EQ(host::AudioFramesBefore(machine::TicksPerSecond - 1), 47999u);
  // Long shows do not overflow: 10 hours.
  EXPECT_EQ(host::AudioFramesBefore(machine::TicksPerSecond * 36000), 48000ull * 36000);
}

}  // namespace

namespace {

TEST(FrameImage, AreaResizeAveragesWhatEachPixelCovers) {
  host::RgbImage source;
  source.width = 3;
  source.height = 1;
  source.rgb = {0, 0, 0, 90, 90, 90, 180, 180, 180};
  // Two target pixels cover 1.5 source pixels each.
  host::RgbImage out = host::ResizeArea(source, 2, 1);
  ASSERT_EQ(out.rgb.size(), 6u);
  EXPECT_EQ(out.rgb[0], 30);   // (0 + 90 / 2) / 1.5
  EXPECT_EQ(out.rgb[3], 150);  // (90 / 2 + 180) / 1.5
  // Equal sizes copy.
  out = host::ResizeArea(source, 3, 1);
  // With equal sizes each target pixel covers exactly one source pixel, so averaging must not
  // alter a value.
  EXPECT_EQ(out.rgb, source.rgb);
}

}  // namespace

// The log's CRC from indices and a palette is the CRC of the RGB bytes they
// make, for any size, any use of the palette and palettes changing over one
// prepared picture.
TEST(IndexedCrc, EqualsTheCrcOfTheRgbBytes) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated. The generator
  // runs on through the cases, which means that adding or moving one changes the data of those
  // after it. Bits 16 to 23 are used because the lowest bits of such a generator repeat quickly.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  struct Case {
    const char* name;
    size_t pixels;
    int kind;  // 0 noise, 1 one index, 2 runs of a few, 3 every index in turn
  };
  const Case cases[] = {
      {"one pixel", 1, 0},      {"three pixels", 3, 0},   {"seven pixels", 7, 2},   {"seventeen pixels", 17, 0},
      {"four runs of a step, a step and a pixel more", 81, 0}, {"four runs, three steps and 15 pixels", 1023, 2},
      {"320x200 noise", 64000, 0}, {"320x200 one index", 64000, 1}, {"640x480 runs", 307200, 2},
      {"640x400 every index", 256000, 3},
  };
  // One object serves pictures of growing and shrinking size, so anything kept from a larger
  // picture would spoil the result for the next.
  host::IndexedCrc crc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> indices(c.pixels);
    for (size_t i = 0; i < c.pixels; ++i) {
      // The third kind makes runs of 37 pixels from the indices 0, 51, 102, 153 and 204. The
      // fourth counts upwards and wraps to 0 after 255.
      indices[i] = c.kind == 0   ? next()
                   : c.kind == 1 ? 7
                   : c.kind == 2 ? static_cast<uint8_t>((i / 37) % 5 * 51)
                                 : static_cast<uint8_t>(i);
    }
    crc.Prepare(indices.data(), indices.size());
    // The same picture in sixteen colours, as the planar modes have it.
    std::vector<uint8_t> sixteen(indices);
    // Keeps the low four bits, so 51 (0x33) becomes 3 and 204 (0xCC) becomes 12.
    for (uint8_t& v : sixteen) v &= 0x0F;
    for (int palettes = 0; palettes < 3; ++palettes) {
      // 256 colours of three bytes. The sixteen-colour picture uses only the first 48 of them.
      uint8_t palette[768];
      for (uint8_t& b : palette) b = next();
      std::vector<uint8_t> rgb(c.pixels * 3);
      for (size_t i = 0; i < c.pixels; ++i) std::memcpy(&rgb[3 * i], palette + 3 * indices[i], 3);
      // The picture was prepared once, before the loop, and only the palette is new. From the
      // second round on, this also shows that the sixteen-colour calls in between leave the
      // prepared picture intact.
      EXPECT_EQ(crc.Crc(palette), host::Crc32(rgb.data(), rgb.size())) << "palette " << palettes;
      // The same buffer now takes the expected bytes of the sixteen-colour picture, so this line
      // must come after the comparison above.
      for (size_t i = 0; i < c.pixels; ++i) std::memcpy(&rgb[3 * i], palette + 3 * sixteen[i], 3);
      // Twice: the second time from the tables the first one made.
      for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(crc.CrcOfSixteenColours(sixteen.data(), sixteen.size(), palette),
                  host::Crc32(rgb.data(), rgb.size()))
            << "sixteen colours, palette " << palettes;
      }
    }
  }
}
