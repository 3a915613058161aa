// Modules made by other people's tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "music/music.h"
#include "music_fixture.h"
#include "platform/machine.h"
#include "show/show.h"
#include "support/machine_fixture.h"
#include "support/pack_fixture.h"

namespace {

using namespace music_fixture;
namespace fs = std::filesystem;

TEST(MusicMedia, EveryModuleLoadsOrIsRefusedWithAMessage) {
  const fs::path dir = fs::path(TESSALOC_MEDIA_DIR) / "mod";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  machine_fixture::TempDir temp;
  PullHost host;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    temp.Write("MURANE.MOD", bytes);
    machine::Config config = pack_fixture::ConfigIn(temp.Path());
    config.environment = {"ULTRASND=240,1,1,5,5"};
    pack_fixture::PowerOn(config, &host);
    SelectSoundDriver(DetectSoundDevice());
    ASSERT_TRUE(musicDriver.init());
    testing::internal::CaptureStderr();
    const uint8_t status = LoadModule("MURANE.MOD");
    const std::string err = testing::internal::GetCapturedStderr();
    StartMusic();
    const auto s = host.Pull(10 * machine::AudioRate);
    StopMusic();
    musicDriver.shutdown();
    const Energy e = Measure(s, 0, 10 * machine::AudioRate);
    // Files cut short in their patterns are refused; complete ones play.
    const bool complete = bytes.size() > 4096;
    if (complete) {
      EXPECT_EQ(status, ModuleLoaded) << err;
      EXPECT_GT(e.left + e.right, 0u) << "nothing heard in 10 s";
    } else {
      EXPECT_EQ(status, ModuleBadHeader);
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_NE(err.find("MURANE.MOD"), std::string::npos) << err;
      EXPECT_EQ(e.left + e.right, 0u);
    }
  }
  machine::SetHost(nullptr);
}

}  // namespace
