// SPDX-License-Identifier: GPL-3.0-or-later
// tessaloc-pack given what a user or a script may hand it besides a good
// pack and good PNGs: special files, files far larger than any show, PNG
// headers claiming huge sizes, outputs that would destroy inputs, a build
// killed while it writes. Each case checks the status, the message and what
// is left on disk.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tool_fixture.h"

namespace packtool_test {
namespace {

// Built from a 64-bit one, so products such as 5 * GiB (5,368,709,120) don't overflow 32-bit
// arithmetic.
constexpr uint64_t GiB = uint64_t{1} << 30;
constexpr uint64_t MiB = uint64_t{1} << 20;

// Inputs and outputs go into the inherited work_, the children's captured output into logs_.
// Keeping them apart lets a test list or snapshot work_ before and after a run and put any
// difference down to the tool itself. Put inputs in place before taking the first listing.
class PackFileSafetyTest : public PackToolTest {
 protected:
  // Every file in the work folder with its bytes: what a run must leave alone.
  std::map<std::string, Bytes> Snapshot() {
    // symlink_status does not follow links, so links, FIFOs and folders are left out and a FIFO is
    // not opened for reading. A link that a run replaced by a regular file would turn up as an
    // additional key and make the comparison fail.
    std::map<std::string, Bytes> files;
    for (const std::string& name : Names(work_.Path()))
      if (fs::is_regular_file(fs::symlink_status(work_.Path() / name))) files[name] = ReadFile(work_.Path() / name);
    return files;
  }
  std::string In(const std::string& name) { return (work_.Path() / name).string(); }

  machine_fixture::TempDir logs_;  // the children's output, apart from what they write
};

// Appends the most significant byte first, the order PNG uses for its lengths, sizes and
// checksums: 320 becomes 00 00 01 40. The counter is signed because the loop ends when it reaches
// -1.
void PutBe32(Bytes& b, uint32_t v) {
  for (int k = 3; k >= 0; --k) b.push_back(uint8_t(v >> (8 * k)));
}

// A PNG of a few bytes whose header says width x height (RGB): its pixels
// would take width * height * 3 bytes. With lyingType, a chunk of that type
// before the pixels says it holds 2^31 - 1 bytes and holds a dozen.
Bytes PngClaiming(uint32_t width, uint32_t height, const char* lyingType = nullptr) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const Bytes& data, uint32_t length) {
    PutBe32(png, length);
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    PutBe32(png, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
  };
  auto whole = [&](const char* type, const Bytes& data) { chunk(type, data, uint32_t(data.size())); };
  Bytes ihdr;
  PutBe32(ihdr, width);
  PutBe32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  whole("IHDR", ihdr);
  if (lyingType != nullptr) {
    const char text[] = "Comment\0\0\0\0\0hello";
    chunk(lyingType, Bytes(text, text + sizeof text - 1), 0x7FFFFFFF);
  }
  Bytes row(16, 0), packed(64);
  uLongf size = packed.size();
  compress(packed.data(), &size, row.data(), row.size());
  packed.resize(size);
  whole("IDAT", packed);
  whole("IEND", {});
  return png;
}

// A width x height PNG of one colour, written row by row.
bool WriteFlatPng(const fs::path& path, uint32_t width, uint32_t height) {
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Constructed before setjmp, so a jump back out of libpng does not skip its destructor. It is
  // the only pixel memory used: 24,576 bytes for a width of 8192.
  std::vector<uint8_t> row(size_t{width} * 3);
  for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i % 3 == 0 ? 160 : 80);
  bool ok = false;
  // libpng reports an error by jumping back here with a non-zero value, which skips the block. ok
  // is set only after the last call that can jump, so it is still false on that path.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    // The fastest compression level; a single colour shrinks well even so, and the size of the
    // file doesn't matter to the caller.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    ok = true;
  }
  // Reached after success and after a jump alike, so the structs are released on both paths.
  png_destroy_write_struct(&png, &info);
  // fclose stands first so that the file is closed even when ok is false. Its result counts too,
  // because buffered bytes may fail to reach the disk only at this point.
  return std::fclose(f) == 0 && ok;
}

