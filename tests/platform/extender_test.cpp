// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform_test_util.h"

namespace platform_test {
namespace {

// Checks the services a protected-mode program gets from its extender: memory pools, conversion
// between program pointers and linear addresses, program exit and interrupt vectors. The pool
// tests power the machine on again with chosen sizes and then allocate to the last byte, so they
// depend on the order of their calls. The exit tests run a small program through RunProgram, which
// returns the exit status once the program has ended.
class ExtenderTest : public MachineTest {};

TEST_F(ExtenderTest, AllocationFailureTakesNothing) {
  auto config = machine_fixture::VirtualConfig();
  // With 40 KiB the first block leaves 8 KiB, so the 64 KiB request must fail and the exact
  // remainder must still succeed.
  config.conventionalKb = 40;
  config.extendedKb = 100;
  PowerOn(config);
  uint8_t* transfer = AllocLowMemory(32768);
  ASSERT_NE(transfer, nullptr);
  EXPECT_LT(ProgramToLinear(transfer) + 32768, 0x100000u);
  EXPECT_EQ(AllocLowMemory(65536), nullptr);
  // Taking exactly 8192 bytes works only if the pool loses nothing to headers or rounding.
  uint8_t* rest = AllocLowMemory(40 * 1024 - 32768);
  EXPECT_EQ(rest, transfer + 32768) << "the failed call took nothing; blocks follow one another";
  EXPECT_EQ(AllocLowMemory(1), nullptr);

  // Conventional memory is used up by now, so this block and the later ones have just the 100 KiB
  // extended pool: 60 KiB here, then 41 KiB is too much and 40 KiB fits exactly.
  uint8_t* big = AllocMemory(60 * 1024);
  ASSERT_NE(big, nullptr) << "from extended memory";
  EXPECT_GE(ProgramToLinear(big), 0x100000u);
  EXPECT_EQ(AllocMemory(41 * 1024), nullptr);
  EXPECT_EQ(AllocMemory(40 * 1024), big + 60 * 1024);
  EXPECT_EQ(AllocMemory(1), nullptr);
}

TEST_F(ExtenderTest, ConventionalPoolEndsBelowVideoMemory) {
  auto config = machine_fixture::VirtualConfig();
  // The request is far above what fits below 1 MiB; the pool is cut off at 0xA0000, where the
  // video window begins.
  config.conventionalKb = 100000;
  PowerOn(config);
  uint8_t* first = AllocLowMemory(1);
  // The bytes from just after the one-byte block up to 0xA0000. The sum holds because the next
  // block follows without padding.
  uint32_t free = 0xA0000 - ProgramToLinear(first) - 1;
  uint8_t* last = AllocLowMemory(free);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(ProgramToLinear(last) + free, 0xA0000u);
  EXPECT_EQ(AllocLowMemory(1), nullptr);
  EXPECT_EQ(LinearToProgram(ProgramToLinear(last)), last);
}

TEST_F(ExtenderTest, RealModeAddressesOfLowMemory) {
  // The one-byte block pushes the next start one byte on, so at least one address is not a
  // multiple of 16 and needs a nonzero offset.
  for (uint32_t size : {1u, 17u, 4096u}) {
    uint8_t* block = AllocLowMemory(size);
    uint32_t linear = ProgramToLinear(block);
    EXPECT_EQ(uint32_t{RealModeSegment(linear)} * 16 + RealModeOffset(linear), linear);
    EXPECT_EQ(LinearToProgram(linear), block);
  }
  EXPECT_EQ(DataSegmentBase(), 0u);
  EXPECT_EQ(VideoWindowAt(0xA0000 - DataSegmentBase()).offset, 0u);
}

TEST_F(ExtenderTest, ExitRestoresWhatTheProgramChangedAndEndsTheRun) {
  uint8_t maskBefore = machine::PicMask();
  uint32_t vectorBefore = 0;
  // IRQ 1 is interrupt 9, and a real-mode vector takes four bytes, so its entry lies at 36.
  std::memcpy(&vectorBefore, machine::ConventionalMemory() + 9 * 4, 4);
  machine_fixture::TraceRecorder trace;
  int status = machine_fixture::RunProgram([] {
    OutPortByte(0x21, 0x00);
    SetIrqCallback(1, [] {}, AllocProgramData(21));
    ExitToDos(3);
    // Reached only if ExitToDos comes back, which it must not do.
    ADD_FAILURE() << "ExitToDos returned";
  });
  EXPECT_EQ(status, 3);
  EXPECT_EQ(host.exitStatus, 3);
  EXPECT_EQ(host.finishCalls, 1);
  EXPECT_EQ(machine::PicMask(), maskBefore);
  uint32_t vectorAfter = 0;
  std::memcpy(&vectorAfter, machine::ConventionalMemory() + 9 * 4, 4);
  EXPECT_EQ(vectorAfter, vectorBefore);
  // Exit has to be the last event, so nothing may be traced after it.
  ASSERT_FALSE(trace.events.empty());
  EXPECT_EQ(trace.events.back().kind, machine::TraceKind::Exit);
  EXPECT_EQ(trace.events.back().value, 3u);
}

TEST_F(ExtenderTest, ProgramDataThatDoesNotFitStopsTheMachine) {
  int status = machine_fixture::RunProgram([] {
    // 16380 bytes and then 5 make 16385, one byte over 16 KiB. The second call does not return a
    // null pointer; the run ends with the fault status.
    AllocProgramData(16 * 1024 - 4);
    AllocProgramData(5);
    ADD_FAILURE() << "the machine went on";
  });
  EXPECT_EQ(status, machine::FaultStatus);
  EXPECT_EQ(host.exitStatus, machine::FaultStatus);
}

TEST_F(ExtenderTest, VectorsAreThePrograms) {
  IrqHandler handler = [] {};
  EXPECT_EQ(GetIrqVector(0), nullptr);
  SetIrqVector(0, handler);
  EXPECT_EQ(GetIrqVector(0), handler);
  // Setting a null handler removes the program's handler again.
  SetIrqVector(0, nullptr);
  EXPECT_EQ(GetIrqVector(0), nullptr);
}

}  // namespace
}  // namespace platform_test
