// SPDX-License-Identifier: GPL-3.0-or-later
// tessaloc-pack make: a whole show from a folder of files named by record,
// as a user runs it, and the show it makes played by the capture.
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace packtool_test {
namespace {

constexpr size_t ShowRecords = 19;
constexpr size_t BlobBuffer = 510000;

fs::path DefaultShow() { return fs::path(TESSALOC_BINARY_DIR) / "show"; }
fs::path Capture() { return fs::path(TESSALOC_BINARY_DIR) / "tessaloc-capture"; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A picture that quantizes to many colours: two gradients and a band.
Rgb Gradient(uint32_t width, uint32_t height, uint8_t tint) {
  Rgb picture{width, height, Bytes(size_t{width} * height * 3)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &picture.rgb[(size_t{y} * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / width);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      p[2] = static_cast<uint8_t>((x / 16 + y / 16) % 2 ? tint : 255 - tint);
    }
  return picture;
}

class MakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(Tool())) << Tool() << " is not built";
    ASSERT_TRUE(fs::exists(DefaultShow() / "VELTRA.DAT")) << "the build tree's default show is not generated";
    defaultRecords_ = Records(ReadFile(DefaultShow() / "VELTRA.DAT"));
    ASSERT_EQ(defaultRecords_.size(), ShowRecords);
    fs::create_directories(Files());
    fs::create_directories(Temporary());
  }

  fs::path Files() const { return work_.Path() / "files"; }
  fs::path Show() const { return work_.Path() / "myshow"; }
  // make's TMPDIR: whatever it stages there must be gone when it ends.
  fs::path Temporary() const { return work_.Path() / "tmp"; }

  void Put(const std::string& name, const Bytes& bytes) const { WriteFile(Files() / name, bytes); }
  void PutPng(const std::string& name, const Rgb& picture) const { WritePng(Files() / name, picture); }
  // A record of the default show, as an extracted blob would hold it.
  const Bytes& DefaultBlob(size_t record) const { return defaultRecords_[record].blob; }

  ToolRun Command(const fs::path& program, const std::vector<std::string>& args, const std::string& environment = "") {
    return RunProgram(work_.Path(), program, args, environment);
  }
  ToolRun Make(std::vector<std::string> args) {
    args.insert(args.begin(), "make");
    ToolRun run = Command(Tool(), args, "TMPDIR=" + Quote(Temporary().string()) + " ");
    EXPECT_TRUE(Names(Temporary()).empty()) << "make left " << Names(Temporary()).size() << " files in TMPDIR";
    return run;
  }
  // The show in folder played once by the capture: its status, text and lines.
  ToolRun Play(const fs::path& folder) {
    return Command(Capture(), {"-C", folder.string(), "--log", (work_.Path() / "play.log").string()},
                   "SDL_AUDIODRIVER=dummy ");
  }
  void ExpectPlays(const fs::path& folder, const std::string& pack = "VELTRA.DAT") {
    ToolRun verify = Command(Tool(), {"verify", (folder / pack).string()});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    ToolRun play = Play(folder);
    EXPECT_EQ(play.status, 0) << play.err;
    EXPECT_EQ(play.out, "Tessaloc\n") << "the show did not end on its closing text";
    EXPECT_EQ(play.err, "") << "the capture said something: a fault or the music";
  }

  machine_fixture::TempDir work_;
  std::vector<Record> defaultRecords_;
};

TEST_F(MakeTest, FolderWithGapsTakesTheRestFromTheDefaultShowAndPlays) {
  PutPng("00-title.png", Gradient(640, 400, 40));
  PutPng("16-map.png", Gradient(320, 240, 200));
  Put("07-walk.anim", DefaultBlob(9));  // an ANIM of another entry, taken as it is
  Put("notes.txt", {'h', 'i', '\n'});
  Put("25-late.png", {});

  ToolRun made = Make({Files().string(), Show().string()});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(Contains(made.err, "notes.txt left out")) << made.err;
  EXPECT_TRUE(Contains(made.err, "25-late.png left out: the show reads records 00 to 18")) << made.err;
  EXPECT_EQ(Names(Show()), (std::vector<std::string>{"MURANE.MOD", "VELTRA.DAT", "sheet.png"}));

  // One line a record, naming where it came from.
  for (const char* source : {"00-title.png", "16-map.png", "07-walk.anim", "(default show)"})
    EXPECT_TRUE(Contains(made.out, source)) << source << " is not in the report:\n" << made.out;

  const std::vector<Record> records = Records(ReadFile(Show() / "VELTRA.DAT"));
  ASSERT_EQ(records.size(), ShowRecords);
  for (size_t r : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18})
    EXPECT_EQ(records[r].blob, DefaultBlob(r)) << "record " << r << " is not the default show's";
  EXPECT_EQ(records[7].blob, DefaultBlob(9)) << "a blob its entry plays is taken as it is";
  EXPECT_NE(records[0].blob, DefaultBlob(0));
  EXPECT_NE(records[16].blob, DefaultBlob(16));
  EXPECT_EQ(ReadFile(Show() / "MURANE.MOD"), ReadFile(DefaultShow() / "MURANE.MOD"));
  EXPECT_TRUE(Contains(made.out, "the default show's module")) << made.out;
  const Bytes sheet = ReadFile(Show() / "sheet.png");
  ASSERT_GE(sheet.size(), 8u);
  EXPECT_EQ(Bytes(sheet.begin(), sheet.begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));
  ExpectPlays(Show());
}

