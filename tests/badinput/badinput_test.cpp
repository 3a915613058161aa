// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-show runs on damaged and hand-made inputs through tessaloc-capture:
// every run ends by itself, within its time bound, never by a signal, either
// with the show gone through and "Tessaloc" (exit 0), stopped in order with
// a message naming VELTRA.DAT (exit 1), or, for outputs that cannot be
// written, refused or stopped at once (exit 2). One run is stopped by
// SIGTERM on purpose (exit 143). Rows with outputs check what is left.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/byterun1.h"
#include "authoring/iff_writer.h"
#include "authoring/mod_writer.h"
#include "host/common/frame_image.h"
#include "support/machine_fixture.h"
#include "pack/data_pack.h"
#include "support/pack_fixture.h"
#include "support/test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Script entries standing for each blob kind, and Esc just after each ends
// (machine time), where the rest of the show adds nothing.
constexpr int PictureEntry = 0;
constexpr int AnimEntry = 6;
constexpr int FliEntry = 11;
constexpr int HiResEntry = 16;
constexpr int EscAfterPicture = 8200;
constexpr int EscAfterAnim = 50200;
constexpr int EscAfterFli = 76800;
constexpr int EscAfterHiRes = 112700;
constexpr int NoEsc = -1;

// Wall-clock bound of one run; a whole show takes a few seconds.
constexpr int TimeBoundSeconds = 240;

enum Ending {
  EndsNormally,     // exit 0, "Tessaloc"
  StopsOnPack,      // exit 1, a line naming VELTRA.DAT
  StopsOnOutput,    // exit 2: an output refused before the show or failing during it
  StopsOnSigterm,   // exit 143 after "stopped by SIGTERM after N frames"
};

// The test's own folder, beside the show folder: "@" in a row's options.
using Outputs = std::function<void(const fs::path& temp)>;
// What a row leaves there, checked after the run (stderr at hand).
using Left = std::function<void(const fs::path& temp, const std::string& err)>;

struct Case {
  const char* name;
  std::function<void(const fs::path&)> make;  // writes the show folder
  int escAtMs;
  Ending ending;
  const char* stdoutHas;   // "" for none
  const char* stderrHas;   // "" for none
  bool ultrasnd = false;   // with a Gravis card, so that the module's samples are uploaded
  const char* options = "";  // more capture options; "@" is the test's folder
  Outputs outputs = nullptr;  // prepares the test's folder for them
  Left left = nullptr;
  bool lockFolder = false;  // the show folder is made unreadable once the capture is started in it
  int termAfterLines = 0;   // SIGTERM once @/run.log holds this many lines
};

// A failing row names itself rather than dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Bytes GoodModule() {
  ModSong song;
  song.title = "bad input";
  song.samples[0].data.assign(256, 0);
  for (size_t i = 0; i < 256; ++i) song.samples[0].data[i] = static_cast<int8_t>((i & 32) ? 50 : -50);
  song.orders = {0};
  song.patterns.resize(1);
  song.patterns[0].resize(64 * 4);
  song.patterns[0][0] = ModNote{ModPeriod(1, 0), 1, 0, 0};
  return WriteMod(song);
}

// The show's 19 good blobs with some replaced, a good module.
std::function<void(const fs::path&)> Blobs(std::function<void(std::vector<Bytes>&)> change) {
  return [change](const fs::path& dir) {
    std::vector<Bytes> blobs = pack_fixture::BuiltInScriptBlobs();
    change(blobs);
    WriteBytes(dir / "VELTRA.DAT", pack_fixture::Pack(blobs));
    WriteBytes(dir / "MURANE.MOD", GoodModule());
  };
}

std::function<void(const fs::path&)> At(int entry, std::function<Bytes()> blob) {
  return Blobs([entry, blob](std::vector<Bytes>& blobs) { blobs[entry] = blob(); });
}

// Raw pack bytes, a good module.
std::function<void(const fs::path&)> RawPack(std::function<Bytes()> pack) {
  return [pack](const fs::path& dir) {
    WriteBytes(dir / "VELTRA.DAT", pack());
    WriteBytes(dir / "MURANE.MOD", GoodModule());
  };
}

// Good pack, this module (or none).
std::function<void(const fs::path&)> Module(std::function<Bytes()> module, bool present = true) {
  return [module, present](const fs::path& dir) {
    WriteBytes(dir / "VELTRA.DAT", pack_fixture::Pack(pack_fixture::BuiltInScriptBlobs()));
    if (present) WriteBytes(dir / "MURANE.MOD", module());
  };
}

// A small tmpfs at @/full where this process may mount one; else @/full is
// a plain folder and @/full.log leads to /dev/full. Either way a row that
// writes frames into @/full/frames and its log to @/full.log meets a full disk.
void FullDisk(const fs::path& temp) {
  fs::create_directory(temp / "full");
  if (mount("tessaloc-test", (temp / "full").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=192k") == 0) return;
  fs::create_symlink("/dev/full", temp / "full.log");
}

bool Mounted(const fs::path& dir) {
  struct stat a, b;
  return stat(dir.c_str(), &a) == 0 && stat(dir.parent_path().c_str(), &b) == 0 && a.st_dev != b.st_dev;
}

// The log's lines; whole lines only.
std::vector<std::string> LogLines(const fs::path& path) {
  const std::string text = ReadText(path);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << path << " ends inside a line";
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(b[at + i])} << (8 * i);
  return v;
}

// A WAV whose header describes exactly the samples that follow it.
void ExpectConsistentWav(const fs::path& path) {
  const std::string b = ReadText(path);
  ASSERT_GE(b.size(), 44u) << path;
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(b, 4), b.size() - 8) << "RIFF size of " << path;
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(Le32(b, 40), b.size() - 44) << "data size of " << path;
}

// Files under dir, hidden ones too.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  return names;
}