// A grey picture held whole in memory, 192,000 bytes at 320x200. For very large pictures use
// WriteFlatPng, which keeps one row.
Rgb Flat(uint32_t width, uint32_t height) {
  return Rgb{width, height, Bytes(size_t{width} * height * 3, 90)};
}

TEST_F(PackFileSafetyTest, HugeFilesAreReadInLittleMemory) {
  fs::path zeros = Put("zeros.dat", {});
  fs::resize_file(zeros, 5 * GiB);  // sparse: nothing is written
  fs::path big = Put("big.dat", pack_);
  fs::resize_file(big, 5 * GiB);
  Put("huge.png", PngClaiming(32767, 32767));
  for (const char* type : {"tEXt", "zTXt", "iTXt"}) Put(std::string("lying-") + type + ".png", PngClaiming(4, 4, type));
  WritePng(work_.Path() / "small.png", Flat(320, 200));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // a line of the output or the error output
    long maxKb;
    // No address-space limit: a program taking what a file claims then gets
    // it, and the peak shows it, instead of a refused allocation hiding it.
    bool unlimited = false;
  };
  const std::string trailing = ": trailing: more than 81 records (";
  const Case cases[] = {
      {"verify: a 5 GB sparse file of zeros", {"verify", In("zeros.dat")}, 1,
       In("zeros.dat") + trailing + "5,368,709,044 bytes) behind record 18, never read; not walked past record 99",
       100 * 1024},
      {"verify: the default pack in a 5 GB sparse file", {"verify", In("big.dat")}, 1, In("big.dat") + trailing,
       100 * 1024},
      {"list: the same", {"list", In("big.dat")}, 1,
       In("big.dat") + ": not listed past record 99, far past the 19 records a show reads", 100 * 1024},
      {"picture: a PNG header claiming 32767x32767", {"picture", In("huge.png"), In("out.iff")}, 1,
       In("huge.png") + ": 32767x32767, larger than the 8192x8192 tessaloc-pack reads", 50 * 1024},
      {"anim: the same PNG among the frames", {"anim", "--fps", "17", In("small.png"), In("huge.png"), In("out.anim")},
       1, In("huge.png") + ": 32767x32767, larger than the 8192x8192 tessaloc-pack reads", 50 * 1024},
      // libpng would take the memory a text chunk claims before finding the
      // file too short for it.
      {"picture: a tEXt chunk claiming 2 GB", {"picture", In("lying-tEXt.png"), In("out.iff")}, 1,
       In("lying-tEXt.png") + ": not a readable PNG (", 50 * 1024, true},
      {"picture: a zTXt chunk claiming 2 GB", {"picture", In("lying-zTXt.png"), In("out.iff")}, 1,
       In("lying-zTXt.png") + ": not a readable PNG (", 50 * 1024, true},
      {"picture: an iTXt chunk claiming 2 GB", {"picture", In("lying-iTXt.png"), In("out.iff")}, 1,
       In("lying-iTXt.png") + ": not a readable PNG (", 50 * 1024, true},
      {"anim: such a PNG among the frames",
       {"anim", "--fps", "17", In("small.png"), In("lying-iTXt.png"), In("out.anim")}, 1,
       In("lying-iTXt.png") + ": not a readable PNG (", 50 * 1024, true},
  };
  const std::vector<std::string> before = Names(work_.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An address-space limit too, where no sanitizer needs the space.
    ChildRun run = RunChild(logs_.Path(), c.args, Sanitized || c.unlimited ? 0 : GiB);
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
    EXPECT_LT(run.peakKb, c.maxKb);
    EXPECT_EQ(Names(work_.Path()), before) << "nothing is written";
  }
}