// Whatever goes wrong, make leaves no file: not in OUT, not in TMPDIR, and
// OUT itself only when it was there before.
TEST_F(MakeTest, FailingMakeWritesNothing) {
  Bytes cutAnim(DefaultBlob(7).begin(), DefaultBlob(7).begin() + 3000);
  const Bytes module = ReadFile(DefaultShow() / "MURANE.MOD");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> files;
    bool outThere;          // OUT is a folder before make
    std::vector<std::string> said;  // each in what make says
  } cases[] = {
      {"a corrupt PNG", {{"05-broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3}}}, false,
       {"05-broken.png", "nothing written"}},
      {"a corrupt PNG, OUT made by the user", {{"05-broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}}},
       true, {"05-broken.png"}},
      {"two files for one record", {{"06-a.anim", DefaultBlob(6)}, {"06-b.anim", DefaultBlob(6)}}, false,
       {"record 6 has 2 files", "06-a.anim", "06-b.anim"}},
      {"two modules", {{"a.mod", module}, {"b.MOD", module}}, false, {"more than one module", "a.mod", "b.MOD"}},
      {"a module the show's player does not read", {{"music.mod", Bytes(500)}}, false,
       {"music.mod: 500 bytes", "nothing written"}},
      {"a blob cut short, which verify refuses", {{"07-cut.anim", cutAnim}}, false, {"record 7", "nothing written"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Files());
    fs::remove_all(Show());
    fs::create_directories(Files());
    for (const auto& [name, bytes] : c.files) Put(name, bytes);
    if (c.outThere) fs::create_directories(Show());
    ToolRun made = Make({Files().string(), Show().string()});
    EXPECT_EQ(made.status, 1) << made.out << made.err;
    for (const std::string& part : c.said) EXPECT_TRUE(Contains(made.err, part)) << part << " not in:\n" << made.err;
    EXPECT_EQ(fs::exists(Show()), c.outThere);
    if (c.outThere) EXPECT_TRUE(Names(Show()).empty());
  }
}

TEST_F(MakeTest, ExistingShowIsReplacedOnlyWithOverwrite) {
  PutPng("00-title.png", Gradient(320, 200, 10));
  ASSERT_EQ(Make({Files().string(), Show().string()}).status, 0);
  const Bytes first = ReadFile(Show() / "VELTRA.DAT");

  // Another title, then the show made again onto the first.
  PutPng("00-title.png", Gradient(320, 200, 250));
  PutPng("01-second.png", Gradient(200, 200, 128));
  ToolRun refused = Make({Files().string(), Show().string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Contains(refused.err, "holds a show already")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "--overwrite")) << refused.err;
  EXPECT_EQ(refused.out, "") << "nothing converted before the refusal";
  EXPECT_EQ(ReadFile(Show() / "VELTRA.DAT"), first);

  // A show named in other case is the same show to DOS: replaced, not doubled.
  fs::rename(Show() / "VELTRA.DAT", Show() / "veltra.dat");
  ToolRun replaced = Make({"--overwrite", Files().string(), Show().string()});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(Names(Show()), (std::vector<std::string>{"MURANE.MOD", "sheet.png", "veltra.dat"}));
  const std::vector<Record> records = Records(ReadFile(Show() / "veltra.dat"));
  ASSERT_EQ(records.size(), ShowRecords);
  EXPECT_NE(records[0].blob, Records(first)[0].blob);
  EXPECT_NE(records[1].blob, DefaultBlob(1));
  ExpectPlays(Show(), "veltra.dat");
}

// --base gives the missing records: here the show's own pack, so that one
// record of a show is changed in place.
TEST_F(MakeTest, BaseGivesTheMissingRecords) {
  PutPng("00-title.png", Gradient(320, 200, 60));
  ASSERT_EQ(Make({Files().string(), Show().string()}).status, 0);
  const std::vector<Record> before = Records(ReadFile(Show() / "VELTRA.DAT"));

  fs::remove_all(Files());
  fs::create_directories(Files());
  PutPng("15-end.png", Gradient(320, 200, 90));
  ToolRun made = Make({"--overwrite", "--base", (Show() / "VELTRA.DAT").string(), Files().string(), Show().string()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::vector<Record> after = Records(ReadFile(Show() / "VELTRA.DAT"));
  ASSERT_EQ(after.size(), ShowRecords);
  for (size_t r = 0; r < ShowRecords; ++r)
    if (r != 15) EXPECT_EQ(after[r].blob, before[r].blob) << "record " << r;
  EXPECT_NE(after[15].blob, before[15].blob);
  EXPECT_TRUE(Contains(made.out, "the base's module")) << made.out;

  ToolRun missing = Make({"--base", (work_.Path() / "none.dat").string(), Files().string(), (work_.Path() / "other").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.err, "none.dat")) << missing.err;
  EXPECT_FALSE(fs::exists(work_.Path() / "other"));
}

TEST_F(MakeTest, PlanSaysWhatWouldBeDoneAndWritesNothing) {
  PutPng("00-title.png", Gradient(320, 200, 10));
  Put("07-walk.anim", DefaultBlob(7));
  Put("music.mod", ReadFile(DefaultShow() / "MURANE.MOD"));
  ToolRun plan = Make({"--plan", Files().string(), Show().string()});
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_FALSE(fs::exists(Show()));
  const std::vector<std::string> lines = plan.Lines();
  // Per record: its source, what becomes of it and its entry with its length.
  auto line = [&](const std::string& start) {
    for (const std::string& l : lines)
      if (l.compare(0, start.size(), start) == 0) return l;
    return std::string();
  };
  struct Want {
    const char* start;
    std::vector<const char*> parts;
  } wants[] = {
      {"     0  00-title.png", {"converted: picture", "entry 0: picture 320x200, 7663 ms"}},
      {"     7  07-walk.anim", {"as it is", "entry 7: ANIM at 17 fps, 3719 ms"}},
      {"    11  from the default show", {"FLI 320x200", "entry 11: FLI, 7618 ms"}},
      {"    16  from the default show", {"640x480", "entry 16: fade, then picture 640x480"}},
  };
  for (const Want& w : wants) {
    const std::string l = line(w.start);
    ASSERT_FALSE(l.empty()) << "no line for \"" << w.start << "\" in:\n" << plan.out;
    for (const char* part : w.parts) EXPECT_TRUE(Contains(l, part)) << part << " not in: " << l;
  }
  EXPECT_TRUE(Contains(plan.out, "music.mod")) << plan.out;

  // As make would, the plan refuses a show that is there.
  fs::create_directories(Show());
  WriteFile(Show() / "VELTRA.DAT", DefaultBlob(0));
  ToolRun refused = Make({"--plan", Files().string(), Show().string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Contains(refused.err, "--overwrite")) << refused.err;
}

// The files people have, decoded by ffmpeg: a photo, an animated GIF, a clip
// too big for its entry, a PNG and a module.
TEST_F(MakeTest, ShowFromAPhotoAGifAClipAPngAndAModule) {
  if (RunShell("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string ffmpeg = "ffmpeg -v error -nostdin -y -f lavfi -i ";
  ASSERT_EQ(RunShell(ffmpeg + "testsrc=size=800x600:rate=1 -frames:v 1 " + Quote((Files() / "00-photo.jpg").string())),
            0);
  ASSERT_EQ(RunShell(ffmpeg + "testsrc=size=160x120:rate=10 -t 3 " + Quote((Files() / "06-walk.gif").string())), 0);
  // Noise in every frame: far more than 510,000 bytes as an FLI.
  ASSERT_EQ(RunShell(ffmpeg + "\"testsrc2=size=320x200:rate=25,noise=alls=80:allf=t\" -t 8 -c:v mpeg4 -q:v 3 " +
                     Quote((Files() / "11-clip.mp4").string())),
            0);
  PutPng("16-map.png", Gradient(1024, 768, 30));
  Put("music.mod", ReadFile(DefaultShow() / "MURANE.MOD"));

  ToolRun made = Make({Files().string(), Show().string()});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  for (const char* source : {"00-photo.jpg", "06-walk.gif", "11-clip.mp4", "16-map.png"})
    EXPECT_TRUE(Contains(made.out, source)) << source << " is not in the report:\n" << made.out;
  EXPECT_TRUE(fs::exists(Show() / "sheet.png"));
  const std::vector<Record> records = Records(ReadFile(Show() / "VELTRA.DAT"));
  ASSERT_EQ(records.size(), ShowRecords);
  for (size_t r = 0; r < ShowRecords; ++r) EXPECT_LE(records[r].blob.size(), BlobBuffer) << "record " << r;
  for (size_t r : {0, 6, 11, 16}) EXPECT_NE(records[r].blob, DefaultBlob(r)) << "record " << r;
  ExpectPlays(Show());
}

}  // namespace
}  // namespace packtool_test
