// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated PC as the front ends and the tests see it: power-on with its
// settings, the machine clock, the host boundary, key input, a trace of what
// the program did, and read access to device state for tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/ports.h"

namespace machine {

// Machine time: one clock for every device. The unit divides both the PIT's
// input clock (1,193,180 Hz) and the VGA dot clock (25,175,000 Hz) exactly.
constexpr Time TicksPerPitUnit = 1258750;  // 25,175,000 / 20
constexpr Time TicksPerDot = 59659;        // 1,193,180 / 20
constexpr Time TicksPerSecond = TicksPerPitUnit * 1193180;
using ::PitUnitsPerSecond;

// Whole microseconds (truncated) and PitUnits of a machine time.
uint64_t Microseconds(Time t);
uint64_t PitUnits(Time t);
Time FromMilliseconds(uint64_t ms);

enum class ClockMode {
  Virtual,   // only a read of 3DAh moves the clock, jumping to the next event
  RealTime,  // locked to the host's monotonic clock; waits sleep
};

// Whether the machine has the sound card, which its DOS environment says
// through the card's variable (SoundCardVariable, and any name beginning
// with it).
enum class SoundCard {
  FromEnvironment,  // as environment says: there when it sets the variable
  Installed,        // there: environment's setting, else SoundCardSettings
  Absent,           // not there: the variable is left out of environment
};

// Everything the machine is powered on with; it reads nothing of the
// process (environment, working folder) itself.
struct Config {
  ClockMode clock = ClockMode::Virtual;
  uint32_t conventionalKb = 600;   // free conventional memory
  uint32_t extendedKb = 15360;     // free extended memory
  SoundCard soundCard = SoundCard::FromEnvironment;
  // The card's mixer may render the music ahead on a thread of its own;
  // false for a host without threads (the page), which renders each block
  // when it is pulled.
  bool renderAhead = true;
  std::string directory = ".";     // DOS current directory: the show's folder
  // Environment as the DOS program sees it ("NAME=value" each), besides the
  // card's variable.
  std::vector<std::string> environment;
};

// The card's settings as its installer wrote them into AUTOEXEC.BAT: base
// port 240h, DMA 1 and 1, IRQ 5 and 5.
constexpr char SoundCardVariable[] = "ULTRASND";
constexpr char SoundCardSettings[] = "240,1,1,5,5";
// The most a memory pool may be given, in KiB: extended memory is addressed
// by 32-bit linear addresses above 1 MiB.
constexpr uint32_t MaxPoolKb = 1024 * 1024;

// Power-on: a fresh machine (memory, devices, vectors, clock at 0).
void Reset(const Config& config);
const Config& CurrentConfig();
// The DOS environment the program sees: config.environment with the card's
// variable as soundCard says.
const std::vector<std::string>& DosEnvironment();

// The front end that receives frames, text, audio and the exit.
void SetHost(Host* host);
Host* CurrentHost();

// Runs program (the show's entry) until it calls ExitToDos; returns the
// status it gave. The program starts with interrupts off. A program that
// returns ends as with ExitToDos(0).
int Run(void (*program)());
// From inside a Host callback on the machine thread, during Run: ends the
// program as ExitToDos(status) would (the host's Finish, then Run returns
// status). For a host that cannot go on (an output failed).
[[noreturn]] void Stop(int status);

// The status Run returns when the machine stopped the program for doing what
// the PC cannot do (a diagnostic names it).
constexpr int FaultStatus = 255;

// Machine time now.
Time Now();

// Keyboard: set-1 scan codes (make, or break with bit 7), presented one at a
// time through port 60h and IRQ 1, each after the previous IRQ 1 was ended.
// On the virtual clock a key is presented at the next read of 3DAh.
void QueueScanCode(uint8_t code);                // at the current time; any thread
void ScheduleScanCode(Time at, uint8_t code);    // at a machine time
// As above, but presented no sooner than hold after make code key was last
// presented: a release that lets its press last as a finger's would.
void QueueScanCodeAfterHold(uint8_t code, uint8_t key, Time hold);
void ScheduleScanCodeAfterHold(Time at, uint8_t code, uint8_t key, Time hold);

// The host's steady-clock time at which machine time at falls due on the
// real-time clock (for Host::SleepUntil).
std::chrono::steady_clock::time_point HostDeadline(Time at);

// Real-time clock: goes on from the machine time now as if no host time had
// passed since. For a front end that held the machine thread (a pause);
// called on the machine thread.
void ResumeRealTime();

// Trace of what the program did to the machine, with machine times.
enum class TraceKind {
  PortWrite,    // port, value
  PortRead,     // port, value (3DAh reads are not traced: too many)
  RealModeInt,  // interrupt, ax, bx, cx, dx (as called)
  IrqTaken,     // irq (value: 0 the program's handler, 1 the BIOS, 2 the
                // program's handler through its real-mode callback)
  VectorSet,    // irq (protected-mode handler changed)
  CallbackSet,  // irq (real-mode route set)
  CallbackFreed,
  Exit,         // value: status
};
struct TraceEvent {
  TraceKind kind;
  Time time;
  uint16_t port = 0;        // or interrupt / irq number
  uint32_t value = 0;
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};
void SetTrace(std::function<void(const TraceEvent&)> hook);

// DOS names, which know no case: the one rule for the DOS layer and the
// front ends that look for the show's files.
// Whether host name a is DOS name b (ASCII letters in any case).
bool SameDosName(const std::string& a, const char* b);
// The host file DOS opens for name in folder: the exact name if it is there,
// else the first (by byte order) that matches in any case. False when none
// does; error is then errno of a folder that could not be read, else 0.
bool FindDosName(const std::string& folder, const std::string& name, std::string& hostName, int& error);

// --- Device state, for tests and the front ends ---------------------------
const uint8_t* ConventionalMemory();        // 1 MiB
const uint8_t* VideoPlane(int plane);       // 64 KiB of each of the 4 planes
const uint8_t* Dac();                       // 768 six-bit values
uint8_t AttributeRegister(int index);       // 0-15
uint8_t VideoMode();                        // the BIOS's current mode
uint8_t MapMask();
uint16_t CrtStartAddress();                 // as last written
uint16_t PitDivisor();                      // channel 0 (65,536 reads as 0)
uint8_t PicMask();                          // port 21h
bool InterruptsEnabled();
uint32_t BiosTickCount();                   // BIOS data area 40:6Ch
int BiosKeyBufferCount();                   // keys waiting in 40:1Eh
uint64_t FramesHandedOver();
// The frame the VGA would hand over now, rendered from current memory.
void RenderFrame(VgaFrame& frame, std::vector<uint8_t>& rgb);

}  // namespace machine
