// The window front end on a private X server.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "host/common/frame_image.h"
#include "show_folder.h"
#include "x_session.h"

namespace {

using hosttest::ChildProcess;
using hosttest::SleepSeconds;
using hosttest::XSession;

constexpr unsigned long KeyEscape = 0xFF1B, KeySpace = 0x20, KeyA = 0x61, KeyReturn = 0xFF0D, KeyAltL = 0xFFE9,
                        KeyF11 = 0xFFC8, KeyF12 = 0xFFC9;
// Generous: on a loaded machine (CI, ctest in parallel) start-up and the
// orderly end can take seconds.
constexpr double ShowEndSeconds = 30;
constexpr int WindowSeconds = 30;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(hosttest::BinaryPath("tessaloc"))) GTEST_SKIP() << "tessaloc not built";
    if (!hosttest::OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run not installed";
    std::string why;
    if (!x_.Start(1280, 1024, why)) GTEST_SKIP() << why;
    dir_ = hosttest::FreshDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string error;
    ASSERT_TRUE(hosttest::WriteShowFolder(dir_, error)) << error;
  }

  // Starts the show and waits for its window.
  unsigned long Launch(std::vector<std::string> env = {}) {
    env.push_back("DISPLAY=" + x_.DisplayName());
    env.push_back("SDL_AUDIODRIVER=dummy");
    // The system's D-Bus and GL libraries keep allocations to exit; in
    // sanitizer builds that would turn an orderly end into status 1.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    if (!show_.Start(dir_, hosttest::BinaryPath("tessaloc"), env)) return 0;
    return x_.WaitForWindow("Tessaloc", WindowSeconds);
  }

  // The show ended by its own path: closing line, status 0.
  void ExpectOrderlyEnd() {
    EXPECT_EQ(show_.Wait(ShowEndSeconds), 0) << show_.Err();
    EXPECT_EQ(show_.Out(), "Tessaloc\n") << show_.Err();
    // The next launch must not find this show's window on its way out.
    EXPECT_TRUE(x_.WaitForNoWindow("Tessaloc", WindowSeconds));
  }

  XSession x_;
  ChildProcess show_;
  std::string dir_;
};

TEST_F(WindowTest, OpensItsWindowAndClosingItEndsTheShow) {
  const unsigned long window = Launch();
  ASSERT_NE(window, 0u) << show_.Err();
  int width = 0, height = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    ASSERT_TRUE(x_.WindowSize(window, width, height));
    if (width == 960 && height == 720) break;
    SleepSeconds(0.1);
  }
  EXPECT_EQ(width, 960);
  EXPECT_EQ(height, 720);
  SleepSeconds(0.5);
  ASSERT_TRUE(x_.Close(window));
  ExpectOrderlyEnd();
}

TEST_F(WindowTest, TermAndIntEndTheShowThroughEsc) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    ASSERT_NE(Launch(), 0u) << show_.Err();
    SleepSeconds(0.5);
    show_.Signal(signal);
    ExpectOrderlyEnd();
  }
}

// Columns or rows of the picture: lit ones are picture, black ones border.
struct Span {
  uint32_t first = 0, last = 0;
  bool found = false;
};

Span LitSpan(const host::RgbImage& image, bool alongRow, uint32_t at) {
  Span span;
  const uint32_t n = alongRow ? image.width : image.height;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t x = alongRow ? i : at, y = alongRow ? at : i;
    const uint8_t* p = image.rgb.data() + (static_cast<size_t>(y) * image.width + x) * 3;
    if ((p[0] | p[1] | p[2]) == 0) continue;
    if (!span.found) span.first = i;
    span.last = i;
    span.found = true;
  }
  return span;
}

// Columns of the middle row in groups of factor: true when each group is one
// colour and neighbouring groups differ somewhere (crisp pixel edges).
bool ColumnsInCrispGroups(const host::RgbImage& image, uint32_t factor, std::string& why) {
  const uint8_t* row = image.rgb.data() + static_cast<size_t>(image.height / 2) * image.width * 3;
  size_t edges = 0;
  for (uint32_t x = 0; x + 1 < image.width; ++x) {
    const bool same = std::equal(row + x * 3, row + x * 3 + 3, row + (x + 1) * 3);
    if ((x + 1) % factor != 0 && !same) {
      why = "column " + std::to_string(x + 1) + " differs inside its group";
      return false;
    }
    edges += (x + 1) % factor == 0 && !same;
  }
  // The test picture changes colour every fourth pixel.
  if (edges < image.width / factor / 8) {
    why = "too few pixel edges: " + std::to_string(edges);
    return false;
  }
  return true;
}