TEST_F(PackFileSafetyTest, LargePngsConvertInBoundedMemory) {
  // 8192x8192 is the largest size the refusals in the test above name, so this picture has to be
  // accepted. As RGB it holds 8192 * 8192 * 3 bytes, which is 192 MiB; the 300 MiB bound below
  // leaves room for one such copy but not for two.
  ASSERT_TRUE(WriteFlatPng(work_.Path() / "large.png", 8192, 8192));
  ChildRun run = RunChild(logs_.Path(), {"picture", "--hires", In("large.png"), In("out.iff")}, Sanitized ? 0 : GiB);
  EXPECT_EQ(run.status, 0) << run.err;
  // A square picture is limited by the height of the screen, so it ends up 480 by 480 with room
  // left at both sides.
  EXPECT_NE(run.err.find("8192x8192, scaled to 480x480 and centred"), std::string::npos) << run.err;
  EXPECT_LT(run.peakKb, 300 * 1024);
  EXPECT_EQ(ReadFile(work_.Path() / "out.iff").size() > 0, true);
}

TEST_F(PackFileSafetyTest, TwoThousandFramesFitAnAddressSpaceThatHeldNoFrameList) {
  if (Sanitized) GTEST_SKIP() << "an address-space limit breaks the sanitizers";
  WritePng(work_.Path() / "frame.png", Flat(320, 200));
  // 2,000 frames held as colour indices took twice this limit; streamed
  // through the encoder, they fit in it with room to spare.
  std::vector<std::string> args = {"fli", "--speed", "1"};
  for (int i = 0; i < 2000; ++i) args.push_back(In("frame.png"));
  args.push_back(In("out.fli"));
  ChildRun run = RunChild(logs_.Path(), args, 64 * MiB);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_LT(run.peakKb, 30 * 1024);
  EXPECT_TRUE(fs::exists(work_.Path() / "out.fli"));
}

TEST_F(PackFileSafetyTest, AnOversizedConversionSaysHowManyFramesWouldFit) {
  // Noise: every FLI frame a full copy of the screen, every ANIM delta most
  // of one. Far more frames than fit: the converter stops at the first past
  // the limit and does not know what the whole would take.
  constexpr size_t FrameCount = 40;
  std::vector<std::string> frames;
  uint32_t seed = 1;
  for (size_t f = 0; f < FrameCount; ++f) {
    Rgb noise = Flat(320, 200);
    for (uint8_t& v : noise.rgb) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    frames.push_back(In("noise" + std::to_string(f + 10) + ".png"));
    WritePng(frames.back(), noise);
  }
  struct Case {
    std::vector<std::string> command;
    std::string out, what;
  };
  const Case cases[] = {
      {{"fli", "--overwrite", "--speed", "3"}, In("out.fli"), "FLI"},
      {{"anim", "--overwrite", "--fps", "17"}, In("out.anim"), "animation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    auto convert = [&](size_t count) {
      std::vector<std::string> args = c.command;
      args.insert(args.end(), frames.begin(), frames.begin() + long(count));
      args.push_back(c.out);
      return RunTool(logs_.Path(), args);
    };
    ToolRun all = convert(frames.size());
    EXPECT_EQ(all.status, 1);
    unsigned fits = 0, of = 0;
    size_t at = all.err.find("; its first ");
    ASSERT_NE(at, std::string::npos) << all.err;
    ASSERT_EQ(std::sscanf(all.err.c_str() + at, "; its first %u of %u frames would fit", &fits, &of), 2) << all.err;
    EXPECT_EQ(of, FrameCount);
    EXPECT_FALSE(fs::exists(c.out));
    ASSERT_GT(fits, 0u);
    ASSERT_LT(fits, FrameCount / 2) << "too few frames to refuse early";
    EXPECT_EQ(all.err, "tessaloc-pack: " + c.out + ": not written: the " + c.what +
                           " takes more than the 510,000 bytes the show's blob buffer holds; its first " +
                           std::to_string(fits) + " of " + std::to_string(FrameCount) + " frames would fit\n");
    EXPECT_EQ(convert(fits).status, 0) << "the frames said to fit do not";
    // One frame more is found too large at its last frame: with the whole
    // blob made, its size is known.
    ToolRun more = convert(fits + 1);
    EXPECT_EQ(more.status, 1) << "one frame more fits too";
    EXPECT_NE(more.err.find(" bytes, more than the 510,000 the show's blob buffer holds; its first "),
              std::string::npos)
        << more.err;
  }
}

