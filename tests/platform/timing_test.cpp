// SPDX-License-Identifier: GPL-3.0-or-later
#include <vector>

#include "platform_test_util.h"

namespace platform_test {
namespace {

using machine::Time;
using machine_fixture::WaitRetrace;

// Frame times only: these tests run many seconds of machine time.
class TimingTest : public MachineTest {
 protected:
  // This hides the base function rather than overriding it, so a call through MachineTest still
  // attaches the base host.
  void PowerOn(const machine::Config& config) {
    MachineTest::PowerOn(config);
    machine::SetHost(&times);
  }
  // Needed because the base SetUp calls its own PowerOn and would leave the other host attached.
  void SetUp() override { PowerOn(machine_fixture::VirtualConfig()); }
  machine_fixture::RecordingHost times{false};
};

double SecondsOf(Time t) { return double(t) / double(machine::TicksPerSecond); }

TEST_F(TimingTest, RetraceRatePerMode) {
  struct Case {
    uint8_t mode;
    double hz;
  };
  // The rates follow from a 25.175 MHz dot clock and 800 dots a line: 449 lines give 70.086 Hz,
  // 525 lines give 59.94 Hz.
  for (const Case c : {Case{0x03, 70.086}, Case{0x0D, 70.086}, Case{0x13, 70.086}, Case{0x12, 59.94}}) {
    PowerOn(machine_fixture::VirtualConfig());
    SetMode(c.mode);
    WaitRetrace();
    WaitRetrace();  // the new mode's timing runs from here
    // Drops the frames timed under the old mode, so the count and the average cover the new one
    // alone.
    times.frames.clear();
    // 701 retraces enclose 700 periods, hence the 700 in the rate below.
    for (int i = 0; i < 701; ++i) WaitRetrace();
    ASSERT_EQ(times.frames.size(), 701u);
    double seconds = SecondsOf(times.frames.back().time - times.frames.front().time);
    EXPECT_NEAR(700 / seconds, c.hz, 0.01) << "mode " << std::hex << int(c.mode);
    for (size_t i = 0; i < times.frames.size(); ++i) EXPECT_EQ(times.frames[i].mode, c.mode);
  }
}

TEST_F(TimingTest, CadenceRunsOnAcrossAModeSet) {
  constexpr Time Line = 800 * machine::TicksPerDot;
  SetMode(0x13);
  WaitRetrace();
  // Taken at the same point of a period as the later two, so the differences are whole periods.
  Time first = machine::Now();
  SetMode(0x12);  // inside the period that began at first
  WaitRetrace();
  Time second = machine::Now();
  WaitRetrace();
  Time third = machine::Now();
  EXPECT_EQ(second - first, 449 * Line) << "the running period keeps its timing";
  EXPECT_EQ(third - second, 525 * Line) << "the new mode's period starts with the next frame";
}

TEST_F(TimingTest, StatusBitsAroundARetrace) {
  constexpr Time Line = 800 * machine::TicksPerDot;
  SetMode(0x13);
  // Bit 0 reports blanking and bit 3 the vertical retrace; both are clear while a dot is visible.
  EXPECT_EQ(InPortByte(0x3DA) & 0x09, 0x00) << "power-on: the first visible dot";
  WaitRetrace();
  Time start = machine::Now();
  EXPECT_EQ(times.frames.back().time, start) << "the frame is handed over at the retrace start";
  // This single read moves machine time to the end of the retrace pulse, so the status already
  // shows bit 3 clear.
  uint8_t status = InPortByte(0x3DA);
  EXPECT_EQ(status & 0x09, 0x01) << "retrace over, still blanked";
  EXPECT_EQ(machine::Now() - start, 2 * Line) << "the pulse lasts two lines";
}

TEST_F(TimingTest, PitTicksAtItsDivisor) {
  struct Case {
    uint8_t low, high;
    uint32_t units;
    double ticksPerSecond;
  };
  // Static because the timer handler has no captures and could not reach a local vector.
  static std::vector<Time> ticks;
  // The rate is 1,193,182 Hz over the divisor: 0x419F is 16799, giving 71.03. A count of 0 means
  // 65536, giving 18.21.
  const Case cases[] = {{0x9F, 0x41, 16799, 71.03}, {0x37, 0x5D, 0x5D37, 50.00}, {0x00, 0x00, 65536, 18.21}};
  for (const Case& c : cases) {
    PowerOn(machine_fixture::VirtualConfig());
    ticks.clear();
    Time written = 0;
    int status = machine_fixture::RunProgram([&] {
      SetIrqVector(0, [] {
        ticks.push_back(machine::Now());
        OutPortByte(0x20, 0x20);
      });
      // Selects counter 0 with the low byte first, then the high byte; the two writes must keep
      // that order.
      OutPortByte(0x43, 0x36);
      OutPortByte(0x40, c.low);
      OutPortByte(0x40, c.high);
      // Taken after the high byte, because the new count starts once both bytes are in.
      written = machine::Now();
      EnableInterrupts();
      while (ticks.size() < 200) InPortByte(0x3DA);
      ExitToDos(0);
    });
    ASSERT_EQ(status, 0);
    // 65536 does not fit in 16 bits, so the cast gives 0, which is also what the machine reports
    // for it.
    EXPECT_EQ(machine::PitDivisor(), uint16_t(c.units));
    const Time period = Time{c.units} * machine::TicksPerPitUnit;
    EXPECT_EQ(ticks.front() - written, period) << "first tick one period after the count";
    // Compared exactly, so rounding that drifts over 200 ticks would be caught, which the average
    // rate alone might miss.
    for (size_t i = 1; i < ticks.size(); ++i) ASSERT_EQ(ticks[i] - ticks[i - 1], period) << "tick " << i;
    double rate = double(ticks.size() - 1) / SecondsOf(ticks.back() - ticks.front());
    EXPECT_NEAR(rate, c.ticksPerSecond, 0.01) << "divisor " << c.units;
  }
}

TEST_F(TimingTest, BiosCountsTicksWhileNoHandlerIsInstalled) {
  EXPECT_EQ(machine::PitDivisor(), 0) << "65,536 at power-on";
  int status = machine_fixture::RunProgram([] {
    // The count can pass 1 only because the BIOS handler ends each interrupt itself. One second
    // holds 18.2 ticks, so 18 are complete.
    EnableInterrupts();
    while (machine::Now() < machine::FromMilliseconds(1000)) InPortByte(0x3DA);
    ExitToDos(0);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(machine::BiosTickCount(), 18u) << "18.2 ticks a second";
}

// Two runs of the same program give the same frames, pixels and trace.
TEST_F(TimingTest, VirtualRunsAreBitIdentical) {
  struct Run {
    std::vector<machine_fixture::KeptFrame> frames;
    std::vector<machine::TraceEvent> trace;
  };
  auto once = [this] {
    // Calls the base version on purpose: this test compares pixels and so needs the host that
    // keeps them.
    MachineTest::PowerOn(machine_fixture::VirtualConfig());
    host.frames.clear();
    Run run;
    {
      machine_fixture::TraceRecorder recorder;
      machine::ScheduleScanCode(machine::FromMilliseconds(300), 0x1E);
      machine::ScheduleScanCode(machine::FromMilliseconds(400), 0x9E);
      machine_fixture::RunProgram([] {
        static uint32_t counter;
        // A static keeps its value from the first run, and without this the second run would write
        // other colours.
        counter = 0;
        SetIrqVector(0, [] {
          ++counter;
          OutPortByte(0x20, 0x20);
        });
        SetIrqVector(1, [] {
          InPortByte(0x60);
          OutPortByte(0x20, 0x20);
        });
        OutPortByte(0x43, 0x36);
        OutPortByte(0x40, 0x9F);
        OutPortByte(0x40, 0x41);
        SetMode(0x13);
        EnableInterrupts();
        for (int i = 0; i < 60; ++i) {
          machine_fixture::WaitRetrace();
          // The red value depends on the number of timer ticks so far, so a tick that shifts
          // across a retrace shows up in the pixels as well as in the trace.
          WriteDac(uint8_t(i), uint8_t(counter & 63), 20, 40);
          VideoFill(ScreenAt(uint32_t(i) * 320), uint8_t(i), 320);
        }
        ExitToDos(0);
      });
      run.trace = recorder.events;
    }
    run.frames = host.frames;
    return run;
  };
  Run a = once();
  Run b = once();
  ASSERT_EQ(a.frames.size(), b.frames.size());
  for (size_t i = 0; i < a.frames.size(); ++i) {
    ASSERT_EQ(a.frames[i].time, b.frames[i].time) << "frame " << i;
    // A plain truth check keeps a mismatch from printing the whole picture.
    ASSERT_TRUE(a.frames[i].rgb == b.frames[i].rgb) << "pixels of frame " << i;
  }
  ASSERT_EQ(a.trace.size(), b.trace.size());
  for (size_t i = 0; i < a.trace.size(); ++i) {
    ASSERT_EQ(a.trace[i].time, b.trace[i].time) << "trace event " << i;
    ASSERT_EQ(a.trace[i].kind, b.trace[i].kind) << "trace event " << i;
    ASSERT_EQ(a.trace[i].port, b.trace[i].port) << "trace event " << i;
    ASSERT_EQ(a.trace[i].value, b.trace[i].value) << "trace event " << i;
  }
}

TEST_F(TimingTest, TimeConversions) {
  // A millisecond is a whole number of ticks, so FromMilliseconds can be exact.
  EXPECT_EQ(machine::TicksPerSecond % 1000, 0u);
  EXPECT_EQ(machine::Microseconds(machine::FromMilliseconds(7663)), 7663000u);
  EXPECT_EQ(machine::PitUnits(machine::TicksPerSecond), machine::PitUnitsPerSecond);
  EXPECT_EQ(machine::Microseconds(machine::TicksPerSecond - 1), 999999u) << "truncated";
}

}  // namespace
}  // namespace platform_test
