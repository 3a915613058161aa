// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstring>
#include <string>
#include <vector>

#include "platform_test_util.h"

namespace platform_test {
namespace {

// Drives the machine's DOS calls the way a real-mode program would: parameters go into registers,
// a buffer or name is passed as DS:DX, and interrupt 21h is raised. Name places a string in low
// memory and yields its linear address, Call splits such an address into segment and offset and
// returns the flags, and Failed reads those flags together with AX. AX holds a result or an error
// code depending on carry, so it has to be read before the next Call. The last test covers the
// environment strings, which come from the power-on configuration instead.
class DosTest : public MachineTest {
 protected:
  // A zero-terminated name in the program's low data.
  uint32_t Name(const std::string& name) {
    // One byte more than the length leaves room for the terminating zero, so an empty name still
    // takes one byte.
    uint8_t* at = AllocLowMemory(uint32_t(name.size() + 1));
    std::memcpy(at, name.c_str(), name.size() + 1);
    return ProgramToLinear(at);
  }
  uint16_t Call(uint16_t ax, uint16_t bx, uint16_t cx, uint32_t linear) {
    SetAx(ax);
    SetBx(bx);
    SetCx(cx);
    // DS:DX can reach low memory alone, which is why names and buffers here come from
    // AllocLowMemory.
    realModeRegisters.ds = RealModeSegment(linear);
    SetDx(RealModeOffset(linear));
    return RealModeCall(0x21);
  }
  // Both halves matter: without carry, AX is a handle or a byte count that could happen to equal
  // the error code.
  bool Failed(uint16_t flags, uint16_t error) { return (flags & CarryFlag) && GetAx() == error; }
};

TEST_F(DosTest, OpenReadCloseThroughLowMemory) {
  std::vector<uint8_t> content(1000);
  // The pattern repeats after 256 bytes, and 600 is no multiple of 256. Byte 600 is 120 while byte
  // 0 is 0, so a second read that started over at the beginning would be noticed.
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 13);
  dir.Write("veltra.dat", content);
  uint8_t* buffer = AllocLowMemory(700);
  uint32_t bufferLinear = ProgramToLinear(buffer);

  ASSERT_EQ(Call(0x3D02, 0, 0, Name("VELTRA.DAT")) & CarryFlag, 0) << "matched ignoring case";
  uint16_t handle = GetAx();
  ASSERT_EQ(Call(0x3F00, handle, 600, bufferLinear) & CarryFlag, 0);
  EXPECT_EQ(GetAx(), 600);
  EXPECT_EQ(0, std::memcmp(buffer, content.data(), 600));
  ASSERT_EQ(Call(0x3F00, handle, 700, bufferLinear) & CarryFlag, 0);
  EXPECT_EQ(GetAx(), 400) << "short at the end of the file";
  EXPECT_EQ(0, std::memcmp(buffer, content.data() + 600, 400));
  // A read at the end of the file succeeds with a count of 0; it is not an error.
  ASSERT_EQ(Call(0x3F00, handle, 700, bufferLinear) & CarryFlag, 0);
  EXPECT_EQ(GetAx(), 0);
  EXPECT_EQ(Call(0x3E00, handle, 0, 0) & CarryFlag, 0);
  EXPECT_TRUE(Failed(Call(0x3F00, handle, 10, bufferLinear), 6)) << "closed";
}

TEST_F(DosTest, ErrorsSetCarryWithTheDosCode) {
  dir.Write("present.bin", {1, 2, 3});
  std::filesystem::create_directory(dir.Path() / "SUBDIR");
  struct Case {
    const char* name;
    uint16_t error;
  };
  // Code 2 is file not found, 3 path not found and 5 access denied. A name with a directory part
  // gets 3 with either kind of slash, even though present.bin exists in the directory itself.
  const Case opens[] = {{"missing.dat", 2}, {"", 2},         {"SUBDIR", 5},
                        {"../present.bin", 3}, {"a/present.bin", 3}, {"..\\present.bin", 3}};
  for (const Case& c : opens) {
    EXPECT_TRUE(Failed(Call(0x3D00, 0, 0, Name(c.name)), c.error)) << "open \"" << c.name << "\"";
  }
  uint32_t buffer = ProgramToLinear(AllocLowMemory(16));
  EXPECT_TRUE(Failed(Call(0x3F00, 99, 4, buffer), 6)) << "read of a handle never opened";
  EXPECT_TRUE(Failed(Call(0x3F00, 1, 4, buffer), 6)) << "read of a device handle";
  EXPECT_TRUE(Failed(Call(0x3E00, 7, 0, 0), 6)) << "close of a handle never opened";
  EXPECT_TRUE(Failed(Call(0x4000, 5, 1, buffer), 1)) << "no write function";

  // The name is allocated once, outside the loop, so that repeated opens use up handles and not
  // low memory.
  uint32_t name = Name("PRESENT.BIN");
  // The limit of 100 ends the loop if opens never fail; the last flags then have carry clear and
  // the check for error 4 fails.
  int opened = 0;
  uint16_t flags = 0;
  while (!((flags = Call(0x3D02, 0, 0, name)) & CarryFlag) && opened < 100) ++opened;
  EXPECT_TRUE(Failed(flags, 4)) << "too many open files after " << opened;
  EXPECT_GE(opened, 10);
}

TEST_F(DosTest, ReadStopsAtTheEndOfConventionalMemory) {
  dir.Write("x", std::vector<uint8_t>(64, 7));
  ASSERT_EQ(Call(0x3D00, 0, 0, Name("x")) & CarryFlag, 0);
  uint16_t handle = GetAx();
  // 0xFFFE0 + 64 is 0x100020, 32 bytes past 1 MiB. The call is refused with error 5 instead of
  // returning a short count.
  EXPECT_TRUE(Failed(Call(0x3F00, handle, 64, 0xFFFE0), 5)) << "32 bytes below 1 MiB cannot take 64";
}

TEST_F(DosTest, ExactNameWinsOverOneThatDiffersInCase) {
  dir.Write("Pack.dat", {1});
  dir.Write("PACK.DAT", {2});
  uint8_t* buffer = AllocLowMemory(1);
  ASSERT_EQ(Call(0x3D00, 0, 0, Name("PACK.DAT")) & CarryFlag, 0);
  // The single byte read tells which of the two files was opened.
  Call(0x3F00, GetAx(), 1, ProgramToLinear(buffer));
  EXPECT_EQ(buffer[0], 2);
}

TEST_F(DosTest, EnvironmentStringsInOrder) {
  auto config = machine_fixture::VirtualConfig(dir.Path());
  config.environment = {"PATH=C:\\", "ULTRASND=240,1,1,11,7"};
  // SetUp has already powered the machine on, so a changed configuration needs a second power-on
  // to take effect.
  PowerOn(config);
  EXPECT_STREQ(DosEnvironmentString(0), "PATH=C:\\");
  EXPECT_STREQ(DosEnvironmentString(1), "ULTRASND=240,1,1,11,7");
  EXPECT_EQ(DosEnvironmentString(2), nullptr);
}

}  // namespace
}  // namespace platform_test