// Nothing the refused capture could have made.
Left NothingMade(std::vector<std::string> paths) {
  return [paths](const fs::path& temp, const std::string&) {
    for (const std::string& p : paths) EXPECT_FALSE(fs::exists(fs::symlink_status(temp / p))) << p << " was made";
  };
}

// The full disk stopped the capture at the frame it could not write: the
// PNGs before it are whole, nothing half-written or empty is left, the log
// holds the frames up to there and not the whole show.
// A FIFO and links where the frames and the sheet were once written before
// their rename, and at the frames' own names: none is opened or followed.
void SpecialFilesAtOutputNames(const fs::path& temp) {
  fs::create_directory(temp / "frames");
  WriteBytes(temp / "target", {'m', 'i', 'n', 'e'});
  ASSERT_EQ(mkfifo((temp / "frames/.frame-000000.png.part").c_str(), 0644), 0);
  fs::create_symlink(temp / "target", temp / "frames/.frame-000001.png.part");
  fs::create_symlink(temp / "target", temp / "frames/frame-000002.png");
  ASSERT_EQ(mkfifo((temp / ".sheet.png.part").c_str(), 0644), 0);
}

void LeftAfterSpecialFiles(const fs::path& temp, const std::string&) {
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(temp / "frames/.frame-000000.png.part")));
  EXPECT_EQ(fs::read_symlink(temp / "frames/.frame-000001.png.part"), temp / "target");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(temp / ".sheet.png.part")));
  EXPECT_EQ(ReadText(temp / "target"), "mine");
  // The link at a frame's name is replaced by the frame, not written through.
  for (const char* png : {"frames/frame-000000.png", "frames/frame-000001.png", "frames/frame-000002.png", "sheet.png"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temp / png))) << png;
    EXPECT_EQ(ReadText(temp / png).substr(0, 4), "\x89PNG") << png;
  }
  for (const fs::path& folder : {temp, temp / "frames"})
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().rfind(".tessaloc-", 0), std::string::npos)
          << "temporary file left: " << entry.path();
}

