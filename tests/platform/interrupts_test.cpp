// SPDX-License-Identifier: GPL-3.0-or-later
#include <atomic>
#include <thread>
#include <vector>

#include "platform_test_util.h"

namespace platform_test {
namespace {

using machine::TraceKind;

// Follows interrupt requests from the timer and keyboard to whoever handles them: the program's
// vector, a real-mode callback or the BIOS. Handlers are plain functions without captures, so they
// report through variables at file level or static ones, and a test resets those it uses before
// its run. Programs poll port 3DAh in a loop to let machine time pass, and end with ExitToDos. The
// trace events show which route a request took.
class InterruptsTest : public MachineTest {};

std::vector<uint8_t> seen;
// When false, RecordKey leaves IRQ 1 in service and the test has to send the EOI itself.
bool sendEoi = true;

// Acts as a keyboard handler: it reads the code, pulses bit 7 of port 61h to acknowledge it, and
// then ends the interrupt. The read has to come before the EOI, since the EOI lets the next code
// be presented at port 60h.
void RecordKey() {
  seen.push_back(InPortByte(0x60));
  uint8_t v = InPortByte(0x61);
  OutPortByte(0x61, v | 0x80);
  OutPortByte(0x61, v);
  if (sendEoi) OutPortByte(0x20, 0x20);
}

int timerCalls = 0;
void TimerWithoutEoi() { ++timerCalls; }

TEST_F(InterruptsTest, NoSecondIrq0BeforeTheEoi) {
  timerCalls = 0;
  machine_fixture::RunProgram([] {
    SetIrqVector(0, TimerWithoutEoi);
    // At the power-on rate of about 18.2 Hz, some nine ticks fall due in the 500 ms that follow,
    // yet the handler runs once.
    EnableInterrupts();
    while (machine::Now() < machine::FromMilliseconds(500)) InPortByte(0x3DA);
    EXPECT_EQ(timerCalls, 1) << "IRQ 0 stays in service without its EOI";
    // The waiting handler runs inside this port write, so the count can be checked on the next
    // line. That second call sends no EOI either.
    OutPortByte(0x20, 0x20);  // the ticks that came since wait as one request
    EXPECT_EQ(timerCalls, 2) << "the waiting tick is taken at the EOI";
    ExitToDos(0);
  });
}

TEST_F(InterruptsTest, IrqsWaitForTheInterruptFlagAndTheMask) {
  timerCalls = 0;
  machine_fixture::RunProgram([] {
    // Unlike TimerWithoutEoi, this handler ends its interrupt, so it is the flag and the mask that
    // hold the ticks back here.
    SetIrqVector(0, [] {
      ++timerCalls;
      OutPortByte(0x20, 0x20);
    });
    while (machine::Now() < machine::FromMilliseconds(120)) InPortByte(0x3DA);
    EXPECT_EQ(timerCalls, 0) << "the program starts with interrupts off";
    // The mask bit has to be set before interrupts are enabled; otherwise the tick already waiting
    // would be taken at once.
    OutPortByte(0x21, machine::PicMask() | 0x01);
    EnableInterrupts();
    EXPECT_EQ(timerCalls, 0) << "masked";
    // Two ticks fell due in the 120 ms, near 55 and 110 ms, but the controller keeps one request
    // per line, so the count becomes 1 and not 2.
    OutPortByte(0x21, machine::PicMask() & ~0x01);
    EXPECT_EQ(timerCalls, 1) << "taken as soon as it is unmasked, once";
    ExitToDos(0);
  });
}

TEST_F(InterruptsTest, KeysArePresentedInOrderEachAfterThePreviousEoi) {
  seen.clear();
  sendEoi = false;
  // Press and release codes of three keys; a release is the press code with bit 7 set, as 1Eh and
  // 9Eh.
  const std::vector<uint8_t> codes = {0x1E, 0x9E, 0x30, 0xB0, 0x01, 0x81};
  for (uint8_t code : codes) machine::QueueScanCode(code);
  machine_fixture::RunProgram([] {
    SetIrqVector(1, RecordKey);
    EnableInterrupts();
    for (int i = 0; i < 10; ++i) InPortByte(0x3DA);
    EXPECT_EQ(seen, std::vector<uint8_t>{0x1E}) << "the next waits for the EOI";
    EXPECT_EQ(InPortByte(0x60), 0x1E) << "60h keeps holding the code";
    // This has to precede the EOI below, because the handler for the next key can run within that
    // write and must then send its own EOI.
    sendEoi = true;
    OutPortByte(0x20, 0x20);
    while (machine::Now() < machine::FromMilliseconds(100)) InPortByte(0x3DA);
    ExitToDos(0);
  });
  EXPECT_EQ(seen, codes);
  EXPECT_EQ(machine::BiosKeyBufferCount(), 0) << "the program's handler swallowed them";
}

TEST_F(InterruptsTest, ScheduledKeysComeAtTheirTime) {
  seen.clear();
  sendEoi = true;
  // The later key is scheduled first, so delivery has to go by time and not by the order of the
  // calls.
  machine::ScheduleScanCode(machine::FromMilliseconds(200), 0x39);
  machine::ScheduleScanCode(machine::FromMilliseconds(100), 0x1C);
  static machine::Time at[2];
  machine_fixture::RunProgram([] {
    SetIrqVector(1, [] {
      // The index is the number of keys seen so far, so the time is stored before RecordKey adds
      // its own. The & 1 keeps a surplus key inside the array.
      at[seen.size() & 1] = machine::Now();
      RecordKey();
    });
    EnableInterrupts();
    while (machine::Now() < machine::FromMilliseconds(300)) InPortByte(0x3DA);
    ExitToDos(0);
  });
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x1C, 0x39}));
  // The times match exactly: polling does not step past the moment a key is due.
  EXPECT_EQ(at[0], machine::FromMilliseconds(100));
  EXPECT_EQ(at[1], machine::FromMilliseconds(200));
}