TEST_F(PackFileSafetyTest, SpecialFilesAreRefusedWithoutWaiting) {
  // Opening a FIFO for reading normally waits until somebody opens it for writing, which nobody
  // does here. A tool that simply opened its input would hang, and run.hung would show it.
  ASSERT_EQ(mkfifo(In("fifo.dat").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(In("fifo.png").c_str(), 0644), 0);
  fs::create_directory(work_.Path() / "folder.dat");
  // The relative target is looked up in the link's own folder, so the link points at itself and
  // resolving it fails with the system's error for too many links.
  fs::create_symlink("loop", work_.Path() / "loop");
  WritePng(work_.Path() / "good.png", Flat(320, 200));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string fifo = In("fifo.dat") + " is not a regular file";
  const std::string folder = In("folder.dat") + " is a folder, not a file";
  // The special file stands in different places: as the only input, as a blob of a build, as a
  // later frame of an animation, and as the output of a conversion. /dev/zero would supply bytes
  // without end to a reader waiting for the end of the file.
  const Case cases[] = {
      {{"list", In("fifo.dat")}, fifo},
      {{"verify", In("fifo.dat")}, fifo},
      {{"extract", In("fifo.dat"), In("parts")}, fifo},
      {{"build", In("OUT.DAT"), In("fifo.dat")}, fifo},
      {{"picture", In("fifo.png"), In("out.iff")}, In("fifo.png") + " is not a regular file"},
      {{"anim", "--fps", "17", In("good.png"), In("fifo.png"), In("out.anim")}, In("fifo.png") + " is not a regular file"},
      {{"list", In("folder.dat")}, folder},
      {{"verify", In("folder.dat")}, folder},
      {{"build", In("OUT.DAT"), In("folder.dat")}, folder},
      {{"picture", In("good.png"), In("folder.dat")}, folder},
      {{"list", "/dev/zero"}, "/dev/zero is not a regular file"},
      {{"verify", In("loop")}, In("loop") + ": Too many levels of symbolic links"},
  };
  const std::vector<std::string> before = Names(work_.Path());
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("tessaloc-pack" + shown);
    ChildRun run = RunChild(logs_.Path(), c.args);
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.status, 1);
    // Compared whole, so the refusal must be exactly one line with nothing before or after it.
    EXPECT_EQ(run.err, "tessaloc-pack: " + c.message + "\n");
    EXPECT_EQ(Names(work_.Path()), before) << "nothing is written";
  }
}