void LeftAfterFullDisk(const fs::path& temp, const std::string& err) {
  ExpectConsistentWav(temp / "run.wav");
  if (!Mounted(temp / "full")) {
    // The log on /dev/full failed at the first frame, before any PNG.
    EXPECT_NE(err.find("full.log: write failed"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(temp / "full" / "frames")) << "an empty frames folder was left";
    return;
  }
  const std::vector<std::string> log = LogLines(temp / "full.log");
  EXPECT_NE(err.find("frame-"), std::string::npos) << "the message names the frame's file: " << err;
  const std::vector<std::string> names = Names(temp / "full" / "frames");
  ASSERT_FALSE(names.empty());
  // Every frame has a PNG (those of unchanged pictures are links, which take
  // next to no room) but the one whose PNG did not fit.
  EXPECT_EQ(names.size() + 1, log.size()) << "the capture went on after the disk was full";
  for (const std::string& name : names) {
    ASSERT_EQ(name.rfind("frame-", 0), 0u) << "left behind: " << name;
    host::RgbImage image;
    std::string error;
    EXPECT_TRUE(host::ReadPng((temp / "full" / "frames" / name).string(), image, error)) << error;
    const size_t number = std::stoul(name.substr(6));
    ASSERT_LT(number, log.size());
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", host::Crc32(image.rgb.data(), image.rgb.size()));
    EXPECT_EQ(log[number].substr(log[number].size() - 8), crc) << name << " is not the frame its log line has";
  }
}

// Stopped by SIGTERM: the message's N is the log's line count, the log
// ends on a whole line, the WAV header is rewritten to its samples, which
// last as long as the frames.
void LeftAfterSigterm(const fs::path& temp, const std::string& err) {
  const std::string said = "stopped by SIGTERM after ";
  const size_t at = err.find(said);
  ASSERT_NE(at, std::string::npos) << err;
  const size_t frames = std::stoul(err.substr(at + said.size()));
  const std::vector<std::string> log = LogLines(temp / "run.log");
  EXPECT_EQ(log.size(), frames);
  ASSERT_FALSE(log.empty());
  ExpectConsistentWav(temp / "run.wav");
  const double lastFrameSeconds = std::stod(log.back().substr(log.back().find(' ') + 1)) / 1e6;
  const double wavSeconds = static_cast<double>(fs::file_size(temp / "run.wav") - 44) / 4 / 48000;
  EXPECT_NEAR(wavSeconds, lastFrameSeconds, 0.05);
}

Bytes PackOf(int records) {
  std::vector<Bytes> blobs = pack_fixture::BuiltInScriptBlobs();
  blobs.resize(records);
  return pack_fixture::Pack(blobs);
}

void PutBe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void PutBe16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void PutLe16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

size_t Find(const Bytes& b, const char* tag, size_t from = 0) {
  for (size_t i = from; i + 4 <= b.size(); ++i)
    if (std::memcmp(&b[i], tag, 4) == 0) return i;
  ADD_FAILURE() << "fixture lacks " << tag;
  return 0;
}

// Every tag after the first `keep` ones made unrecognisable.
Bytes Rename(Bytes b, const char* tag, size_t keep = 0) {
  size_t seen = 0;
  for (size_t i = 0; i + 4 <= b.size(); ++i)
    if (std::memcmp(&b[i], tag, 4) == 0 && seen++ >= keep) b[i] = 'X';
  return b;
}

Bytes Cut(Bytes b, size_t size) {
  b.resize(size);
  return b;
}

// A picture whose CMAP length field says `length`.
Bytes CmapLength(Bytes b, uint32_t length) {
  PutBe32(b, Find(b, "CMAP") + 4, length);
  return b;
}

// The ANIM fixture (320x200, four planes) with its BMHD changed.
Bytes AnimWithHeader(uint16_t width, uint16_t height, uint8_t planes) {
  Bytes b = pack_fixture::AnimBlob(0);
  size_t h = Find(b, "BMHD") + 8;
  PutBe16(b, h, width);
  PutBe16(b, h + 2, height);
  b[h + 8] = planes;
  return b;
}

// A small ANIM, 320x8 with one plane, whose deltas are given: frame 0 from
// a BODY, then one FORM with a DLTA per delta.
Bytes HandMadeAnim(const std::vector<Bytes>& deltas) {
  Bytes bmhd;
  AppendBe16(bmhd, 320);
  AppendBe16(bmhd, 8);
  AppendBe32(bmhd, 0);
  bmhd.push_back(1);  // planes
  bmhd.push_back(0);
  bmhd.push_back(1);  // ByteRun1
  bmhd.push_back(0);
  AppendBe16(bmhd, 0);
  bmhd.push_back(10);
  bmhd.push_back(11);
  AppendBe16(bmhd, 320);
  AppendBe16(bmhd, 200);
  Bytes cmap = {0, 0, 0, 255, 255, 255};
  Bytes row(40, 0xAA), body;
  for (int r = 0; r < 8; ++r) AppendByteRun1(body, row.data(), row.size());
  Bytes first;
  AppendIffChunk(first, "BMHD", bmhd);
  AppendIffChunk(first, "CMAP", cmap);
  AppendIffChunk(first, "BODY", body);
  Bytes forms = WrapIffForm("ILBM", first);
  for (const Bytes& d : deltas) {
    Bytes anhd(40, 0);
    anhd[0] = 5;
    Bytes chunks;
    AppendIffChunk(chunks, "ANHD", anhd);
    AppendIffChunk(chunks, "DLTA", d);
    Bytes form = WrapIffForm("ILBM", chunks);
    forms.insert(forms.end(), form.begin(), form.end());
  }
  return WrapIffForm("ANIM", forms);
}

// Delta data: plane 0's ops at offset 64, the other 15 entries 0.
Bytes Delta(const Bytes& ops, uint32_t plane0 = 64) {
  Bytes d(64, 0);
  PutBe32(d, 0, plane0);
  d.reserve(d.size() + ops.size());
  d.insert(d.end(), ops.begin(), ops.end());
  return d;
}

// An FLI of these frames: header with the given frame count and speed.
Bytes Fli(uint16_t frames, uint16_t speed, const std::vector<Bytes>& frameRecords) {
  Bytes b(128, 0);
  PutLe16(b, 4, 0xAF11);
  PutLe16(b, 6, frames);
  PutLe16(b, 8, 320);
  PutLe16(b, 10, 200);
  PutLe16(b, 16, speed);
  for (const Bytes& f : frameRecords) b.insert(b.end(), f.begin(), f.end());
  PutLe32(b, 0, static_cast<uint32_t>(b.size()));
  return b;
}

Bytes Chunk(uint16_t type, const Bytes& data, int64_t sizeOverride = -1) {
  Bytes c(6, 0);
  PutLe32(c, 0, sizeOverride >= 0 ? static_cast<uint32_t>(sizeOverride) : static_cast<uint32_t>(6 + data.size()));
  PutLe16(c, 4, type);
  c.reserve(c.size() + data.size());
  c.insert(c.end(), data.begin(), data.end());
  return c;
}

Bytes Frame(const std::vector<Bytes>& chunks, int64_t sizeOverride = -1, int chunkCount = -1) {
  Bytes f(16, 0);
  PutLe16(f, 4, 0xF1FA);
  PutLe16(f, 6, static_cast<uint16_t>(chunkCount >= 0 ? chunkCount : static_cast<int>(chunks.size())));
  for (const Bytes& c : chunks) f.insert(f.end(), c.begin(), c.end());
  PutLe32(f, 0, sizeOverride >= 0 ? static_cast<uint32_t>(sizeOverride) : static_cast<uint32_t>(f.size()));
  return f;
}

Bytes FullColour() {
  Bytes d = {1, 0, 0, 0};  // one packet: skip 0, 256 colours
  for (int i = 0; i < 768; ++i) d.push_back(static_cast<uint8_t>(i & 63));
  return d;
}

// BRUN: every row the same packets.
Bytes Brun(const Bytes& rowPackets, int rows = 200) {
  Bytes d;
  for (int r = 0; r < rows; ++r) d.insert(d.end(), rowPackets.begin(), rowPackets.end());
  return d;
}

Bytes Lc(uint16_t skip, uint16_t rows, const Bytes& perRow) {
  Bytes d(4, 0);
  PutLe16(d, 0, skip);
  PutLe16(d, 2, rows);
  for (int r = 0; r < rows; ++r) d.insert(d.end(), perRow.begin(), perRow.end());
  return d;
}

// A good first frame: the palette and a BRUN painting the screen.
Bytes FirstFrame() { return Frame({Chunk(11, FullColour()), Chunk(15, Brun({5, 0x80, 7, 0x10, 2, 0x40, 3}))}); }

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      // The pack itself.
      {"MissingPack", [](const fs::path& dir) { WriteBytes(dir / "MURANE.MOD", GoodModule()); }, NoEsc, StopsOnPack,
       "Cannot open VELTRA.DAT: file not found", ""},
      {"EmptyPack", RawPack([] { return Bytes{}; }), NoEsc, StopsOnPack,
       "VELTRA.DAT record 0: missing, the file ends before it", ""},
      {"PackEndsAfterThreeRecords", RawPack([] { return PackOf(3); }), NoEsc, StopsOnPack,
       "VELTRA.DAT record 3: missing", ""},
      {"TruncatedLength", RawPack([] { Bytes p = PackOf(3); p.push_back(0x10); p.push_back(0x20); return p; }), NoEsc,
       StopsOnPack, "VELTRA.DAT record 3: file ends inside its length", ""},
      {"TruncatedFirstLength", RawPack([] { return Bytes{0x10, 0x00, 0x00}; }), NoEsc, StopsOnPack,
       "VELTRA.DAT record 0: file ends inside its length", ""},
      {"TruncatedBlob", RawPack([] { Bytes p = PackOf(2); return Cut(p, p.size() - 100); }), NoEsc, StopsOnPack,
       "VELTRA.DAT record 1: file ends inside its blob", ""},
      {"TruncatedAnimBlob", RawPack([] { Bytes p = PackOf(7); return Cut(p, p.size() - 7); }), NoEsc, StopsOnPack,
       "VELTRA.DAT record 6: file ends inside its blob", ""},
      {"OversizedFirstLength",
       RawPack([] { Bytes p = PackOf(19); PutLe32(p, 0, 510001); return p; }), NoEsc, StopsOnPack,
       "VELTRA.DAT record 0: blob of 510001 bytes is longer than 510000", ""},
      {"OversizedLengthAllOnes",
       RawPack([] {
         Bytes p = PackOf(2);
         p.insert(p.end(), {0xFF, 0xFF, 0xFF, 0xFF});
         Bytes rest = RandomBytes(1000, 7);
         p.insert(p.end(), rest.begin(), rest.end());
         return p;
       }),
       NoEsc, StopsOnPack, "VELTRA.DAT record 2: blob of 4294967295 bytes is longer than 510000", ""},
      {"OversizedHiResLength",
       RawPack([] {
         Bytes p = PackOf(16);
         p.insert(p.end(), {0x31, 0xC8, 0x07, 0x00});  // 510,001
         Bytes rest = RandomBytes(600000, 8);
         p.insert(p.end(), rest.begin(), rest.end());
         return p;
       }),
       NoEsc, StopsOnPack, "VELTRA.DAT record 16: blob of 510001 bytes is longer than 510000", ""},
      {"LargestBlobOfRandomBytes", At(PictureEntry, [] { return RandomBytes(510000, 9); }), EscAfterPicture,
       EndsNormally, "", ""},
      {"ZeroLengthEveryRecord",
       RawPack([] { return pack_fixture::Pack(std::vector<Bytes>(19)); }), NoEsc, EndsNormally, "", ""},
      {"RandomBytesEveryRecord",
       Blobs([](std::vector<Bytes>& blobs) {
         for (size_t i = 0; i < blobs.size(); ++i) blobs[i] = RandomBytes(1 + (i * 7919) % 70000, 100 + i);
       }),
       NoEsc, EndsNormally, "", ""},
      {"RandomBytesUnderIffForms",
       Blobs([](std::vector<Bytes>& blobs) {
         for (size_t i = 0; i < blobs.size(); ++i) {
           Bytes b = RandomBytes(2000 + i * 1000, 200 + i);
           std::memcpy(b.data(), i >= 6 && i < 15 && i != 11 && i != 13 ? "FORM\0\0\0\0ANIM" : "FORM\0\0\0\0PBM ",
                       12);
           b[100] = 'C', b[101] = 'M', b[102] = 'A', b[103] = 'P';
           b[500] = 'B', b[501] = 'O', b[502] = 'D', b[503] = 'Y';
           b[900] = 'D', b[901] = 'L', b[902] = 'T', b[903] = 'A';
           b[1300] = 'D', b[1301] = 'L', b[1302] = 'T', b[1303] = 'A';
           blobs[i] = b;
         }
       }),
       NoEsc, EndsNormally, "", ""},

      // Still pictures.
      {"PictureZeroLength", At(PictureEntry, [] { return Bytes{}; }), EscAfterPicture, EndsNormally, "", ""},
      {"PictureWithoutCmap", At(PictureEntry, [] { return Rename(pack_fixture::Picture320Blob(0), "CMAP"); }),
       EscAfterPicture, EndsNormally, "", ""},
      {"PictureWithoutBody", At(PictureEntry, [] { return Rename(pack_fixture::Picture320Blob(0), "BODY"); }),
       EscAfterPicture, EndsNormally, "", ""},
      {"PictureBodyEndsEarly",
       At(PictureEntry, [] { Bytes b = pack_fixture::Picture320Blob(0); return Cut(b, b.size() / 2); }),
       EscAfterPicture, EndsNormally, "", ""},
      {"PictureCmapLongerThanPalette",
       At(PictureEntry, [] { return CmapLength(pack_fixture::Picture320Blob(0), 1200); }), EscAfterPicture,
       EndsNormally, "", ""},
      {"PictureCmapPastBlobEnd",
       At(PictureEntry, [] { return CmapLength(pack_fixture::Picture320Blob(0), 0xFFFFFFF0u); }), EscAfterPicture,
       EndsNormally, "", ""},
      {"PictureCutInsideCmap", At(PictureEntry, [] { return Cut(pack_fixture::Picture320Blob(0), 60); }),
       EscAfterPicture, EndsNormally, "", ""},
      {"HiResZeroLength", At(HiResEntry, [] { return Bytes{}; }), EscAfterHiRes, EndsNormally, "", ""},
      {"HiResWithoutCmap", At(HiResEntry, [] { return Rename(pack_fixture::Picture640Blob(0), "CMAP"); }),
       EscAfterHiRes, EndsNormally, "", ""},
      {"HiResWithoutBody", At(HiResEntry, [] { return Rename(pack_fixture::Picture640Blob(0), "BODY"); }),
       EscAfterHiRes, EndsNormally, "", ""},
      {"HiResBodyEndsEarly",
       At(HiResEntry, [] { Bytes b = pack_fixture::Picture640Blob(0); return Cut(b, b.size() - 40); }),
       EscAfterHiRes, EndsNormally, "", ""},
      {"HiResCmapPastBlobEnd",
       At(HiResEntry, [] { return CmapLength(pack_fixture::Picture640Blob(0), 0x7FFFFFFFu); }), EscAfterHiRes,
       EndsNormally, "", ""},

      // ANIMs: rejected ones show the cleared screen, the rest play bounded.
      {"AnimZeroLength", At(AnimEntry, [] { return Bytes{}; }), EscAfterAnim, EndsNormally, "", ""},
      {"AnimWidth256", At(AnimEntry, [] { return AnimWithHeader(256, 200, 4); }), EscAfterAnim, EndsNormally, "",
       "ANIM"},
      {"AnimNoPlanes", At(AnimEntry, [] { return AnimWithHeader(320, 200, 0); }), EscAfterAnim, EndsNormally, "",
       "ANIM"},
      {"AnimFivePlanes", At(AnimEntry, [] { return AnimWithHeader(320, 200, 5); }), EscAfterAnim, EndsNormally, "",
       "ANIM"},
      {"AnimFrameLargerThanSlot", At(AnimEntry, [] { return AnimWithHeader(320, 257, 4); }), EscAfterAnim,
       EndsNormally, "", "ANIM"},
      {"AnimHeightZero", At(AnimEntry, [] { return AnimWithHeader(320, 0, 4); }), EscAfterAnim, EndsNormally, "",
       ""},
      {"AnimTallerThanItsBody", At(AnimEntry, [] { return AnimWithHeader(320, 256, 4); }), EscAfterAnim,
       EndsNormally, "", ""},
      {"AnimOneDlta", At(AnimEntry, [] { return Rename(pack_fixture::AnimBlob(0), "DLTA", 1); }), EscAfterAnim,
       EndsNormally, "", "ANIM"},
      {"AnimWithoutBody", At(AnimEntry, [] { return Rename(pack_fixture::AnimBlob(0), "BODY"); }), EscAfterAnim,
       EndsNormally, "", "ANIM"},
      {"AnimWithoutCmap", At(AnimEntry, [] { return Rename(pack_fixture::AnimBlob(0), "CMAP"); }), EscAfterAnim,
       EndsNormally, "", "ANIM"},
      {"AnimCutInsideDeltas",
       At(AnimEntry, [] { Bytes b = pack_fixture::AnimBlob(0); return Cut(b, Find(b, "DLTA", Find(b, "DLTA") + 4) + 30); }),
       EscAfterAnim, EndsNormally, "", ""},
      {"AnimPlaneOffsetPastBlob",
       At(AnimEntry, [] { return HandMadeAnim({Delta({}, 0x7FFFFFF0u), Delta({}, 0xFFFFFFFFu), Delta({})}); }),
       EscAfterAnim, EndsNormally, "", ""},
      {"AnimOpsPastLastRow",
       At(AnimEntry,
          [] {
            Bytes sameRun = {1, 0x00, 0x00, 0x55};            // same, 256 rows of an 8-row column
            Bytes uniqRun = {1, 0x80};                        // uniq 256, data runs off the blob
            Bytes skips = {1, 0x7F, 1, 0x05, 0x83, 1, 2, 3};  // skip past the end, then ops
            return HandMadeAnim({Delta(sameRun), Delta(skips), Delta(uniqRun)});
          }),
       EscAfterAnim, EndsNormally, "", ""},
      {"AnimOpListEndsEarly", At(AnimEntry, [] { return HandMadeAnim({Delta({1, 0x82}), Delta({1}), Delta({})}); }),
       EscAfterAnim, EndsNormally, "", ""},
      {"AnimStillRejected",
       At(12, [] { return AnimWithHeader(320, 200, 9); }), 83000, EndsNormally, "", "ANIM"},

      // FLIs.
      {"FliZeroLength", At(FliEntry, [] { return Bytes{}; }), EscAfterFli, EndsNormally, "", ""},
      {"FliHeaderOnly", At(FliEntry, [] { return Fli(5, 1, {}); }), EscAfterFli, EndsNormally, "", ""},
      {"FliZeroFrames", At(FliEntry, [] { return Fli(0, 1, {FirstFrame(), Frame({Chunk(13, {})})}); }),
       EscAfterFli, EndsNormally, "", ""},
      {"FliFrameSizeZero", At(FliEntry, [] { return Fli(3, 1, {Frame({Chunk(13, {})}, 0)}); }), EscAfterFli,
       EndsNormally, "", ""},
      {"FliFramePastBlob", At(FliEntry, [] { return Fli(3, 1, {FirstFrame(), Frame({Chunk(13, {})}, 0x7FFFFFFF)}); }),
       EscAfterFli, EndsNormally, "", ""},
      {"FliMoreChunksThanStored", At(FliEntry, [] { return Fli(2, 1, {Frame({Chunk(11, FullColour())}, -1, 60000)}); }),
       EscAfterFli, EndsNormally, "", ""},
      {"FliChunkSmallerThanHeader",
       At(FliEntry, [] { return Fli(2, 1, {FirstFrame(), Frame({Chunk(13, {}, 3), Chunk(16, Bytes(64000, 9))})}); }),
       EscAfterFli, EndsNormally, "", ""},
      {"FliChunkPastBlob", At(FliEntry, [] { return Fli(2, 1, {FirstFrame(), Frame({Chunk(16, Bytes(100, 9), 64006)})}); }),
       EscAfterFli, EndsNormally, "", ""},
      {"FliColourPastEntry255",
       At(FliEntry,
          [] {
            Bytes colour = {2, 0, 250, 10};  // skip 250, 10 colours, then skip 0, 256 colours
            for (int i = 0; i < 30; ++i) colour.push_back(63);
            colour.insert(colour.end(), {0, 0});
            return Fli(1, 1, {Frame({Chunk(11, colour)})});
          }),
       EscAfterFli, EndsNormally, "", ""},
      {"FliZeroCounts",
       At(FliEntry,
          [] { return Fli(2, 1, {Frame({Chunk(11, {0, 0}), Chunk(12, Lc(0, 0, {}))}), Frame({Chunk(15, Brun({0}))})}); }),
       EscAfterFli, EndsNormally, "", ""},
      {"FliLcRowsPastBottom",
       At(FliEntry, [] { return Fli(1, 1, {Frame({Chunk(12, Lc(190, 60, {1, 0, 0x80, 0x33}))})}); }), EscAfterFli,
       EndsNormally, "", ""},
      {"FliLcPacketsPastRowEnd",
       At(FliEntry,
          [] {
            Bytes row = {3, 250, 0x81, 0x44, 255, 0x81, 0x45, 255, 100};
            for (int i = 0; i < 100; ++i) row.push_back(0x46);
            return Fli(1, 1, {Frame({Chunk(12, Lc(0, 200, row))})});
          }),
       EscAfterFli, EndsNormally, "", ""},
      {"FliLcSkipPastBottom", At(FliEntry, [] { return Fli(1, 1, {Frame({Chunk(12, Lc(60000, 3, {1, 0, 0x81, 1}))})}); }),
       EscAfterFli, EndsNormally, "", ""},
      {"FliBrunRowsTooLong", At(FliEntry, [] { return Fli(1, 1, {Frame({Chunk(15, Brun({4, 127, 1, 127, 2, 127, 3, 127, 4}))})}); }),
       EscAfterFli, EndsNormally, "", ""},
      {"FliBrunRowsTooShort", At(FliEntry, [] { return Fli(1, 1, {Frame({Chunk(15, Brun({1, 10, 5}))})}); }),
       EscAfterFli, EndsNormally, "", ""},
      {"FliBrunEndsEarly", At(FliEntry, [] { return Fli(1, 1, {Frame({Chunk(15, Brun({2, 0x81}, 3))})}); }),
       EscAfterFli, EndsNormally, "", ""},
      {"FliCopyShort", At(FliEntry, [] { return Fli(1, 1, {Frame({Chunk(16, Bytes(1000, 5))})}); }), EscAfterFli,
       EndsNormally, "", ""},

      // The module and the sound card.
      {"MissingModule", Module(nullptr, false), EscAfterPicture, EndsNormally, "", "MURANE.MOD", true},
      {"ModuleOfRandomBytes", Module([] { return RandomBytes(5000, 11); }), EscAfterPicture, EndsNormally, "",
       "MURANE.MOD", true},
      {"Module1083Bytes", Module([] { return Cut(GoodModule(), 1083); }), EscAfterPicture, EndsNormally, "",
       "MURANE.MOD", true},
      {"ModuleCutInsideSamples",
       Module([] { Bytes m = GoodModule(); return Cut(m, m.size() - 100); }), EscAfterPicture, EndsNormally, "", "",
       true},
      // Special files where the show's files should be: refused at once.
      {"FifoAsPack",
       [](const fs::path& dir) {
         ASSERT_EQ(mkfifo((dir / "VELTRA.DAT").c_str(), 0644), 0);
         WriteBytes(dir / "MURANE.MOD", GoodModule());
       },
       NoEsc, StopsOnPack, "VELTRA.DAT is not a regular file: it is a FIFO", ""},
      {"FifoAsModule",
       [](const fs::path& dir) {
         WriteBytes(dir / "VELTRA.DAT", pack_fixture::Pack(pack_fixture::BuiltInScriptBlobs()));
         ASSERT_EQ(mkfifo((dir / "MURANE.MOD").c_str(), 0644), 0);
       },
       EscAfterPicture, EndsNormally, "", "MURANE.MOD", true},
      {"FolderAsPack",
       [](const fs::path& dir) {
         fs::create_directory(dir / "VELTRA.DAT");
         WriteBytes(dir / "MURANE.MOD", GoodModule());
       },
       NoEsc, StopsOnPack, "VELTRA.DAT is a folder, not a file", ""},
      {"UnreadableFolder", Module(GoodModule), NoEsc, StopsOnPack,
       "VELTRA.DAT: cannot read the show's folder: permission denied", "", false, "", nullptr, nullptr, true},

      // Outputs that cannot be written.
      {"SamePathTwice", Module(GoodModule), NoEsc, StopsOnOutput, "", "--log and --wav name the same file", false,
       "--log @/same --wav @/./same", nullptr, NothingMade({"same"})},
      {"MissingOutputFolder", Module(GoodModule), NoEsc, StopsOnOutput, "", "missing does not exist", false,
       "--log @/run.log --wav @/missing/run.wav", nullptr, NothingMade({"missing", "run.log"})},
      {"FullDisk", Module(GoodModule), NoEsc, StopsOnOutput, "", "No space left on device", false,
       "--png @/full/frames --log @/full.log --wav @/run.wav", FullDisk, LeftAfterFullDisk},
      {"SpecialFilesAtOutputNames", Module(GoodModule), EscAfterPicture, EndsNormally, "", "", false,
       "--png @/frames --sheet @/sheet.png", SpecialFilesAtOutputNames, LeftAfterSpecialFiles},
      {"SigtermMidCapture", Module(GoodModule), NoEsc, StopsOnSigterm, "", "", true,
       "--log @/run.log --wav @/run.wav", nullptr, LeftAfterSigterm, false, 300},
      {"ModuleWithAbsurdSampleLengths",
       Module([] {
         Bytes m = GoodModule();
         for (int s = 0; s < 31; ++s) {
           m[20 + 30 * s + 22] = 0xFF, m[20 + 30 * s + 23] = 0xFF;   // length in words
           m[20 + 30 * s + 26] = 0xFF, m[20 + 30 * s + 27] = 0xF0;   // loop start
           m[20 + 30 * s + 28] = 0xFF, m[20 + 30 * s + 29] = 0xFF;   // loop length
         }
         return m;
       }),
       EscAfterPicture, EndsNormally, "", "", true},
  };

  // Each kind of blob at each other kind's entry.
  struct Kind {
    const char* name;
    int entry;
    int escAt;
    std::function<Bytes()> blob;
  };
  const Kind kinds[] = {
      {"Picture", PictureEntry, EscAfterPicture, [] { return pack_fixture::Picture320Blob(3); }},
      {"Anim", AnimEntry, EscAfterAnim, [] { return pack_fixture::AnimBlob(3); }},
      {"Fli", FliEntry, EscAfterFli, [] { return pack_fixture::FliBlob(3); }},
      {"HiRes", HiResEntry, EscAfterHiRes, [] { return pack_fixture::Picture640Blob(3); }},
  };
  static std::vector<std::string> names;
  names.reserve(16);
  for (const Kind& blob : kinds) {
    for (const Kind& entry : kinds) {
      if (&blob == &entry) continue;
      names.push_back(std::string(blob.name) + "AtThe" + entry.name + "Entry");
      cases.push_back({names.back().c_str(), At(entry.entry, blob.blob), entry.escAt, EndsNormally, "", ""});
    }
  }
  return cases;
}