TEST_F(InterruptsTest, BiosHandlerBuffersMakeCodesOfKeys) {
  // No program handler is installed, so these go to the BIOS. 30h arrives while shift (2Ah) is
  // held down, and the expected character is still a small b.
  for (uint8_t code : {0x1E, 0x9E, 0x2A, 0x30, 0xB0, 0xAA, 0x1C, 0x9C}) machine::QueueScanCode(code);
  machine_fixture::TraceRecorder trace;
  machine_fixture::RunProgram([] {
    EnableInterrupts();
    while (machine::Now() < machine::FromMilliseconds(100)) InPortByte(0x3DA);
    ExitToDos(0);
  });
  ASSERT_EQ(machine::BiosKeyBufferCount(), 3) << "a, b and Enter; no shift, no releases";
  // The BIOS data area starts at 0x400 and its key buffer at offset 1Eh. An entry is a
  // little-endian word with the scan code high and the character low: 0x1E61 is code 1Eh and 'a'.
  const uint8_t* bda = machine::ConventionalMemory() + 0x400;
  auto word = [&](int offset) { return bda[offset] | (bda[offset + 1] << 8); };
  EXPECT_EQ(word(0x1E), 0x1E61);
  EXPECT_EQ(word(0x20), 0x3062);
  EXPECT_EQ(word(0x22), 0x1C0D);
  auto taken = trace.OfKind(TraceKind::IrqTaken);
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(taken[0].value, 1u) << "went to the BIOS";
}

TEST_F(InterruptsTest, CallbackRoutesIrq1ToTheProgramUntilFreed) {
  seen.clear();
  sendEoi = true;
  machine::QueueScanCode(0x1E);
  // The callback is freed soon after 20 ms, so this key at 50 ms comes too late for it, while the
  // first one is taken through it.
  machine::ScheduleScanCode(machine::FromMilliseconds(50), 0x30);
  machine_fixture::TraceRecorder trace;
  static uint32_t previous;
  machine_fixture::RunProgram([] {
    uint8_t* block = AllocProgramData(21);
    previous = SetIrqCallback(1, RecordKey, block);
    uint32_t linear = ProgramToLinear(block);
    // The real-mode vector of IRQ 1 must point at the block passed in: offset in the first word,
    // segment in the second.
    const uint8_t* ivt = machine::ConventionalMemory() + 9 * 4;
    EXPECT_EQ(ivt[0] | (ivt[1] << 8), RealModeOffset(linear));
    EXPECT_EQ(ivt[2] | (ivt[3] << 8), RealModeSegment(linear));
    EnableInterrupts();
    while (machine::Now() < machine::FromMilliseconds(20)) InPortByte(0x3DA);
    // The value SetIrqCallback returned is what puts the former vector back.
    FreeIrqCallback(1, previous);
    while (machine::Now() < machine::FromMilliseconds(100)) InPortByte(0x3DA);
    ExitToDos(0);
  });
  EXPECT_EQ(seen, std::vector<uint8_t>{0x1E});
  EXPECT_EQ(machine::BiosKeyBufferCount(), 1) << "after the free the BIOS has the key";
  std::vector<uint32_t> routes;
  // For a taken IRQ the port field is the IRQ number; timer ticks also occur in 100 ms and are
  // left out. Value 2 stands for the callback route and 1 for the BIOS.
  for (const auto& e : trace.OfKind(TraceKind::IrqTaken))
    if (e.port == 1) routes.push_back(e.value);
  EXPECT_EQ(routes, (std::vector<uint32_t>{2, 1}));
}

