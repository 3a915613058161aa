// SPDX-License-Identifier: GPL-3.0-or-later
// The window front end on a private X server.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "host/common/frame_image.h"
#include "host/common/sharp_scale.h"
#include "host/common/version.h"
#include "host/common/window_layout.h"
#include "show_folder.h"
#include "x_session.h"

namespace {

using hosttest::ChildProcess;
using hosttest::SleepSeconds;
using hosttest::XSession;

constexpr unsigned long KeyEscape = 0xFF1B, KeySpace = 0x20, KeyA = 0x61, KeyReturn = 0xFF0D, KeyAltL = 0xFFE9,
                        KeyF11 = 0xFFC8, KeyF12 = 0xFFC9, KeyShiftL = 0xFFE1, KeyControlL = 0xFFE3,
                        KeyPause = 0xFF13, KeyMinus = 0x2D, KeyEqual = 0x3D, KeyU = 0x75, KeyP = 0x70;
// Generous: on a loaded machine (CI, ctest in parallel) start-up and the
// orderly end can take seconds.
constexpr double ShowEndSeconds = 30;
constexpr int WindowSeconds = 30;

// A config and a home folder of the test's own, so that no run reads the
// developer's config file or saves into their pictures.
std::vector<std::string> OwnHome(const std::string& dir) {
  std::filesystem::create_directories(dir + "/home");
  std::filesystem::create_directories(dir + "/config");
  return {"HOME=" + dir + "/home", "XDG_CONFIG_HOME=" + dir + "/config"};
}

// The same as env(1) arguments for a command line.
std::string OwnHomeCommand(const std::string& dir) {
  std::string command;
  for (const std::string& setting : OwnHome(dir)) command += hosttest::Quote(setting) + " ";
  return command;
}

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

  // Starts the show (in dir, with args) and waits for its window.
  unsigned long Launch(std::vector<std::string> env = {}, const std::vector<std::string>& args = {},
                       std::string dir = "", std::string program = "") {
    // The test's own settings first: a case's own HOME wins.
    std::vector<std::string> all = OwnHome(dir_);
    all.insert(all.end(), env.begin(), env.end());
    env = all;
    env.push_back("DISPLAY=" + x_.DisplayName());
    env.push_back("SDL_AUDIODRIVER=dummy");
    // The system's D-Bus and GL libraries keep allocations to exit; in
    // sanitizer builds that would turn an orderly end into status 1.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    if (program.empty()) program = hosttest::BinaryPath("tessaloc");
    if (!show_.Start(dir.empty() ? dir_ : dir, program, env, args)) return 0;
    return x_.WaitForWindow("Tessaloc", WindowSeconds);
  }

