// SPDX-License-Identifier: GPL-3.0-or-later
// tessaloc-pack list, verify, extract and build on the default show's pack
// and on damaged copies of it: the lines a user reads and the exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/pack_fixture.h"
#include "tool_fixture.h"

namespace packtool_test {
namespace {

// Runs the tessaloc-pack program as a child process and compares its exit status, standard output
// and standard error with what the tests expect. The fixture supplies the generated pack as raw
// bytes and as records split by their length words; the tests write whole, damaged or partial
// copies into a scratch folder and pass those paths to the tool. Expected lines are mostly
// computed from the records' own bytes, so they follow the generated show. A table of damages,
// each with its expected lines, drives one test through verify and list, while the others cover
// extract and build, usage, option errors and unreadable input.
enum class Kind { Picture320, Anim, Fli, Picture640 };

// The built-in script's records 0-18.
const Kind Kinds[19] = {Kind::Picture320, Kind::Picture320, Kind::Picture320, Kind::Picture320, Kind::Picture320,
                        Kind::Picture320, Kind::Anim,       Kind::Anim,       Kind::Anim,       Kind::Anim,
                        Kind::Anim,       Kind::Fli,        Kind::Anim,       Kind::Fli,        Kind::Anim,
                        Kind::Picture320, Kind::Picture640, Kind::Picture640, Kind::Picture640};

// The wording for what an entry plays, used inside record names. It differs from KindText, which
// describes what a blob holds.
const char* EntryKind(Kind k) {
  switch (k) {
    case Kind::Picture320: return "320x200 picture";
    case Kind::Picture640: return "640x480 picture";
    case Kind::Anim: return "ANIM";
    case Kind::Fli: return "FLI";
  }
  return "";
}

// Reads a little-endian word: bytes 2C 01 give 0x012C, which is 300. Nothing checks the range, so
// at + 1 must lie inside the blob.
uint16_t Le16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
// Compares at every byte offset instead of walking the chunks, so four data bytes that happen to
// spell the tag count as well. Writing the bound as i + 4 keeps a blob shorter than four bytes
// from wrapping the unsigned size; it gives 0.
size_t CountTag(const Bytes& b, const char* tag) {
  size_t n = 0;
  for (size_t i = 0; i + 4 <= b.size(); ++i) n += std::equal(tag, tag + 4, b.begin() + long(i));
  return n;
}

// The kind column as the blob's own header gives it.
std::string KindText(Kind k, const Bytes& blob) {
  char text[128];
  switch (k) {
    case Kind::Picture320: return "IFF PBM picture 320x200x8";
    case Kind::Picture640: return "IFF ILBM picture 640x480x2";
    case Kind::Anim:
      // One DLTA is the step back to the start of the loop and is not counted as a frame, so a
      // blob with a single DLTA has 0 frames. The blob needs at least one, as the subtraction is
      // unsigned. 32,000 bytes are 320 x 200 pixels at 4 bits each.
      std::snprintf(text, sizeof text, "IFF ANIM 320x200x4, %zu frames of 32,000 bytes", CountTag(blob, "DLTA") - 1);
      return text;
    case Kind::Fli:
      // In an FLI header the frame count is the word at byte 6 and the speed the word at byte 16.
      std::snprintf(text, sizeof text, "FLI 320x200, %u frames, speed %u", Le16(blob, 6), Le16(blob, 16));
      return text;
  }
  return "";
}

// Record and entry share one number because the script's entries read the records in order.
// RecordName(11) gives "record 11 (entry 11, FLI)"; the kind is the one the entry wants, even when
// a damaged pack holds something else there. i must be below 19.
std::string RecordName(uint32_t i) {
  return "record " + std::to_string(i) + " (entry " + std::to_string(i) + ", " + EntryKind(Kinds[i]) + ")";
}

// Only for failure messages: each line starts on a new row, indented by two spaces.
std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += "\n  " + l;
  return s;
}

TEST_F(PackToolTest, ListGivesOffsetLengthKindAndEntryOfEveryRecord) {
  fs::path pack = Put("VELTRA.DAT", pack_);
  ToolRun run = RunTool(work_.Path(), {"list", pack.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = run.Lines();
  // One heading line and 19 records. This has to stop the test on failure, since the loop below
  // indexes lines[i + 1].
  ASSERT_EQ(lines.size(), 20u) << run.out;
  for (uint32_t i = 0; i < 19; ++i) {
    SCOPED_TRACE(lines[i + 1]);
    unsigned index = 0, length = 0;
    unsigned long long offset = 0;
    ASSERT_EQ(std::sscanf(lines[i + 1].c_str(), "%u %llu %u", &index, &offset, &length), 3);
    EXPECT_EQ(index, i);
    // The offset is that of the record's four-byte length word, not of the blob behind it; the
    // length in the next check leaves those four bytes out.
    EXPECT_EQ(offset, records_[i].offset);
    EXPECT_EQ(length, records_[i].blob.size());
    // The blanks around the text make the whole column match: without the last one, "speed 5"
    // would also be found in "speed 50".
    EXPECT_NE(lines[i + 1].find("  " + KindText(Kinds[i], records_[i].blob) + " "), std::string::npos);
    EXPECT_NE(lines[i + 1].find("entry " + std::to_string(i) + ": "), std::string::npos);
  }
  EXPECT_NE(lines[7].find("entry 6: ANIM at 17 fps, 3938 ms, holds its last frame"), std::string::npos);
  EXPECT_NE(lines[14].find("entry 13: FLI, 7466 ms"), std::string::npos);
  EXPECT_NE(lines[17].find("entry 16: fade, then picture 640x480, 3001 ms"), std::string::npos);
}

TEST_F(PackToolTest, VerifyFindsNothingInTheDefaultPack) {
  fs::path pack = Put("VELTRA.DAT", pack_);
  ToolRun run = RunTool(work_.Path(), {"verify", pack.string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Compares the whole output, so even one additional line from verify fails the test.
  EXPECT_EQ(run.out, pack.string() + ": 19 records, as the built-in script plays them\n");
}

// One way to damage the pack and what the tool must say about it. make may change the records it
// is given, which are a copy; problems and listLine get the undamaged ones, so their texts can
// refer to sizes and blobs from before the damage.
struct Damage {
  const char* name;
  // Makes the damaged pack from the default one's records and bytes.
  std::function<Bytes(std::vector<Record>&, const Bytes&)> make;
  // The problem lines behind "PACK: ", from the default records.
  std::function<std::vector<std::string>(const std::vector<Record>&)> problems;
  // 1 where the length words no longer lead exactly to the end of the file, or one is too long for
  // the show; 0 where list can still walk all records, even though verify finds problems.
  int listStatus;
  std::function<std::string(const std::vector<Record>&)> listLine;  // a piece of list's output
};

// IFF numbers are big-endian, unlike those Le16 reads from an FLI: 256 is stored as 01 00.
void PutBe16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

// The problem lines of a row must stand in the order verify prints them, because the test compares
// the complete list.
const Damage Damages[] = {
    {"record 15 cut short",
     [](std::vector<Record>& r, const Bytes& pack) {
       // Keeps the length word and half of the blob, so the stated length is still the full one.
       // Records 16 to 18 are gone too, yet only the cut is to be reported.
       return Bytes(pack.begin(), pack.begin() + long(r[15].offset + 4 + r[15].blob.size() / 2));
     },
     [](const std::vector<Record>& r) {
       return std::vector<std::string>{RecordName(15) + ": length: " + Thousands(r[15].blob.size()) +
                                       " bytes stated, only " + Thousands(r[15].blob.size() / 2) + " in the file"};
     },
     1, [](const std::vector<Record>& r) { return "cut short: " + Thousands(r[15].blob.size() / 2) + " bytes"; }},
    {"length of record 3 above the blob buffer",
     [](std::vector<Record>& r, const Bytes& pack) {
       Bytes b = pack;
       const uint32_t n = 600000;
       // The length is overwritten in the raw bytes because a Record has no length field to
       // falsify. It is little-endian: 600,000 is 0x000927C0, stored as C0 27 09 00.
       for (int k = 0; k < 4; ++k) b[r[3].offset + k] = uint8_t(n >> (8 * k));
       return b;
     },
     [](const std::vector<Record>&) {
       return std::vector<std::string>{RecordName(3) +
                                       ": length: 600,000 bytes, more than the 510,000 the show's blob buffer holds"};
     },
     1, [](const std::vector<Record>&) { return std::string("too long for the show"); }},
    {"ANIM at the FLI entry and FLI at the ANIM entry",
     [](std::vector<Record>& r, const Bytes&) {
       // The offsets are swapped along with the blobs, which does no harm: PackOf reads only the
       // blobs.
       std::swap(r[11], r[12]);
       return PackOf(r);
     },
     [](const std::vector<Record>& r) {
       // r is in its undamaged order here, so the ANIM now found at record 11 is r[12], and the
       // FLI at record 12 is r[11].
       return std::vector<std::string>{
           RecordName(11) + ": kind: " + KindText(Kind::Anim, r[12].blob) + ", the entry plays an FLI",
           RecordName(12) + ": kind: " + KindText(Kind::Fli, r[11].blob) + ", the entry plays an IFF ANIM"};
     },
     0, [](const std::vector<Record>& r) { return KindText(Kind::Anim, r[12].blob) + "   entry 11: FLI"; }},
    {"640x480 picture at a 320x200 entry",
     [](std::vector<Record>& r, const Bytes&) {
       std::swap(r[15], r[16]);
       return PackOf(r);
     },
     [](const std::vector<Record>&) {
       return std::vector<std::string>{
           RecordName(15) + ": kind: IFF ILBM picture 640x480x2, the entry plays a 320x200 PBM picture",
           RecordName(16) + ": kind: IFF PBM picture 320x200x8, the entry plays a 640x480 ILBM picture"};
     },
     0, [](const std::vector<Record>&) { return std::string("IFF ILBM picture 640x480x2"); }},
    {"18 records",
     [](std::vector<Record>& r, const Bytes&) {
       r.pop_back();
       return PackOf(r);
     },
     [](const std::vector<Record>&) {
       return std::vector<std::string>{"count: 18 records, the built-in script reads 19: entry 18 finds none"};
     },
     0, [](const std::vector<Record>&) { return std::string("missing"); }},
    {"3 bytes behind the last record",
     [](std::vector<Record>&, const Bytes& pack) {
       Bytes b = pack;
       // Three bytes are too few for another length word, so they cannot be taken for the start of
       // a record.
       b.insert(b.end(), {1, 2, 3});
       return b;
     },
     [](const std::vector<Record>&) {
       return std::vector<std::string>{"trailing: 3 bytes behind record 18, never read"};
     },
     1, [](const std::vector<Record>&) { return std::string("cut short inside its length"); }},
    {"a 20th record",
     [](std::vector<Record>& r, const Bytes&) {
       // The offset 0 is only a filler, as PackOf does not use it.
       r.push_back({0, pack_fixture::Picture320Blob(1)});
       return PackOf(r);
     },
     [](const std::vector<Record>& r) {
       // The stated size includes the extra record's four-byte length word.
       return std::vector<std::string>{"trailing: 1 more record (" +
                                       Thousands(4 + pack_fixture::Picture320Blob(1).size()) +
                                       " bytes) behind record 18, never read"};
       (void)r;
     },
     0, [](const std::vector<Record>&) { return std::string("not read by the show"); }},
    {"ANIM 256 pixels wide",
     [](std::vector<Record>& r, const Bytes&) {
       // The outer FORM header takes 12 bytes, the first frame's FORM header another 12 and the
       // BMHD chunk header 8, so the width is at byte 32.
       PutBe16(r[6].blob, 12 + 20, 256);  // the first frame's BMHD
       return PackOf(r);
     },
     [](const std::vector<Record>&) {
       return std::vector<std::string>{RecordName(6) + ": width: 256, the show plays ANIMs 320 pixels wide"};
     },
     0, [](const std::vector<Record>&) { return std::string("IFF ANIM 256x200x4"); }},
    {"ANIM with five planes and one DLTA",
     [](std::vector<Record>& r, const Bytes&) {
       Bytes& b = r[9].blob;
       // The plane count follows four 16-bit fields in the BMHD: byte 32 + 8 = 40. Five planes
       // also raise the frame size list gives to 320 x 200 x 5 / 8 = 40,000 bytes.
       b[12 + 28] = 5;
       bool first = true;
       for (size_t i = 0; i + 4 <= b.size(); ++i)
         if (std::equal(b.begin() + long(i), b.begin() + long(i + 4), "DLTA")) {
           // Renames each DLTA after the first to DLTX. The chunk sizes stay as they were, so the
           // chunks can still be walked.
           if (!first) b[i + 3] = 'X';
           first = false;
         }
       return PackOf(r);
     },
     [](const std::vector<Record>&) {
       return std::vector<std::string>{
           RecordName(9) + ": planes: 5, the show plays 1 to 4",
           RecordName(9) + ": DLTA: 1 chunk, the show needs at least 2 (one frame and the loop back)"};
     },
     0, [](const std::vector<Record>&) { return std::string("IFF ANIM 320x200x5, 0 frames of 40,000 bytes"); }},
    {"FLI speed 0 and a header cut short",
     [](std::vector<Record>& r, const Bytes&) {
       // Bytes 16 and 17 are the two halves of the speed word; both must be 0.
       r[13].blob[16] = r[13].blob[17] = 0;
       r[11].blob.resize(100);
       return PackOf(r);
     },
     [](const std::vector<Record>&) {
       // Problems come in record order, so record 11 is named first although record 13 was damaged
       // first.
       return std::vector<std::string>{RecordName(11) + ": header: 100 bytes, an FLI header has 128",
                                       RecordName(13) + ": speed: 0, a frame would fall due only every 65536 ticks"};
     },
     0, [](const std::vector<Record>& r) { return "FLI 320x200, " + std::to_string(Le16(r[13].blob, 6)) + " frames, speed 0"; }},
    {"record 3 left out",
     [](std::vector<Record>& r, const Bytes&) {
       // Later records move down by one, so record 5 holds the ANIM of entry 6. The single
       // expected line covers the whole shift: neither the count of 18 nor each misplaced kind
       // gets a line of its own.
       r.erase(r.begin() + 3);
       return PackOf(r);
     },
     [](const std::vector<Record>&) {
       // Records 0-5 are all pictures: the first kind out of place is at record 5.
       return std::vector<std::string>{
           "a record seems to be missing after record 4: records 5 to 17 hold the kinds of entries 6 to 18"};
     },
     0, [](const std::vector<Record>&) { return std::string("missing"); }},
    {"FLC at an FLI entry",
     [](std::vector<Record>& r, const Bytes&) {
       // Byte 4 is the low byte of the file type word: 0xAF11 marks an FLI, 0xAF12 an FLC. The
       // rest of the header stays, so the frame count is still read from byte 6.
       r[11].blob[4] = 0x12;
       return PackOf(r);
     },
     [](const std::vector<Record>& r) {
       return std::vector<std::string>{RecordName(11) + ": kind: FLC 320x200, " + std::to_string(Le16(r[11].blob, 6)) +
                                       " frames, not played by the show, the entry plays an FLI"};
     },
     0, [](const std::vector<Record>&) { return std::string("FLC 320x200, "); }},
    {"1 byte behind the last record",
     [](std::vector<Record>&, const Bytes& pack) {
       Bytes b = pack;
       // Beside the row with three bytes, this one checks the singular "1 byte".
       b.push_back(7);
       return b;
     },
     [](const std::vector<Record>&) {
       return std::vector<std::string>{"trailing: 1 byte behind record 18, never read"};
     },
     1, [](const std::vector<Record>&) { return std::string("cut short inside its length"); }},
};

TEST_F(PackToolTest, DamagedPacksGiveOneLinePerProblemNamingRecordAndField) {
  for (const Damage& d : Damages) {
    SCOPED_TRACE(d.name);
    // A fresh copy for each row, so that damages do not add up and records_ stays whole for the
    // expected texts.
    std::vector<Record> records = records_;
    fs::path pack = Put("damaged.dat", d.make(records, pack_));
    std::vector<std::string> want;
    for (const std::string& p : d.problems(records_)) want.push_back(pack.string() + ": " + p);
    // The size is read before the line is added, so it counts the problems only: two problem lines
    // are followed by "2 problems".
    want.push_back(pack.string() + ": " + std::to_string(want.size()) + (want.size() == 1 ? " problem" : " problems"));

    ToolRun verify = RunTool(work_.Path(), {"verify", pack.string()});
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.Lines(), want) << "verify said:" << Joined(verify.Lines()) << "\nexpected:" << Joined(want);

    ToolRun list = RunTool(work_.Path(), {"list", pack.string()});
    EXPECT_EQ(list.status, d.listStatus) << list.out;
    EXPECT_NE(list.out.find(d.listLine(records_)), std::string::npos)
        << "no \"" << d.listLine(records_) << "\" in:\n" << list.out;
  }
}

TEST_F(PackToolTest, ExtractThenBuildGivesThePackByteForByte) {
  fs::path pack = Put("VELTRA.DAT", pack_);
  // The folder is not created here; extract has to make it.
  fs::path parts = work_.Path() / "parts";
  ToolRun extract = RunTool(work_.Path(), {"extract", pack.string(), parts.string()});
  ASSERT_EQ(extract.status, 0) << extract.err;

  std::vector<std::string> names, want;
  for (const auto& e : fs::directory_iterator(parts)) names.push_back(e.path().filename().string());
  // A directory is listed in no fixed order. The two-digit numbers make the sorted names follow
  // the record order, which the build below relies on.
  std::sort(names.begin(), names.end());
  // Indexed by the value of Kind, so the order must match the enum's. Both picture kinds share one
  // name; record 6 becomes "06-anim.anim".
  const char* stems[] = {"picture.iff", "anim.anim", "fli.fli", "picture.iff"};
  for (int i = 0; i < 19; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d-%s", i, stems[int(Kinds[i])]);
    want.push_back(name);
  }
  ASSERT_EQ(names, want);
  EXPECT_EQ(ReadFile(parts / "11-fli.fli"), records_[11].blob);

  std::vector<std::string> args = {"build", (work_.Path() / "out" / "NEW.DAT").string()};
  for (const std::string& n : names) args.push_back((parts / n).string());
  fs::create_directory(work_.Path() / "out");
  ToolRun build = RunTool(work_.Path(), args);
  ASSERT_EQ(build.status, 0) << build.err;
  Bytes rebuilt = ReadFile(work_.Path() / "out" / "NEW.DAT");
  // The form with both ends copes with packs of different sizes. They are equal only if both
  // iterators reach their ends; otherwise the first one gives the offset for the message.
  auto diff = std::mismatch(pack_.begin(), pack_.end(), rebuilt.begin(), rebuilt.end());
  EXPECT_TRUE(diff.first == pack_.end() && diff.second == rebuilt.end())
      << "first difference at byte " << (diff.first - pack_.begin()) << " (sizes " << pack_.size() << ", "
      << rebuilt.size() << ")";
  // Nothing but the pack is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(work_.Path() / "out"), fs::directory_iterator()), 1);
}

TEST_F(PackToolTest, BuildRefusesWhatVerifyRefusesUnlessForced) {
  std::vector<std::string> files;
  // Leaves out record 18, so the script's last entry finds nothing. The files reach build in the
  // order of this list.
  for (uint32_t i = 0; i < 18; ++i) files.push_back(Put("blob" + std::to_string(100 + i), records_[i].blob).string());
  fs::path out = Put("OUT.DAT", Bytes{'o', 'l', 'd'});

  std::vector<std::string> args = {"build", out.string()};
  args.insert(args.end(), files.begin(), files.end());
  ToolRun refused = RunTool(work_.Path(), args);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(out.string() + ": count: 18 records, the built-in script reads 19"), std::string::npos)
      << refused.err;
  // A refusal must come before the existing output is opened for writing, or the old bytes would
  // be lost.
  EXPECT_EQ(ReadFile(out), (Bytes{'o', 'l', 'd'})) << "a refused build touched the old pack";

  // Puts the option right behind the command word, ahead of the output path.
  args.insert(args.begin() + 1, "--force");
  ToolRun forced = RunTool(work_.Path(), args);
  EXPECT_EQ(forced.status, 0) << forced.err;
  std::vector<Record> first18(records_.begin(), records_.begin() + 18);
  EXPECT_EQ(ReadFile(out), PackOf(first18));
}

TEST_F(PackToolTest, BadUsageExitsWith2AndHelpWith0) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Covers missing and surplus arguments, options that belong to another command, values given to
  // options that take none, and numbers that are signed, empty, out of range or too large for an
  // integer.
  const Case cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"list"}, 2},
      {{"verify", "a", "b"}, 2},
      {{"verify", "--frob", "a"}, 2},
      {{"extract", "a"}, 2},
      {{"build", "out"}, 2},
      {{"picture", "in.png"}, 2},
      {{"picture", "--force", "in.png", "out.iff"}, 2},
      {{"anim", "a.png", "out.anim"}, 2},
      {{"anim", "--fps", "0", "a.png", "out.anim"}, 2},
      {{"fli", "--speed", "fast", "a.png", "out.fli"}, 2},
      {{"anim", "--fps", "61", "a.png", "out.anim"}, 2},
      {{"anim", "--fps", "-17", "a.png", "out.anim"}, 2},
      {{"anim", "--fps", "+17", "a.png", "out.anim"}, 2},
      {{"anim", "--fps", "99999999999999999999", "a.png", "out.anim"}, 2},
      {{"fli", "--speed", "0", "a.png", "out.fli"}, 2},
      {{"fli", "--speed", "65536", "a.png", "out.fli"}, 2},
      {{"fli", "--speed", "", "a.png", "out.fli"}, 2},
      {{"extract", "--force", "a", "b"}, 2},
      {{"build", "--overwrite", "a", "b"}, 2},
      {{"anim", "--fps"}, 2},
      {{"anim", "--fps=", "a.png", "out.anim"}, 2},
      {{"extract", "--all=yes", "a", "b"}, 2},
      {{"--frob"}, 2},
      {{"--help=all"}, 2},
      {{"--help"}, 0},
      {{"-h"}, 0},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    ToolRun run = RunTool(work_.Path(), c.args);
    EXPECT_EQ(run.status, c.status) << "tessaloc-pack" << shown;
    // Help that was asked for goes to standard output, while usage after an error goes to standard
    // error.
    EXPECT_NE((c.status == 0 ? run.out : run.err).find("usage: tessaloc-pack"), std::string::npos)
        << "tessaloc-pack" << shown << " gave no usage:\n" << run.err;
  }
  for (const char* command : {"list", "verify", "extract", "build", "picture", "anim", "fli"}) {
    ToolRun run = RunTool(work_.Path(), {command, "--help"});
    EXPECT_EQ(run.status, 0) << command;
    // rfind with position 0 can match only at the start, so this tests that the output begins with
    // the command's own usage line.
    EXPECT_EQ(run.out.rfind(std::string("usage: tessaloc-pack ") + command, 0), 0u) << run.out;
  }
}

