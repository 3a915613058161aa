// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's configuration: taken from the process by the front ends'
// kit, and handed to the machine at power-on, which reads nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/common/machine_config.h"
#include "platform/machine.h"
#include "platform/platform.h"

namespace {

std::vector<std::string> DosStrings() {
  std::vector<std::string> strings;
  for (uint32_t i = 0; const char* s = DosEnvironmentString(i); ++i) strings.emplace_back(s);
  return strings;
}

// DosEnvironmentString is a platform call: it needs a running program.
std::vector<std::string> ProgramEnvironment(const machine::Config& config) {
  static std::vector<std::string> seen;
  machine::Reset(config);
  machine::Run([] {
    seen = DosStrings();
    ExitToDos(0);
  });
  return seen;
}

std::vector<std::string> CardEntries(const std::vector<std::string>& environment) {
  std::vector<std::string> card;
  for (const std::string& entry : environment) {
    if (entry.rfind("ULTRASND", 0) == 0) card.push_back(entry);
  }
  return card;
}

TEST(MachineConfig, SettingsFromTheEnvironment) {
  setenv("TESSALOC_CONVENTIONAL_KB", "40", 1);
  setenv("TESSALOC_EXTENDED_KB", "junk", 1);
  setenv("TESSALOC_TEST_MARK", "1", 1);
  machine::Config config = host::ConfigFromEnvironment(machine::ClockMode::RealTime);
  unsetenv("TESSALOC_CONVENTIONAL_KB");
  unsetenv("TESSALOC_EXTENDED_KB");
  unsetenv("TESSALOC_TEST_MARK");
  EXPECT_EQ(config.clock, machine::ClockMode::RealTime);
  EXPECT_EQ(config.conventionalKb, 40u);
  EXPECT_EQ(config.extendedKb, 15360u) << "a bad value keeps the default";
  EXPECT_NE(std::find(config.environment.begin(), config.environment.end(), "TESSALOC_TEST_MARK=1"),
            config.environment.end());
}

// The DOS environment has the sound card's variable unless the host sets
// one of its own or asks for a machine without the card.
TEST(MachineConfig, SoundCardInTheDosEnvironment) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> host;
    std::vector<std::string> expected;  // ULTRASND* entries, in order
  };
  const Case cases[] = {
      {"nothing set", {}, {"ULTRASND=240,1,1,5,5"}},
      {"host value", {{"ULTRASND", "220,3,3,7,7"}}, {"ULTRASND=220,3,3,7,7"}},
      {"host variant only", {{"ULTRASND16", "260,1,1,11,11"}}, {"ULTRASND16=260,1,1,11,11"}},
      {"default asked for", {{"TESSALOC_SOUND_CARD", "default"}}, {"ULTRASND=240,1,1,5,5"}},
      {"no card", {{"TESSALOC_SOUND_CARD", "none"}}, {}},
      {"no card wins over the host", {{"TESSALOC_SOUND_CARD", "none"}, {"ULTRASND", "240,1,1,5,5"},
                                       {"ULTRASND16", "1"}}, {}},
      {"bad choice keeps the card", {{"TESSALOC_SOUND_CARD", "gravel"}}, {"ULTRASND=240,1,1,5,5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"ULTRASND", "ULTRASND16", "TESSALOC_SOUND_CARD"}) unsetenv(name);
    for (const auto& [name, value] : c.host) setenv(name, value, 1);
    const machine::Config config = host::ConfigFromEnvironment(machine::ClockMode::Virtual);
    for (const auto& [name, value] : c.host) unsetenv(name);
    EXPECT_EQ(CardEntries(ProgramEnvironment(config)), c.expected);
  }
}

// Two machines, powered on one after the other with their own settings:
// each sees only its own, and the process is left as it was.
TEST(MachineConfig, TwoMachinesInOneProcess) {
  unsetenv("ULTRASND");
  const std::filesystem::path folderBefore = std::filesystem::current_path();
  machine::Config first;
  first.conventionalKb = 100;
  first.directory = "/nonexistent-first";
  first.environment = {"PATH=C:\\DOS", "ULTRASND=220,3,3,7,7"};
  machine::Config second;
  second.conventionalKb = 500;
  second.soundCard = machine::SoundCard::Absent;
  second.directory = "/nonexistent-second";
  second.environment = {"ULTRASND=220,3,3,7,7", "TEMP=C:\\TEMP"};

  EXPECT_EQ(ProgramEnvironment(first), (std::vector<std::string>{"PATH=C:\\DOS", "ULTRASND=220,3,3,7,7"}));
  EXPECT_EQ(machine::CurrentConfig().directory, "/nonexistent-first");
  EXPECT_EQ(ProgramEnvironment(second), (std::vector<std::string>{"TEMP=C:\\TEMP"})) << "no card, no variable";
  EXPECT_EQ(machine::CurrentConfig().directory, "/nonexistent-second");
  EXPECT_EQ(machine::CurrentConfig().conventionalKb, 500u);
  machine::Config third;
  third.soundCard = machine::SoundCard::Installed;
  EXPECT_EQ(ProgramEnvironment(third), (std::vector<std::string>{"ULTRASND=240,1,1,5,5"}));
  EXPECT_EQ(ProgramEnvironment(machine::Config{}), (std::vector<std::string>{})) << "as the environment says";

  EXPECT_EQ(std::getenv("ULTRASND"), nullptr) << "the process environment is untouched";
  EXPECT_EQ(std::getenv("TESSALOC_SOUND_CARD"), nullptr);
  EXPECT_EQ(std::filesystem::current_path(), folderBefore) << "and so is its working folder";
}

}  // namespace