TEST_F(PackFileSafetyTest, NotAPackSaysWhatTheFileLooksLike) {
  // Fills the head up with zeros to the given size. Only the leading bytes matter to these cases,
  // apart from the MOD file, whose tag is set afterwards.
  auto padded = [](Bytes head, size_t size) {
    head.resize(size, 0);
    return head;
  };
  Bytes mod = padded(Bytes{'s', 'o', 'n', 'g'}, 2000);
  // A MOD file has its tag at offset 1080, behind the title and the sample table. Its first bytes
  // are only a title, so it can't be told by its beginning as the others are.
  std::copy_n("M.K.", 4, mod.begin() + 1080);
  struct Case {
    const char* name;
    Bytes file;
    std::string problem;
  };
  // The numbers are the first four bytes read as a little-endian record length: P, K, 3, 4 is
  // 0x04034B50, or 67,324,752. An FLI begins with its own file size, so there the number is the
  // blob's size. The unknown file has the largest positive 32-bit value and no known signature, so
  // the message falls back to the buffer limit.
  const Case cases[] = {
      {"PNG", PngClaiming(320, 200), "the first record would be 1,196,314,761 bytes; this looks like a PNG file"},
      {"GIF", padded({'G', 'I', 'F', '8', '9', 'a'}, 100), "the first record would be 944,130,375 bytes; this looks like a GIF file"},
      {"JPEG", padded({0xFF, 0xD8, 0xFF, 0xE0}, 100), "the first record would be 3,774,863,615 bytes; this looks like a JPEG file"},
      {"ZIP", padded({'P', 'K', 3, 4}, 100), "the first record would be 67,324,752 bytes; this looks like a ZIP file"},
      {"ELF", padded({0x7F, 'E', 'L', 'F'}, 100), "the first record would be 1,179,403,647 bytes; this looks like an ELF program"},
      {"IFF ANIM", records_[6].blob, "the first record would be 1,297,239,878 bytes; this looks like an IFF ANIM file"},
      {"FLI", records_[11].blob,
       "the first record would be " + Thousands(records_[11].blob.size()) + " bytes; this looks like an FLI file"},
      {"MOD", mod, "the first record would be 1,735,290,739 bytes; this looks like a MOD file"},
      {"unknown", padded({0xFF, 0xFF, 0xFF, 0x7F}, 100),
       "the first record would be 2,147,483,647 bytes, more than the 510,000 the show's blob buffer holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = Put("file", c.file);
    const std::string line = file.string() + ": not a pack: " + c.problem;
    ToolRun verify = RunTool(logs_.Path(), {"verify", file.string()});
    EXPECT_EQ(verify.status, 1);
    // An unrecognised file counts as a single problem, so verify prints that line and the total
    // and nothing about records.
    EXPECT_EQ(verify.out, line + "\n" + file.string() + ": 1 problem\n");
    if (std::string(c.name) != "unknown") {
      ToolRun list = RunTool(logs_.Path(), {"list", file.string()});
      EXPECT_EQ(list.status, 1);
      // With a line break on both sides the text must be a complete line of its own, and not the
      // first one that list prints.
      EXPECT_NE(list.out.find("\n" + line + "\n"), std::string::npos) << list.out;
    }
  }
}

TEST_F(PackFileSafetyTest, ExtractKeepsExistingFilesAndStopsWhereTheShowStops) {
  std::vector<Record> longer = records_;
  // Records 0 to 5 again as records 19 to 24, which makes 25 in all.
  for (int i = 0; i < 6; ++i) longer.push_back(records_[i]);
  fs::path show = Put("VELTRA.DAT", pack_), more = Put("MORE.DAT", PackOf(longer));
  const Bytes mine = {'m', 'i', 'n', 'e'};
  struct Case {
    const char* name;
    fs::path pack;
    bool existing;  // parts/03-picture.iff is there before
    std::vector<std::string> options;
    int status;
    std::string message;
    size_t files;  // in parts/ afterwards
    bool kept;     // 03-picture.iff is still the user's
  };
  const std::string parts = In("parts");
  // In the first case one existing name blocks the whole extraction: the folder still holds just
  // that file afterwards. In the third the status is 1 although the show's 19 records are written,
  // because the rest was left out.
  const Case cases[] = {
      {"a file of the same name", show, true, {}, 1,
       "tessaloc-pack: " + parts + "/03-picture.iff exists\ntessaloc-pack: nothing extracted: 1 file in " + parts +
           " would be replaced (--overwrite replaces them)\n",
       1, true},
      {"--overwrite replaces it", show, true, {"--overwrite"}, 0, "", 19, false},
      {"records past the show's 19", more, false, {}, 1,
       "tessaloc-pack: " + more.string() +
           ": more records follow record 18, which the show never reads: not extracted (--all extracts every record)\n",
       19, false},
      {"--all takes every record", more, false, {"--all"}, 0, "", 25, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case without the folder, as files from the case before would block the
    // extraction or spoil the count.
    fs::remove_all(parts);
    if (c.existing) {
      fs::create_directory(parts);
      WriteFile(parts + "/03-picture.iff", mine);
    }
    std::vector<std::string> args = {"extract"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.pack.string());
    args.push_back(parts);
    ToolRun run = RunTool(logs_.Path(), args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(Names(parts).size(), c.files);
    EXPECT_EQ(ReadFile(parts + "/03-picture.iff"), c.kept ? mine : records_[3].blob);
  }
  // Reads what the last case left behind, so the --all case must stay last. Record 24 is the sixth
  // appended one, 24 - 19 = 5.
  EXPECT_EQ(ReadFile(parts + "/24-picture.iff"), records_[5].blob);
}

TEST_F(PackFileSafetyTest, OutputsNeverReplaceInputsOrUnaskedFiles) {
  WritePng(work_.Path() / "pic.png", Flat(320, 200));
  WritePng(work_.Path() / "f0.png", Flat(320, 200));
  WritePng(work_.Path() / "f1.png", Flat(320, 200));
  fs::copy_file(work_.Path() / "pic.png", work_.Path() / "pic.dat");
  fs::create_symlink("pic.dat", work_.Path() / "link.iff");
  Put("old.iff", {'o', 'l', 'd'});
  Put("OLD.DAT", pack_);
  // A pack under the name of its first record, and one with a record's name
  // as a second name; links for build to find where its pack goes.
  Put("00-picture.iff", pack_);
  fs::create_directory(work_.Path() / "parts");
  fs::create_hard_link(work_.Path() / "OLD.DAT", work_.Path() / "parts" / "00-picture.iff");
  fs::create_symlink("OLD.DAT", work_.Path() / "LINK.DAT");
  fs::create_symlink("nowhere", work_.Path() / "GONE.DAT");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"anim with its output forgotten", {"anim", "--fps", "17", In("f0.png"), In("f1.png")}, 2,
       "anim: the output " + In("f1.png") + " ends in .png: it would be written over a picture"},
      {"fli with its output forgotten", {"fli", "--speed", "3", In("f0.png"), In("f1.png")}, 2,
       "fli: the output " + In("f1.png") + " ends in .png"},
      {"picture onto its input", {"picture", In("pic.dat"), In("pic.dat")}, 2,
       "picture: the output " + In("pic.dat") + " is also an input: not written over it"},
      {"picture onto a link to its input", {"picture", In("pic.dat"), In("link.iff")}, 2,
       "picture: the output " + In("link.iff") + " is also an input (" + In("pic.dat") + ")"},
      {"anim onto a frame under another name", {"anim", "--fps", "17", In("f0.png"), In("pic.dat"), In("link.iff")}, 2,
       "anim: the output " + In("link.iff") + " is also an input (" + In("pic.dat") + ")"},
      {"picture onto an existing file", {"picture", In("pic.png"), In("old.iff")}, 1,
       In("old.iff") + " exists: not replaced (--overwrite replaces it)"},
      {"fli onto an existing file", {"fli", "--speed", "3", In("f0.png"), In("f1.png"), In("old.iff")}, 1,
       In("old.iff") + " exists: not replaced (--overwrite replaces it)"},
      {"build with the pack's name forgotten", {"build", "--force", In("old.iff"), In("pic.dat")}, 2,
       "build: the pack to write, " + In("old.iff") + ", is named like a blob (.iff)"},
      {"build onto one of its blobs", {"build", "--force", In("OLD.DAT"), In("pic.dat"), In("OLD.DAT")}, 2,
       "build: the output " + In("OLD.DAT") + " is also an input"},
      {"build onto a link", {"build", "--force", In("LINK.DAT"), In("pic.dat")}, 1,
       In("LINK.DAT") + " is a link: not replaced"},
      {"build onto a dangling link", {"build", "--force", In("GONE.DAT"), In("pic.dat")}, 1,
       In("GONE.DAT") + " is a link: not replaced"},
      {"extract --overwrite onto its own input", {"extract", "--overwrite", In("00-picture.iff"), work_.Path().string()},
       2, "extract: the output " + In("00-picture.iff") + " is also the input: not written over it"},
      {"extract --overwrite onto another name of its input",
       {"extract", "--overwrite", In("OLD.DAT"), In("parts")}, 2,
       "extract: the output " + In("parts/00-picture.iff") + " is also the input (" + In("OLD.DAT") + ")"},
  };
  const std::map<std::string, Bytes> before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = RunTool(logs_.Path(), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find("tessaloc-pack: " + c.message), std::string::npos) << run.err;
    EXPECT_TRUE(Snapshot() == before) << "a file was changed, added or removed";
  }
  EXPECT_EQ(fs::read_symlink(work_.Path() / "LINK.DAT"), "OLD.DAT");
  EXPECT_EQ(fs::read_symlink(work_.Path() / "GONE.DAT"), "nowhere");
  EXPECT_EQ(Names(work_.Path() / "parts"), (std::vector<std::string>{"00-picture.iff"}));
  ToolRun replaced = RunTool(logs_.Path(), {"picture", "--overwrite", In("pic.png"), In("old.iff")});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(ReadText(work_.Path() / "old.iff").substr(0, 4), "FORM");
}