// The words every program uses for a bad option, and -V beside --version.
TEST_F(PackToolTest, OptionErrorsAndVersionSayTheSameEverywhere) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // An unknown option is quoted without its value, as "--fps=3" shows. The row ending in "--speed"
  // also has an option behind the file names.
  const Case cases[] = {
      {{"--frob"}, "tessaloc-pack: unknown option \"--frob\" (see --help)\n"},
      {{"verify", "--frob", "a"}, "tessaloc-pack: verify: unknown option \"--frob\" (see --help)\n"},
      {{"picture", "--fps=3", "a", "b"}, "tessaloc-pack: picture: unknown option \"--fps\" (see --help)\n"},
      {{"fli", "--dither=1", "a", "b"}, "tessaloc-pack: fli: --dither takes no value, not \"1\"\n"},
      {{"fli", "a", "b", "--speed"}, "tessaloc-pack: fli: --speed needs a value\n"},
      {{"fli", "--speed=0", "a", "b"},
       "tessaloc-pack: fli: --speed needs a whole number from 1 to 65535, show-timer ticks per frame\n"},
  };
  for (const Case& c : cases) {
    ToolRun run = RunTool(work_.Path(), c.args);
    EXPECT_EQ(run.status, 2) << c.error;
    // Only the start is compared, because the usage text may follow the error line.
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
  }
  for (const char* version : {"-V", "--version"}) {
    ToolRun run = RunTool(work_.Path(), {version});
    EXPECT_EQ(run.status, 0) << version;
    EXPECT_EQ(run.out.rfind("tessaloc-pack ", 0), 0u) << run.out;
  }
}

TEST_F(PackToolTest, UnreadableInputIsNamedInTheMessage) {
  fs::path missing = work_.Path() / "NOPE.DAT";
  // A file that exists and has a PNG name but not PNG contents, so reading it fails later than
  // opening a missing one.
  fs::path text = Put("notes.png", Bytes{'h', 'e', 'l', 'l', 'o'});
  const std::vector<std::vector<std::string>> runs = {
      {"verify", missing.string()},
      {"list", missing.string()},
      {"build", (work_.Path() / "x.dat").string(), missing.string()},
      {"picture", text.string(), (work_.Path() / "x.iff").string()},
  };
  for (const auto& args : runs) {
    ToolRun run = RunTool(work_.Path(), args);
    EXPECT_EQ(run.status, 1) << args[0];
    // The missing path is the last argument wherever it is used. In the picture run the last
    // argument is the output, so the message must name the text file instead.
    EXPECT_NE(run.err.find(args.back() == missing.string() ? missing.string() : text.string()), std::string::npos)
        << args[0] << ": " << run.err;
  }
  // A failed run must not leave an output file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(work_.Path() / "x.dat"));
  EXPECT_FALSE(fs::exists(work_.Path() / "x.iff"));
}

}  // namespace
}  // namespace packtool_test