TEST_F(WindowTest, SharpScalingKeepsWholePixelsAndSettingsApply) {
  struct Case {
    std::vector<std::string> env;
    int width, height;
    uint32_t columnsPerPixel;
  };
  const Case cases[] = {
      {{}, 960, 720, 3},
      {{"TESSALOC_SCALE=2", "TESSALOC_FILTER=nearest", "TESSALOC_VSYNC=0"}, 640, 480, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const unsigned long window = Launch(c.env);
    ASSERT_NE(window, 0u) << show_.Err();
    // The picture reaches the window at its own pace: look again for up to 10 s.
    host::RgbImage shot;
    std::string why;
    bool crisp = false;
    for (int attempt = 0; attempt < 40 && !crisp; ++attempt) {
      SleepSeconds(0.25);
      ASSERT_TRUE(x_.Capture(window, shot));
      crisp = ColumnsInCrispGroups(shot, c.columnsPerPixel, why);
    }
    EXPECT_EQ(shot.width, static_cast<uint32_t>(c.width));
    EXPECT_EQ(shot.height, static_cast<uint32_t>(c.height));
    EXPECT_TRUE(crisp) << why;
    show_.Signal(SIGTERM);
    ExpectOrderlyEnd();
  }
}

TEST_F(WindowTest, PictureIsLetterboxedAtFourToThreeInAnyWindowSize) {
  const unsigned long window = Launch();
  ASSERT_NE(window, 0u) << show_.Err();
  SleepSeconds(1.5);  // past the first picture's fade-in
  struct Case {
    int width, height;
    uint32_t x, y, w, h;  // expected picture rectangle
  };
  const Case cases[] = {
      {960, 720, 0, 0, 960, 720},
      {1200, 600, 200, 0, 800, 600},
      {600, 800, 0, 175, 600, 450},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    x_.Resize(window, c.width, c.height);
    // The window redraws at its own pace: look again for up to 3 s.
    host::RgbImage shot;
    Span across, down;
    for (int attempt = 0; attempt < 30; ++attempt) {
      SleepSeconds(0.1);
      ASSERT_TRUE(x_.Capture(window, shot));
      if (shot.width != static_cast<uint32_t>(c.width) || shot.height != static_cast<uint32_t>(c.height)) continue;
      across = LitSpan(shot, true, c.y + c.h / 2);
      down = LitSpan(shot, false, c.x + c.w / 2);
      if (across.found && down.found && across.first == c.x && across.last == c.x + c.w - 1 && down.first == c.y &&
          down.last == c.y + c.h - 1) {
        break;
      }
    }
    ASSERT_EQ(shot.width, static_cast<uint32_t>(c.width));
    ASSERT_EQ(shot.height, static_cast<uint32_t>(c.height));
    ASSERT_TRUE(across.found && down.found) << "no picture in the window";
    EXPECT_EQ(across.first, c.x);
    EXPECT_EQ(across.last, c.x + c.w - 1);
    EXPECT_EQ(down.first, c.y);
    EXPECT_EQ(down.last, c.y + c.h - 1);
  }
  ASSERT_TRUE(show_.Running()) << show_.Err();
  show_.Signal(SIGTERM);
  ExpectOrderlyEnd();
}

TEST_F(WindowTest, OnlyEscEndsTheShowAndFrontEndKeysStayWithTheWindow) {
  if (!x_.HasXTest()) GTEST_SKIP() << "libXtst.so.6 not available";
  const unsigned long window = Launch();
  ASSERT_NE(window, 0u) << show_.Err();
  SleepSeconds(0.5);
  for (unsigned long key : {KeySpace, KeyA, KeyReturn, KeyF11, KeyF11, KeyF12}) ASSERT_TRUE(x_.Tap(key));
  // Alt+Enter toggles fullscreen (and back) without touching the show.
  for (int i = 0; i < 2; ++i) {
    x_.Key(KeyAltL, true);
    x_.Tap(KeyReturn);
    x_.Key(KeyAltL, false);
  }
  SleepSeconds(0.5);
  EXPECT_TRUE(show_.Running()) << "a key other than Esc ended the show: " << show_.Err();

  const std::string shotPath = dir_ + "/tessaloc-0001.png";
  for (int attempt = 0; attempt < 100 && !std::filesystem::exists(shotPath); ++attempt) SleepSeconds(0.1);
  SleepSeconds(0.2);  // let the writer finish the file
  host::RgbImage screenshot;
  std::string error;
  ASSERT_TRUE(host::ReadPng(shotPath, screenshot, error)) << error;
  EXPECT_EQ(screenshot.width, 320u);
  EXPECT_EQ(screenshot.height, 200u);

  ASSERT_TRUE(x_.Tap(KeyEscape));
  ExpectOrderlyEnd();
}

TEST(WindowNoDisplay, SaysSoAndFails) {
  if (!std::filesystem::exists(hosttest::BinaryPath("tessaloc"))) GTEST_SKIP() << "tessaloc not built";
  const std::string dir = hosttest::FreshDirectory("nodisplay");
  for (const char* env : {"", "SDL_VIDEODRIVER=x11"}) {
    SCOPED_TRACE(env);
    const hosttest::CommandResult r = hosttest::RunCommand(
        dir, std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + env + " SDL_AUDIODRIVER=dummy " +
                 hosttest::Quote(hosttest::BinaryPath("tessaloc")));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Tessaloc"), std::string::npos) << "the show must not start";
  }
}

}  // namespace