class BadInput : public ::testing::TestWithParam<Case> {};

// Whether this process is held to a folder's permissions (root is not).
bool PermissionsHold(const fs::path& temp) {
  const fs::path probe = temp / "locked";
  fs::create_directory(probe);
  chmod(probe.c_str(), 0);
  DIR* dir = opendir(probe.c_str());
  if (dir != nullptr) closedir(dir);
  chmod(probe.c_str(), 0755);
  fs::remove(probe);
  return dir == nullptr;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

TEST_P(BadInput, EndsByItselfWithTheDecidedBehaviour) {
  const Case& c = GetParam();
  machine_fixture::TempDir temp;
  const fs::path dir = temp.Path() / "show";
  fs::create_directory(dir);
  // Taken down before the folder is removed: a row's mount, a row's lock.
  struct Tidy {
    fs::path temp, dir;
    ~Tidy() {
      chmod(dir.c_str(), 0755);
      if (Mounted(temp / "full")) umount2((temp / "full").c_str(), MNT_DETACH);
    }
  } tidy{temp.Path(), dir};
  if (c.lockFolder && !PermissionsHold(temp.Path())) {
    GTEST_SKIP() << "this process ignores folder permissions (running as root): a folder cannot be made unreadable";
  }
  c.make(dir);
  if (c.outputs) c.outputs(temp.Path());

  const std::string at = temp.Path().string();
  std::string capture = "SDL_AUDIODRIVER=dummy timeout -s KILL " + std::to_string(TimeBoundSeconds) + " env ";
  capture += c.ultrasnd ? "ULTRASND=240,1,1,5,5 " : "-u ULTRASND TESSALOC_SOUND_CARD=none ";
  capture += "'" + std::string(TESSALOC_BINARY_DIR) + "/tessaloc-capture'";
  // A locked folder cannot be entered by -C: the capture starts in it.
  if (!c.lockFolder) capture += " -C '" + dir.string() + "'";
  if (c.escAtMs >= 0) capture += " --key esc@" + std::to_string(c.escAtMs);
  if (*c.options) capture += " " + Replace(c.options, "@", at);
  capture += " >'" + at + "/out.txt' 2>'" + at + "/err.txt'";
  std::string command = "cd '" + dir.string() + "' && ";
  if (c.lockFolder) command += "chmod 000 . && ";
  if (c.termAfterLines > 0) {
    // In the background; SIGTERM once the log shows it well under way.
    command += "{ " + capture + " & pid=$!; n=0; while kill -0 $pid 2>/dev/null && [ $n -lt " +
               std::to_string(TimeBoundSeconds * 100) + " ] && [ \"$(cat '" + at + "/run.log' 2>/dev/null | wc -l)\" -lt " +
               std::to_string(c.termAfterLines) + " ]; do sleep 0.01; n=$((n+1)); done; kill -TERM $pid; wait $pid; }";
  } else {
    command += capture;
  }

  const auto start = std::chrono::steady_clock::now();
  const int raw = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string out = ReadText(temp.Path() / "out.txt");
  const std::string err = ReadText(temp.Path() / "err.txt");
  const std::string context = "\nstdout: " + out.substr(0, 500) + "\nstderr: " + err.substr(0, 1500);

  ASSERT_TRUE(WIFEXITED(raw)) << "the shell did not end normally" << context;
  const int status = WEXITSTATUS(raw);
  if (c.ending == StopsOnSigterm) {
    EXPECT_EQ(status, 128 + SIGTERM) << context;
  } else {
    // timeout gives 137 when it killed the run, 128 + n when the run died of signal n.
    ASSERT_LT(status, 128) << "ended by a signal or the " << TimeBoundSeconds << " s bound (status " << status
                           << ", " << seconds << " s)" << context;
  }

  switch (c.ending) {
    case EndsNormally:
      EXPECT_EQ(status, 0) << context;
      EXPECT_NE(out.find("Tessaloc"), std::string::npos) << "no closing line" << context;
      EXPECT_EQ(out.find("VELTRA.DAT"), std::string::npos) << context;
      break;
    case StopsOnPack:
      EXPECT_EQ(status, 1) << context;
      EXPECT_NE(out.find("VELTRA.DAT"), std::string::npos) << "no message naming the pack" << context;
      EXPECT_EQ(out.find("Tessaloc"), std::string::npos) << "closing line after a pack fault" << context;
      break;
    case StopsOnOutput:
    case StopsOnSigterm:
      if (c.ending == StopsOnOutput) {
        EXPECT_EQ(status, 2) << context;
      }
      EXPECT_EQ(out.find("Tessaloc"), std::string::npos) << "the show went on to its end" << context;
      break;
  }
  if (*c.stdoutHas) {
    EXPECT_NE(out.find(c.stdoutHas), std::string::npos) << "expected \"" << c.stdoutHas << "\"" << context;
  }
  if (*c.stderrHas) {
    EXPECT_NE(err.find(c.stderrHas), std::string::npos) << "expected \"" << c.stderrHas << "\" on stderr" << context;
  }
  EXPECT_EQ(err.find("the machine stopped"), std::string::npos) << context;
  if (c.left) c.left(temp.Path(), err);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// tessaloc-pack verify against the show, on every pack of the table and on
// every real-world file at an entry of its kind. Both read the blobs through
// the same parsers: whatever the show names on its way through a pack, verify
// names for the same record, and a pack verify passes plays without a word.
// Verify also names what the show plays without complaint (advice about
// sizes and kinds) and frames an entry's time never reaches, so the other
// direction is not asked.

struct Verdicts {
  int showStatus = -1;
  int verifyStatus = -1;
  std::vector<unsigned> showRecords;    // records whose blobs the show named on stderr
  std::string showText, verifyText;
};

// The record numbers behind "key N" in text, in order, each once; with
// then, only those followed by it.
std::vector<unsigned> RecordsAfter(const std::string& text, const std::string& key, const char* then = "") {
  std::vector<unsigned> records;
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const char* p = text.c_str() + at + key.size();
    if (*p < '0' || *p > '9') continue;
    char* end = nullptr;
    const unsigned n = static_cast<unsigned>(std::strtoul(p, &end, 10));
    if (std::strncmp(end, then, std::strlen(then)) != 0) continue;
    if (std::find(records.begin(), records.end(), n) == records.end()) records.push_back(n);
  }
  return records;
}

Verdicts Judge(const fs::path& dir, int escAtMs, bool ultrasnd) {
  Verdicts v;
  const std::string bin = TESSALOC_BINARY_DIR;
  std::string capture = "SDL_AUDIODRIVER=dummy timeout -s KILL " + std::to_string(TimeBoundSeconds) + " env ";
  capture += ultrasnd ? "ULTRASND=240,1,1,5,5 " : "-u ULTRASND TESSALOC_SOUND_CARD=none ";
  capture += "'" + bin + "/tessaloc-capture' -C '" + dir.string() + "' --log /dev/null";
  if (escAtMs >= 0) capture += " --key esc@" + std::to_string(escAtMs);
  capture += " >'" + dir.string() + "/.out' 2>'" + dir.string() + "/.err'";
  const int raw = std::system(capture.c_str());
  v.showStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  const std::string err = ReadText(dir / ".err");
  v.showText = ReadText(dir / ".out") + err;
  // A blob's fault on stderr: "VELTRA.DAT record N (kind): ...". The pack's
  // own faults stop the show (status 1), which verify must not pass.
  v.showRecords = RecordsAfter(err, "VELTRA.DAT record ", " (");
  const std::string verify = "timeout -s KILL 60 '" + bin + "/tessaloc-pack' verify '" + (dir / "VELTRA.DAT").string() +
                             "' >'" + dir.string() + "/.verify' 2>&1";
  const int rawVerify = std::system(verify.c_str());
  v.verifyStatus = WIFEXITED(rawVerify) ? WEXITSTATUS(rawVerify) : -1;
  v.verifyText = ReadText(dir / ".verify");
  return v;
}

void ExpectAgreement(const Verdicts& v) {
  const std::string context = "\nshow (" + std::to_string(v.showStatus) + "): " + v.showText.substr(0, 1500) +
                              "\nverify (" + std::to_string(v.verifyStatus) + "): " + v.verifyText.substr(0, 1500);
  ASSERT_LT(v.showStatus, 128) << context;
  ASSERT_LT(v.verifyStatus, 128) << context;
  if (v.verifyStatus == 0) {
    EXPECT_EQ(v.showStatus, 0) << "verify passed a pack the show stops on" << context;
    EXPECT_TRUE(v.showRecords.empty()) << "verify passed a pack whose blobs the show names" << context;
  }
  if (v.showStatus == 1) {
    EXPECT_NE(v.verifyStatus, 0) << "the show stopped on a pack verify passed" << context;
  }
  const std::vector<unsigned> verifyRecords = RecordsAfter(v.verifyText, "record ");
  for (unsigned r : v.showRecords) {
    EXPECT_NE(std::find(verifyRecords.begin(), verifyRecords.end(), r), verifyRecords.end())
        << "the show named record " << r << ", verify did not" << context;
  }
}

TEST(PackToolAgrees, OnEveryPackOfTheTable) {
  for (const Case& c : Cases()) {
    if (c.outputs || c.lockFolder || c.termAfterLines > 0 || *c.options) continue;
    SCOPED_TRACE(c.name);
    machine_fixture::TempDir temp;
    const fs::path dir = temp.Path() / "show";
    fs::create_directory(dir);
    c.make(dir);
    std::error_code error;
    // Special files and missing packs are the DOS layer's, not a pack's.
    if (!fs::is_regular_file(fs::symlink_status(dir / "VELTRA.DAT", error))) continue;
    ExpectAgreement(Judge(dir, c.escAtMs, c.ultrasnd));
  }
}

TEST(PackToolAgrees, OnEveryRealWorldFileAtAnEntryOfItsKind) {
  const fs::path media = test_files::MediaDir();
  if (!fs::is_directory(media)) GTEST_SKIP() << test_files::NoMediaMessage("");
  int files = 0;
  for (const char* folder : {"fli", "anim", "iff"}) {
    for (const fs::path& file : test_files::MediaFiles(folder)) {
      SCOPED_TRACE(file.filename().string());
      const Bytes bytes = test_files::ReadFile(file);
      if (bytes.size() > BlobBufferSize) continue;
      const bool ilbm = bytes.size() >= 12 && std::memcmp(bytes.data() + 8, "ILBM", 4) == 0;
      const int entry = std::strcmp(folder, "fli") == 0    ? FliEntry
                        : std::strcmp(folder, "anim") == 0 ? AnimEntry
                        : ilbm                             ? HiResEntry
                                                           : PictureEntry;
      const int esc = entry == FliEntry    ? EscAfterFli
                      : entry == AnimEntry ? EscAfterAnim
                      : entry == HiResEntry ? EscAfterHiRes
                                            : EscAfterPicture;
      machine_fixture::TempDir temp;
      const fs::path dir = temp.Path() / "show";
      fs::create_directory(dir);
      At(entry, [&bytes] { return bytes; })(dir);
      ExpectAgreement(Judge(dir, esc, false));
      ++files;
    }
  }
  if (files == 0) GTEST_SKIP() << test_files::NoMediaMessage("fli");
}

}  // namespace