TEST_F(InterruptsTest, TraceHasPortsAndCallsButNotStatusReads) {
  machine_fixture::TraceRecorder trace;
  OutPortByte(0x3C8, 7);
  // This read leaves no event, so the four expected ones are the write, the mask read, the call
  // and the vector.
  InPortByte(0x3DA);
  InPortByte(0x21);
  SetAx(0x0E41);
  RealModeCall(0x10);
  SetIrqVector(0, nullptr);
  ASSERT_EQ(trace.events.size(), 4u);
  EXPECT_EQ(trace.events[0].kind, TraceKind::PortWrite);
  EXPECT_EQ(trace.events[0].port, 0x3C8);
  EXPECT_EQ(trace.events[1].kind, TraceKind::PortRead);
  EXPECT_EQ(trace.events[1].value, machine::PicMask());
  EXPECT_EQ(trace.events[2].kind, TraceKind::RealModeInt);
  EXPECT_EQ(trace.events[2].port, 0x10);
  EXPECT_EQ(trace.events[2].ax, 0x0E41);
  EXPECT_EQ(trace.events[3].kind, TraceKind::VectorSet);
}

// On the real-time clock a key queued from another thread ends the wait for
// the next event without spinning.
TEST_F(InterruptsTest, RealTimeWaitTakesAKeyFromAnotherThread) {
  auto config = machine_fixture::VirtualConfig();
  config.clock = machine::ClockMode::RealTime;
  PowerOn(config);
  seen.clear();
  sendEoi = true;
  static std::atomic<bool> started{false};
  // The variable is static and keeps its value between repeated runs of the test.
  started = false;
  std::thread front([] {
    while (!started) std::this_thread::yield();
    // Gives the program time to reach its wait loop, so the key arrives while the machine is
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    machine::QueueScanCode(0x01);
  });
  machine_fixture::RunProgram([] {
    SetIrqVector(1, RecordKey);
    EnableInterrupts();
    started = true;
    while (seen.empty()) InPortByte(0x3DA);
    ExitToDos(0);
  });
  front.join();
  EXPECT_EQ(seen, std::vector<uint8_t>{0x01});
  EXPECT_GE(host.frames.size(), 1u);
  // Frame times stay exactly one period of 449 lines apart even on the real-time clock. With a
  // single frame there is nothing to compare.
  for (size_t i = 1; i < host.frames.size(); ++i)
    EXPECT_EQ(host.frames[i].time - host.frames[i - 1].time, 449 * 800 * machine::TicksPerDot);
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

// A teletype that takes its time, as a slow DOS or BIOS call does.
class SlowTeletypeHost : public machine_fixture::RecordingHost {
 public:
  // The key is queued after the sleep but before the call returns, so it has to be delivered while
  // the real-mode call is still running.
  void Teletype(char ch) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    machine::QueueScanCode(0x39);
    RecordingHost::Teletype(ch);
  }
};

int programTicks = 0;

// Real time passes inside the call: without a DPMI host the ticks that fall
// due go to the BIOS, lost to the program's timer, while IRQ 1 takes its
// real-mode callback to the program's handler.
TEST_F(InterruptsTest, RealTimeIrqsDuringARealModeCallTakeTheirRealModeRoutes) {
  auto config = machine_fixture::VirtualConfig();
  config.clock = machine::ClockMode::RealTime;
  // Resets directly instead of through PowerOn, which would attach the recording host in place of
  // the slow one.
  machine::Reset(config);
  SlowTeletypeHost slow;
  machine::SetHost(&slow);
  seen.clear();
  sendEoi = true;
  programTicks = 0;
  machine_fixture::RunProgram([] {
    SetIrqVector(0, [] {
      ++programTicks;
      OutPortByte(0x20, 0x20);
    });
    SetIrqVector(1, RecordKey);
    // The vector set above serves protected mode; this callback is what carries the key to
    // RecordKey during the real-mode call.
    SetIrqCallback(1, RecordKey, AllocProgramData(21));
    EnableInterrupts();
    SetAx(0x0E2E);
    RealModeCall(0x10);
    ExitToDos(0);
  });
  // The slow host is a local object, so the machine must let go of it before the test returns.
  machine::SetHost(&host);
  EXPECT_EQ(programTicks, 0);
  EXPECT_GE(machine::BiosTickCount(), 2u) << "150 ms is at least two 55 ms ticks";
  EXPECT_EQ(seen, std::vector<uint8_t>{0x39});
  EXPECT_EQ(slow.text, ".");
}

}  // namespace
}  // namespace platform_test