TEST_F(PackFileSafetyTest, BuildKilledWhileWritingLeavesNothingBehind) {
  // SIGKILL can't be caught, so a tidy folder after it can't depend on cleanup code in the tool.
  // SIGTERM could be handled, but the child is still expected to die of it.
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    machine_fixture::TempDir dir;
    const Bytes old = {'o', 'l', 'd'};
    WriteFile(dir.Path() / "OUT.DAT", old);
    fs::path blob = dir.Path() / "big.bin";
    WriteFile(blob, {});
    fs::resize_file(blob, 2 * GiB);  // sparse to read, a while to copy
    // --force, because a lone blob of zeros is not a pack the show could play. The call returns
    // while the child runs, and FinishTool below collects it.
    Child child = StartTool(logs_.Path(), {"build", "--force", (dir.Path() / "OUT.DAT").string(), blob.string()});
    // Killed once its output holds a few megabytes, wherever the file is.
    bool writing = false;
    // Ends the polling if the child exits early or does not get as far as writing; the check on
    // writing then fails with its error output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const fs::path fds = "/proc/" + std::to_string(child.pid) + "/fd";
    while (!writing && std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      // With an error code, a folder that can't be opened, such as that of a child already gone,
      // gives an empty loop and not an exception.
      for (const auto& fd : fs::directory_iterator(fds, ec)) {
        std::string target = fs::read_symlink(fd.path(), ec).string();
        struct stat st;
        // A descriptor counts when it leads into dir, is not the 2 GiB input lying in the same
        // folder, and its file has passed 4 MiB. Going through /proc also finds an output that has
        // no name in the folder, since the link still shows its path and stat still reaches the
        // open file.
        if (!ec && target.rfind(dir.Path().string(), 0) == 0 && target.find("big.bin") == std::string::npos &&
            stat(fd.path().c_str(), &st) == 0 && uint64_t(st.st_size) > 4 * MiB)
          writing = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child.pid, signal);
    ChildRun run = FinishTool(child);
    EXPECT_TRUE(writing) << "the build was never seen writing: " << run.err;
    EXPECT_EQ(run.signal, signal) << run.err;
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"OUT.DAT", "big.bin"}));
    // The old pack must be intact, so new bytes may not have been written into OUT.DAT itself.
    EXPECT_EQ(ReadFile(dir.Path() / "OUT.DAT"), old);
  }
}

}  // namespace
}  // namespace packtool_test