  void ChordTap(unsigned long modifier, unsigned long key) {
    x_.Key(modifier, true);
    x_.Tap(key);
    x_.Key(modifier, false);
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

// A window of width x height as it should show frame: the frame drawn by
// the CPU scaler into the 4:3 rectangle, black around it.
host::RgbImage WindowOf(const host::RgbImage& frame, int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
  const host::PictureRect rect = host::LetterboxRect(width, height);
  host::PictureSource source;
  source.width = frame.width;
  source.height = frame.height;
  source.rgb = frame.rgb.data();
  host::SurfaceScaler scaler;
  scaler.Draw(source, reinterpret_cast<uint8_t*>(pixels.data() + static_cast<size_t>(rect.y) * width + rect.x),
              static_cast<size_t>(width) * 4, static_cast<uint32_t>(rect.width), static_cast<uint32_t>(rect.height),
              true);
  host::RgbImage image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  for (uint32_t p : pixels) image.rgb.insert(image.rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
  return image;
}

// What the window shows, pixel for pixel, is the frame it has (Shift+F12)
// scaled by the texel rule into the letterboxed rectangle, at the default
// size and in windows that letterbox across and down.
TEST_F(WindowTest, ShowsItsFrameScaledExactly) {
  if (!x_.HasXTest()) GTEST_SKIP() << "libXtst.so.6 not available";
  // Each Shift+F12 says so on the picture: not here, where the window's
  // pixels are the frame's.
  const unsigned long window = Launch({}, {"--no-messages"});
  ASSERT_NE(window, 0u) << show_.Err();
  // The first size before the first picture's fade-in, which then redraws
  // the rows it changes into a window letterboxed across.
  x_.Resize(window, 1200, 600);
  SleepSeconds(1.5);
  const std::string shotPath = dir_ + "/tessaloc-0001.png";
  for (const auto& [width, height] : {std::pair{1200, 600}, std::pair{600, 800}, std::pair{960, 720}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    x_.Resize(window, width, height);
    std::string why = "no capture of that size";
    bool same = false;
    // The frame and the capture are taken one after the other: again until
    // both are of one picture.
    for (int attempt = 0; attempt < 20 && !same; ++attempt) {
      SleepSeconds(0.2);
      ChordTap(KeyShiftL, KeyF12);
      for (int wait = 0; wait < 50 && !std::filesystem::exists(shotPath); ++wait) SleepSeconds(0.05);
      SleepSeconds(0.1);  // let the writer finish the file
      host::RgbImage frame, shot;
      std::string error;
      ASSERT_TRUE(host::ReadPng(shotPath, frame, error)) << error;
      std::filesystem::remove(shotPath);
      ASSERT_TRUE(x_.Capture(window, shot));
      if (shot.width != static_cast<uint32_t>(width) || shot.height != static_cast<uint32_t>(height)) continue;
      const host::RgbImage expected = WindowOf(frame, width, height);
      const auto differ = std::mismatch(shot.rgb.begin(), shot.rgb.end(), expected.rgb.begin());
      same = differ.first == shot.rgb.end();
      if (!same) {
        const size_t at = static_cast<size_t>(differ.first - shot.rgb.begin()) / 3;
        why = "first difference at (" + std::to_string(at % shot.width) + ", " + std::to_string(at / shot.width) + ")";
      }
    }
    EXPECT_TRUE(same) << why;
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

  // F12: the picture as the window shows it (4:3, sharp); Shift+F12: the
  // VGA's frame.
  ChordTap(KeyShiftL, KeyF12);
  struct Shot {
    const char* name;
    uint32_t width, height;  // 0: 4:3, at least the window's 960x720
  };
  for (const Shot& shot : {Shot{"tessaloc-0001.png", 0, 0}, Shot{"tessaloc-0002.png", 320, 200}}) {
    SCOPED_TRACE(shot.name);
    const std::string shotPath = dir_ + "/" + shot.name;
    for (int attempt = 0; attempt < 100 && !std::filesystem::exists(shotPath); ++attempt) SleepSeconds(0.1);
    SleepSeconds(0.2);  // let the writer finish the file
    host::RgbImage screenshot;
    std::string error;
    ASSERT_TRUE(host::ReadPng(shotPath, screenshot, error)) << error;
    if (shot.width == 0) {
      // The fullscreen toggles above may not have settled.
      EXPECT_EQ(screenshot.width * 3, screenshot.height * 4);
      EXPECT_GE(screenshot.width, 960u);
    } else {
      EXPECT_EQ(screenshot.width, shot.width);
      EXPECT_EQ(screenshot.height, shot.height);
    }
  }

  ASSERT_TRUE(x_.Tap(KeyEscape));
  ExpectOrderlyEnd();
}

// F12 beside what a user's folder may hold: a FIFO where screenshots were
// once written before their rename, a dangling link at the first free-looking
// name. The event thread never blocks on them (Esc still ends the show), the
// link keeps its name and the shot goes to the next one.
TEST_F(WindowTest, ScreenshotsStepOverFifosAndLinks) {
  if (!x_.HasXTest()) GTEST_SKIP() << "libXtst.so.6 not available";
  ASSERT_EQ(mkfifo((dir_ + "/.tessaloc-0001.png.part").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir_ + "/.tessaloc-0002.png.part").c_str(), 0644), 0);
  std::filesystem::create_symlink("nowhere", dir_ + "/tessaloc-0001.png");
  const unsigned long window = Launch();
  ASSERT_NE(window, 0u) << show_.Err();
  SleepSeconds(0.5);
  ASSERT_TRUE(x_.Tap(KeyF12));
  const std::string shotPath = dir_ + "/tessaloc-0002.png";
  for (int attempt = 0; attempt < 100 && !std::filesystem::exists(shotPath); ++attempt) SleepSeconds(0.1);
  host::RgbImage screenshot;
  std::string error;
  EXPECT_TRUE(host::ReadPng(shotPath, screenshot, error)) << error;
  EXPECT_EQ(std::filesystem::read_symlink(dir_ + "/tessaloc-0001.png"), "nowhere");
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ + "/.tessaloc-0001.png.part"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ + "/.tessaloc-0002.png.part"));
  ASSERT_TRUE(x_.Tap(KeyEscape));
  ExpectOrderlyEnd();
}

double StatValue(const std::string& stats, const std::string& name) {
  const size_t at = stats.find(name + " ");
  return at == std::string::npos ? -1 : std::atof(stats.c_str() + at + name.size() + 1);
}

// Pause holds the machine clock and the music, and the show goes on from
// where it stopped; the volume keys say what they did in the title.
TEST_F(WindowTest, PauseHoldsClockAndMusicAndTitleTellsVolume) {
  if (!x_.HasXTest()) GTEST_SKIP() << "libXtst.so.6 not available";
  const std::string statsPath = dir_ + "/stats.txt";
  ASSERT_NE(Launch({"TESSALOC_STATS=" + statsPath}), 0u) << show_.Err();
  SleepSeconds(1.0);  // the music is playing
  ASSERT_TRUE(x_.Tap(KeyPause));
  ASSERT_NE(x_.WaitForWindow("Tessaloc - paused", WindowSeconds), 0u);
  constexpr double PausedSeconds = 2.0;
  SleepSeconds(PausedSeconds);
  EXPECT_TRUE(show_.Running());
  ChordTap(KeyControlL, KeyP);
  ASSERT_NE(x_.WaitForWindow("Tessaloc", WindowSeconds), 0u);

  ChordTap(KeyControlL, KeyMinus);
  EXPECT_NE(x_.WaitForWindow("Tessaloc - volume 90%", WindowSeconds), 0u);
  ChordTap(KeyControlL, KeyEqual);
  EXPECT_NE(x_.WaitForWindow("Tessaloc - volume 100%", WindowSeconds), 0u);
  ChordTap(KeyControlL, KeyU);
  EXPECT_NE(x_.WaitForWindow("Tessaloc - muted", WindowSeconds), 0u);
  EXPECT_NE(x_.WaitForWindow("Tessaloc", WindowSeconds), 0u) << "the notice goes after a moment";
  SleepSeconds(1.0);

  // Esc ends a paused show.
  ASSERT_TRUE(x_.Tap(KeyPause));
  ASSERT_NE(x_.WaitForWindow("Tessaloc - paused", WindowSeconds), 0u);
  ASSERT_TRUE(x_.Tap(KeyEscape));
  EXPECT_EQ(show_.Wait(ShowEndSeconds), 0) << show_.Err();
  EXPECT_EQ(show_.Out(), "Tessaloc\n") << show_.Err();
  EXPECT_TRUE(x_.WaitForNoWindow("Tessaloc", WindowSeconds));

  // No retrace while paused: the frames cover the run less the pause.
  const std::string stats = hosttest::ReadFileText(statsPath);
  const double wall = StatValue(stats, "wall_seconds"), frames = StatValue(stats, "frames_handed_over");
  ASSERT_GT(frames, 0) << stats;
  EXPECT_GT(wall - frames / 70.086, PausedSeconds * 0.8) << stats;
  // The music stood still too: it is still where the machine clock is.
  ASSERT_EQ(stats.find("audio_drift_ms none"), std::string::npos) << stats;
  EXPECT_LT(std::fabs(StatValue(stats, "audio_drift_ms")), 50.0) << stats;
}

// A lost display ends the window at once, with Xlib's message and a failure,
// whether the machine runs or waits in the pause.
TEST_F(WindowTest, LosingTheXServerEndsTheShowPausedOrNot) {
  if (!x_.HasXTest()) GTEST_SKIP() << "libXtst.so.6 not available";
  for (bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    XSession x;  // each case kills its own server
    std::string why;
    ASSERT_TRUE(x.Start(1280, 1024, why)) << why;
    std::vector<std::string> env = OwnHome(dir_);
    env.insert(env.end(), {"DISPLAY=" + x.DisplayName(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_TRUE(show_.Start(dir_, hosttest::BinaryPath("tessaloc"), env));
    ASSERT_NE(x.WaitForWindow("Tessaloc", WindowSeconds), 0u) << show_.Err();
    SleepSeconds(1.0);
    if (paused) {
      ASSERT_TRUE(x.Tap(KeyPause));
      ASSERT_NE(x.WaitForWindow("Tessaloc - paused", WindowSeconds), 0u);
      SleepSeconds(0.5);
    }
    x.KillServer();
    const auto killed = std::chrono::steady_clock::now();
    const int status = show_.Wait(5.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    EXPECT_LT(seconds, 2.0) << "still running after its X server died";
    EXPECT_GT(status, 0) << "a failure, not a crash";
    // Xlib's words for it differ between versions; each names the display.
    EXPECT_NE(show_.Err().find(x.DisplayName()), std::string::npos) << show_.Err();
  }
}

// The show's folder or a file in it (as a desktop entry's %f or a file
// manager passes it), from elsewhere.
TEST_F(WindowTest, WindowFitsTheScreenAndFolderOrFileArgumentIsPlayed) {
  const std::string elsewhere = hosttest::FreshDirectory("elsewhere");
  for (const std::string& given : {dir_, dir_ + "/VELTRA.DAT"}) {
    SCOPED_TRACE(given);
    const unsigned long window = Launch({"TESSALOC_SCALE=8"}, {given}, elsewhere);
    ASSERT_NE(window, 0u) << show_.Err();
    int width = 0, height = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
      ASSERT_TRUE(x_.WindowSize(window, width, height));
      if (width == 1280 && height == 960) break;
      SleepSeconds(0.1);
    }
    EXPECT_EQ(width, 1280) << "scale 8 does not fit 1280x1024: scale 4";
    EXPECT_EQ(height, 960);
    ASSERT_TRUE(x_.Close(window));
    EXPECT_EQ(show_.Wait(ShowEndSeconds), 0) << show_.Err();
    EXPECT_EQ(show_.Out(), "Tessaloc\n") << show_.Err();
    EXPECT_NE(show_.Err().find("using scale 4"), std::string::npos) << show_.Err();
    EXPECT_TRUE(x_.WaitForNoWindow("Tessaloc", WindowSeconds));
  }
}

// The class a desktop's launcher matches is the entry's StartupWMClass,
// whatever the program file is called.
TEST_F(WindowTest, WindowClassIsTheDesktopEntrys) {
  if (!hosttest::OnPath("xprop")) GTEST_SKIP() << "xprop not installed";
  const std::filesystem::path entry = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                                      "packaging" / "io.github.tessaloc.Tessaloc.desktop";
  const std::string text = hosttest::ReadFileText(entry.string());
  const std::string key = "\nStartupWMClass=";
  const size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos) << entry << " has no StartupWMClass";
  const std::string wmClass = text.substr(at + key.size(), text.find('\n', at + key.size()) - at - key.size());
  // SDL's own default is the program file's name.
  const std::string renamed = dir_ + "/renamed-player";
  std::filesystem::copy_file(hosttest::BinaryPath("tessaloc"), renamed);
  std::filesystem::permissions(renamed, std::filesystem::perms::owner_all);
  const unsigned long window = Launch({}, {dir_}, "", renamed);
  ASSERT_NE(window, 0u) << show_.Err();
  const hosttest::CommandResult r = hosttest::RunCommand(
      dir_, "xprop -display " + hosttest::Quote(x_.DisplayName()) + " -id " + std::to_string(window) + " WM_CLASS");
  EXPECT_EQ(r.out, "WM_CLASS(STRING) = \"" + wmClass + "\", \"" + wmClass + "\"\n") << r.err;
  show_.Signal(SIGTERM);
  ExpectOrderlyEnd();
}

// Started from the home folder (as from a menu), F12 saves into the
// pictures folder that user-dirs.dirs names, made then; not into home.
TEST_F(WindowTest, ScreenshotsFromTheHomeFolderGoToThePicturesFolder) {
  if (!x_.HasXTest()) GTEST_SKIP() << "libXtst.so.6 not available";
  const std::string home = dir_ + "/home";
  OwnHome(dir_);
  std::ofstream(dir_ + "/config/user-dirs.dirs") << "# written by the test\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  ASSERT_NE(Launch({}, {dir_}, home), 0u) << show_.Err();
  SleepSeconds(0.5);
  ASSERT_TRUE(x_.Tap(KeyF12));
  const std::string shotPath = home + "/Bilder/tessaloc/tessaloc-0001.png";
  for (int attempt = 0; attempt < 100 && !std::filesystem::exists(shotPath); ++attempt) SleepSeconds(0.1);
  SleepSeconds(0.2);  // let the writer finish the file
  host::RgbImage screenshot;
  std::string error;
  EXPECT_TRUE(host::ReadPng(shotPath, screenshot, error)) << error;
  EXPECT_FALSE(std::filesystem::exists(home + "/tessaloc-0001.png"));
  ASSERT_TRUE(x_.Tap(KeyEscape));
  ExpectOrderlyEnd();
}

// A show without its music plays silently and says so in one line, the
// window's own kind of line.
TEST_F(WindowTest, MissingMusicIsOneLine) {
  std::filesystem::remove(dir_ + "/MURANE.MOD");
  ASSERT_NE(Launch(), 0u) << show_.Err();
  SleepSeconds(1.5);  // the show has looked for its music
  show_.Signal(SIGTERM);
  ExpectOrderlyEnd();
  const std::string err = show_.Err();
  size_t lines = 0;
  for (size_t at = err.find("MURANE.MOD"); at != std::string::npos; at = err.find("MURANE.MOD", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << err;
  EXPECT_EQ(err.rfind("tessaloc: MURANE.MOD: ", 0), 0u) << err;
}

// Pixels where two captures of one size differ, and whether all of them lie
// in the window's top-left quarter.
struct Difference {
  size_t pixels = 0;
  bool inCorner = true;
  bool white = false;  // one of them pure white in b
};

Difference Differ(const host::RgbImage& a, const host::RgbImage& b) {
  Difference d;
  for (uint32_t y = 0; y < a.height; ++y) {
    for (uint32_t x = 0; x < a.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * a.width + x) * 3;
      if (std::equal(a.rgb.begin() + at, a.rgb.begin() + at + 3, b.rgb.begin() + at)) continue;
      ++d.pixels;
      d.inCorner = d.inCorner && x < a.width / 2 && y < a.height / 2;
      d.white = d.white || (b.rgb[at] == 255 && b.rgb[at + 1] == 255 && b.rgb[at + 2] == 255);
    }
  }
  return d;
}

// Ctrl+minus says the volume over the picture (held by the pause, so only
// the message changes it), in the picture's corner and gone after 2 s, the
// window as before; the frame under it never has it. Off by option or by
// the config file.
TEST_F(WindowTest, MessagesShowOverThePictureForAWhile) {
  if (!x_.HasXTest()) GTEST_SKIP() << "libXtst.so.6 not available";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* config;
    bool shown;
  };
  const Case cases[] = {
      {"default", {}, "", true},
      {"--no-messages", {"--no-messages"}, "", false},
      {"messages = no", {}, "# on the picture\nmessages = no\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnHome(dir_);
    std::filesystem::create_directories(dir_ + "/config/tessaloc");
    std::ofstream(dir_ + "/config/tessaloc/tessaloc.conf") << c.config;
    const unsigned long window = Launch({}, c.args);
    ASSERT_NE(window, 0u) << show_.Err();
    SleepSeconds(1.5);  // past the first picture's fade-in
    ASSERT_TRUE(x_.Tap(KeyPause));
    ASSERT_NE(x_.WaitForWindow("Tessaloc - paused", WindowSeconds), 0u);
    SleepSeconds(2.0);  // "Paused" has gone
    host::RgbImage before, during, after;
    ASSERT_TRUE(x_.Capture(window, before));
    ChordTap(KeyControlL, KeyMinus);
    SleepSeconds(0.4);
    ASSERT_TRUE(x_.Capture(window, during));
    SleepSeconds(2.0);
    ASSERT_TRUE(x_.Capture(window, after));
    ASSERT_EQ(during.rgb.size(), before.rgb.size());
    ASSERT_EQ(after.rgb.size(), before.rgb.size());
    const Difference shown = Differ(before, during);
    if (c.shown) {
      EXPECT_GT(shown.pixels, 1000u) << "no message on the picture";
      EXPECT_TRUE(shown.inCorner) << "the message strays from the picture's corner";
      EXPECT_TRUE(shown.white) << "no white text";
    } else {
      EXPECT_EQ(shown.pixels, 0u) << "a message although they are off";
    }
    EXPECT_EQ(Differ(before, after).pixels, 0u) << "the picture is not as it was after the message";

    // The frame the window holds is what it shows without the message.
    const std::string shotPath = dir_ + "/tessaloc-0001.png";
    ChordTap(KeyShiftL, KeyF12);
    for (int wait = 0; wait < 50 && !std::filesystem::exists(shotPath); ++wait) SleepSeconds(0.05);
    SleepSeconds(0.2);  // let the writer finish the file
    host::RgbImage frame;
    std::string error;
    ASSERT_TRUE(host::ReadPng(shotPath, frame, error)) << error;
    std::filesystem::remove(shotPath);
    const host::RgbImage expected = WindowOf(frame, static_cast<int>(after.width), static_cast<int>(after.height));
    EXPECT_EQ(Differ(after, expected).pixels, 0u);
    ASSERT_TRUE(x_.Tap(KeyEscape));
    ExpectOrderlyEnd();
  }
}

// Answers that need neither a display nor a show.
TEST(WindowCommandLine, HelpVersionUsageAndMissingShow) {
  if (!std::filesystem::exists(hosttest::BinaryPath("tessaloc"))) GTEST_SKIP() << "tessaloc not built";
  const std::string dir = hosttest::FreshDirectory("cmdline");
  struct Case {
    const char* args;
    int status;
    const char* out;
    const char* err;
  };
  const std::string missing = dir + "/nothing-here";
  std::filesystem::create_directories(missing);
  const std::string missingArg = hosttest::Quote(missing);
  const std::string absent = dir + "/nothing-here/not-there";
  const std::string absentArg = hosttest::Quote(absent);
  const std::string version = std::string("tessaloc ") + host::PackageVersion() + "\n";
  // A show for the checks made before the display opens.
  const std::string show = dir + "/show";
  std::string error;
  ASSERT_TRUE(hosttest::WriteShowFolder(show, error)) << error;
  const std::string plainFile = show + "/plain-file";
  std::ofstream(plainFile) << "x";
  const std::string unwritable = show + "/locked";
  std::filesystem::create_directories(unwritable);
  std::filesystem::permissions(unwritable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const bool root = geteuid() == 0;  // root writes in any folder
  const std::string shotsAbsent = hosttest::Quote(show) + " --screenshots " + hosttest::Quote(absent);
  const std::string shotsFile = hosttest::Quote(show) + " --screenshots=" + hosttest::Quote(plainFile);
  const std::string shotsLocked = hosttest::Quote(show) + " --screenshots " + hosttest::Quote(unwritable);
  const Case cases[] = {
      {"--help", 0, "Usage: tessaloc [OPTIONS] [FOLDER | FILE]", ""},
      {"--version", 0, version.c_str(), ""},
      {"--bogus", 2, "", "unknown option \"--bogus\""},
      {"a b", 2, "", "Usage: tessaloc"},
      {"--scale 99", 2, "", "--scale needs a whole number from 1 to 16"},
      {missingArg.c_str(), 1, "", "VELTRA.DAT is not in"},
      {absentArg.c_str(), 1, "", "no show: "},
      {absentArg.c_str(), 1, "", "/nothing-here/not-there does not exist"},
      {shotsAbsent.c_str(), 2, "", "the screenshots folder "},
      {shotsAbsent.c_str(), 2, "", "/not-there does not exist"},
      {shotsFile.c_str(), 2, "", "/plain-file is not a folder"},
      {shotsLocked.c_str(), root ? 1 : 2, "", root ? "no display" : "/locked cannot be written in: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const hosttest::CommandResult r = hosttest::RunCommand(
        dir, "env -u DISPLAY -u WAYLAND_DISPLAY " + OwnHomeCommand(dir) +
                 hosttest::Quote(hosttest::BinaryPath("tessaloc")) + " " + c.args);
    if (std::string(c.err) == "no display") {
      EXPECT_EQ(r.status, c.status) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no display"), std::string::npos) << "answered before the display: " << r.err;
  }
  const hosttest::CommandResult r = hosttest::RunCommand(
      dir, "env " + OwnHomeCommand(dir) + hosttest::Quote(hosttest::BinaryPath("tessaloc")) + " " + missingArg);
  EXPECT_NE(r.err.find(missing), std::string::npos) << "the message names the folder: " << r.err;
}

TEST(WindowNoDisplay, SaysSoAndFails) {
  if (!std::filesystem::exists(hosttest::BinaryPath("tessaloc"))) GTEST_SKIP() << "tessaloc not built";
  const std::string dir = hosttest::FreshDirectory("nodisplay");
  std::string error;
  ASSERT_TRUE(hosttest::WriteShowFolder(dir, error)) << error;
  for (const char* env : {"", "SDL_VIDEODRIVER=x11"}) {
    SCOPED_TRACE(env);
    const hosttest::CommandResult r = hosttest::RunCommand(
        dir, std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + OwnHomeCommand(dir) + env +
                 " SDL_AUDIODRIVER=dummy " + hosttest::Quote(hosttest::BinaryPath("tessaloc")));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Tessaloc"), std::string::npos) << "the show must not start";
  }
}

}  // namespace
