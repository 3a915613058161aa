// The window front end under a virtual X server (xvfb-run).
#include <gtest/gtest.h>

#include <filesystem>

#include "host/common/frame_image.h"
#include "show_folder.h"

namespace {

using hosttest::CommandResult;
using hosttest::Quote;

constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 1024;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(hosttest::BinaryPath("tessaloc"))) GTEST_SKIP() << "tessaloc not built";
    if (!hosttest::OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run not installed";
    if (!hosttest::OnPath("xwininfo")) GTEST_SKIP() << "xwininfo not installed";
    dir_ = hosttest::FreshDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string error;
    ASSERT_TRUE(hosttest::WriteShowFolder(dir_, error)) << error;
  }

  // Starts tessaloc on a fresh X server, waits for its window, runs then
  // (shell, with $pid the show's process), sends the signal and waits.
  // The show's own output lands in show.out / show.err, its status in
  // show.status, the window's geometry in window.info.
  CommandResult RunWindow(const std::string& env, const std::string& then, const std::string& signal) {
    const std::string script =
        "env " + env + " SDL_AUDIODRIVER=dummy " + Quote(hosttest::BinaryPath("tessaloc")) +
        " >show.out 2>show.err & pid=$!; "
        "for i in $(seq 200); do xwininfo -name Tessaloc >window.info 2>/dev/null && break; sleep 0.05; done; " +
        then + "; kill -" + signal + " $pid; wait $pid; echo $? >show.status";
    return hosttest::RunCommand(dir_, "xvfb-run -a -s " + Quote("-screen 0 " + std::to_string(ScreenWidth) + "x" +
                                                               std::to_string(ScreenHeight) + "x24") +
                                          " sh -c " + Quote(script));
  }

  std::string File(const char* name) { return hosttest::ReadFileText(dir_ + "/" + name); }

  std::string dir_;
};

TEST_F(WindowTest, OpensItsWindowAndASignalEndsTheShowThroughEsc) {
  for (const char* signal : {"TERM", "INT"}) {
    SCOPED_TRACE(signal);
    const CommandResult r = RunWindow("", "sleep 1", signal);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string info = File("window.info");
    EXPECT_NE(info.find("\"Tessaloc\""), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 960"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 720"), std::string::npos) << info;
    EXPECT_EQ(File("show.status"), "0\n") << File("show.err");
    EXPECT_EQ(File("show.out"), "Tessaloc\n") << File("show.err");
  }
}

TEST_F(WindowTest, FullscreenPictureIsLetterboxedAtFourToThree) {
  if (!hosttest::OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const CommandResult r = RunWindow(
      "TESSALOC_FULLSCREEN=1", "sleep 2; ffmpeg -loglevel error -f x11grab -video_size " +
                                   std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) +
                                   " -i $DISPLAY -frames:v 1 shot.png",
      "TERM");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(File("show.status"), "0\n") << File("show.err");
  host::RgbImage shot;
  std::string error;
  ASSERT_TRUE(host::ReadPng(dir_ + "/shot.png", shot, error)) << error;
  ASSERT_EQ(shot.width, static_cast<uint32_t>(ScreenWidth));
  // 1280 wide at 4:3 is 960 high: 32 black rows above and below.
  const uint32_t top = (ScreenHeight - ScreenWidth * 3 / 4) / 2;
  auto rowLit = [&](uint32_t y) {
    size_t lit = 0;
    for (uint32_t x = 0; x < shot.width; ++x) {
      const uint8_t* p = shot.rgb.data() + (static_cast<size_t>(y) * shot.width + x) * 3;
      lit += (p[0] | p[1] | p[2]) != 0;
    }
    return lit;
  };
  for (uint32_t y : {0u, top - 1, ScreenHeight - top, static_cast<uint32_t>(ScreenHeight) - 1}) {
    EXPECT_EQ(rowLit(y), 0u) << "row " << y << " should be border";
  }
  for (uint32_t y : {top, top + 1, static_cast<uint32_t>(ScreenHeight) / 2, ScreenHeight - top - 1}) {
    EXPECT_GT(rowLit(y), shot.width / 2) << "row " << y << " should be picture";
  }
}

TEST(WindowNoDisplay, SaysSoAndFails) {
  if (!std::filesystem::exists(hosttest::BinaryPath("tessaloc"))) GTEST_SKIP() << "tessaloc not built";
  const std::string dir = hosttest::FreshDirectory("nodisplay");
  for (const char* env : {"", "SDL_VIDEODRIVER=x11"}) {
    SCOPED_TRACE(env);
    const CommandResult r = hosttest::RunCommand(
        dir, std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + env + " SDL_AUDIODRIVER=dummy " +
                 Quote(hosttest::BinaryPath("tessaloc")));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Tessaloc"), std::string::npos) << "the show must not start";
  }
}

}  // namespace
