// SPDX-License-Identifier: GPL-3.0-or-later
// State and hooks shared by the devices of the emulated PC. Only files of
// src/platform/ include this; the show sees platform.h, hosts machine.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/load_values.h"
#include "platform/machine.h"
#include "platform/platform.h"

namespace machine {

constexpr uint32_t ConventionalSize = 0x100000;
constexpr uint32_t BiosDataArea = 0x400;
constexpr uint32_t ProgramDataStart = 0x500;
constexpr uint32_t ProgramDataSize = 16 * 1024;
constexpr uint32_t LowPoolStart = ProgramDataStart + ProgramDataSize;
constexpr uint32_t LowPoolLimit = 0xA0000;
// Extended memory as the extender maps it: linear addresses from 1 MiB up.
constexpr uint32_t ExtendedLinearBase = 0x100000;
constexpr uint32_t PlaneSize = 0x10000;
constexpr uint32_t WindowSize = 0x10000;

// --- clock.cpp --------------------------------------------------------------
struct ClockState {
  std::atomic<Time> now{0};
  std::atomic<bool> running{false};  // inside Run
  std::atomic<int64_t> hostEpochNs{0};  // host steady-clock ns at machine time 0
};
extern ClockState machineClock;

// Entry of every platform call: on the real-time clock the machine catches up
// with the host, one event at a time; then pending IRQs are taken.
void EnterPlatformCall();
// Exit of a platform call: anything the call unblocked is taken.
void LeavePlatformCall();
// One 3DAh read's worth of time: jump (or sleep) to the next event, handle it.
void StepToNextEvent();
// Real-time clock: handles every event up to the host's time now.
void CatchUpWithHost();
Time HostNow();
// Locks the real-time clock to the host's clock from machine time now.
void StartHostClock();
void WakeMachine();  // a key arrived from another thread
void ResetClock();

// --- cpu.cpp ----------------------------------------------------------------
struct CpuState {
  bool interruptsEnabled = false;
  int handlerDepth = 0;        // handlers are never nested
  bool inRealModeCall = false;  // IRQs go to their real-mode routes
  int lastStatusRead = -1;      // the last 3DAh value read; none since power-on
};
extern CpuState cpu;
void TakePendingIrqs();
void Trace(const TraceEvent& event);
bool Tracing();

// --- pic.cpp ----------------------------------------------------------------
// The masks at power-on are what a DOS machine leaves programmed: timer,
// keyboard, cascade and floppy.
struct PicState {
  uint8_t request = 0;    // IRR
  uint8_t inService = 0;  // ISR
  uint8_t mask = 0xB8;    // IMR
  uint8_t readIsr = 0;    // OCW3: port 20h reads ISR instead of IRR
  uint8_t slaveMask = 0xBD;
  uint8_t initStep = 0;   // ICW2..ICW4 still expected after ICW1
};
extern PicState pic;
void RaiseIrq(uint8_t irq);
// The IRQ the CPU would take now (-1: none): unmasked, requested, nothing of
// equal or higher priority in service.
int NextIrq();
void AcknowledgeIrq(uint8_t irq);  // INTA: request -> in service
void PicWrite(uint16_t port, uint8_t value);
uint8_t PicRead(uint16_t port);

// --- pit.cpp ----------------------------------------------------------------
struct PitState {
  uint32_t divisor = 65536;
  uint16_t pendingCount = 0;
  bool expectHigh = false;
  bool counting = true;
  Time nextTick = 65536 * TicksPerPitUnit;  // one period after power-on
  uint8_t control = 0x36;
  uint16_t latched = 0;
  uint8_t latchState = 0;  // 1: a latched count waits to be read
  bool readHigh = false;
};
extern PitState pit;
bool PitNextEvent(Time& at);
void PitHandleEvent();
void PitWrite(uint16_t port, uint8_t value);
uint8_t PitRead(uint16_t port);

// --- keyboard.cpp -----------------------------------------------------------
bool KeyboardNextEvent(Time& at);
void KeyboardHandleEvent();
void KeyboardIrqEnded();
uint8_t KeyboardData();
void KeyboardWrite(uint16_t port, uint8_t value);
uint8_t KeyboardRead(uint16_t port);
void ResetKeyboard();

// --- bios_data.cpp ----------------------------------------------------------
void BiosTimerIrq();
void BiosKeyboardIrq();
void ResetBiosData();
uint32_t IvtEntry(uint8_t vector);
void SetIvtEntry(uint8_t vector, uint32_t segmentOffset);
inline uint8_t IrqVectorNumber(uint8_t irq) {
  return static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + (irq - 8));
}

// --- extender.cpp -----------------------------------------------------------
extern uint8_t conventional[ConventionalSize];
// Stops the machine: the program did something the PC cannot do.
[[noreturn]] void MachineFault(const char* what);
// The program's handler that IRQ irq reaches through its real-mode vector,
// nullptr when the vector leads to the BIOS.
IrqHandler RealModeCallbackFor(uint8_t irq);
IrqHandler ProtectedModeVector(uint8_t irq);
void ResetExtender();

// --- vga_sequencer.cpp ------------------------------------------------------
struct SequencerState {
  uint8_t index = 0;
  std::array<uint8_t, 5> regs{0x03, 0x00, 0x03, 0x00, 0x02};  // text mode 03h
};
extern SequencerState sequencer;
inline uint8_t CurrentMapMask() { return sequencer.regs[2] & 0x0F; }
inline bool Chain4() { return (sequencer.regs[4] & 0x08) != 0; }
void SequencerWrite(uint16_t port, uint8_t value);
uint8_t SequencerRead(uint16_t port);
void GraphicsWrite(uint16_t port, uint8_t value);
uint8_t GraphicsRead(uint16_t port);

// --- vga_memory.cpp ---------------------------------------------------------
// The planar graphics modes: four planes, sixteen colours through the
// attribute registers.
inline bool SixteenColourMode(uint8_t mode) { return mode == 0x0D || mode == 0x12; }
extern uint8_t planes[4][PlaneSize];
// Set by everything but stores that can change a pixel's index (clearing
// the memory, a mode set); stores are kept as the span they wrote.
extern bool pictureChanged;
// Set by writes to the colour path (DAC, attribute registers).
extern bool coloursChanged;
// Whether a picture of mode from start may have other indices than when the
// last one was taken: pictureChanged, or a store inside what it shows.
bool IndicesChanged(uint8_t mode, uint16_t start);
// A picture was taken: every change so far is in it.
void PictureTaken();
void ClearVideoMemory();
// The mode, width and height a frame of mode has.
void FrameGeometry(uint8_t mode, VgaFrame& frame);
// Scan-out of the mode's picture through the colour path, into rgb.
void ScanOut(uint8_t mode, uint16_t startAddress, VgaFrame& frame, std::vector<uint8_t>& rgb);
// The graphics modes' pictures as indices, a byte a pixel: DAC indices in
// mode 13h, the four planes' bits (before the attribute palette) in 0Dh and
// 12h. False, and nothing made, in text mode.
bool ScanIndices(uint8_t mode, uint16_t startAddress, VgaFrame& frame, std::vector<uint8_t>& indices);
// The colour of every index of mode as RGB24, 8 bits a component: the DAC's
// 256 entries, or in 0Dh and 12h the 16 the attribute palette picks (the
// rest black).
void ExpandPalette(uint8_t mode, uint8_t palette[768]);
// rgb of pixels indices through palette (from ExpandPalette); sixteen when
// every index is below 16.
void ColourIndices(const uint8_t* indices, size_t pixels, const uint8_t* palette, bool sixteen,
                   std::vector<uint8_t>& rgb);

// --- vga_vector.cpp ---------------------------------------------------------
// The VGA's vector kernels (hand-over, mode 13h stores), one path for all,
// the best the host CPU has unless set. Portable: none (the loops of vga_memory.cpp do it all).
enum VectorPath : uint8_t { VectorPathPortable, VectorPathSse2, VectorPathSsse3, VectorPathAvx2 };
bool VectorPathSupported(VectorPath path);
VectorPath CurrentVectorPath();
// False, and the path unchanged, when this CPU or build cannot take path.
bool SetVectorPath(VectorPath path);
// Each does whole blocks from the start, reading planes at address on (the
// caller keeps them below PlaneSize), and returns how many it did:
// columns plane bytes of the planar modes, eight indices each;
uint32_t SpreadPlaneColumns(uint32_t address, uint32_t columns, uint8_t* out);
// quads plane bytes of mode 13h, four indices each;
uint32_t InterleavePlanes(uint32_t address, uint32_t quads, uint8_t* out);
// pixels indices below 16 through palette into RGB24.
size_t ColourSixteen(const uint8_t* indices, size_t pixels, const uint8_t* palette, uint8_t* out);
// Mode 13h, every plane enabled: count window bytes from source at window
// offset on (offset + count <= WindowSize), byte o into plane o & 3 at
// o >> 2. The portable loop (vga_memory.cpp), and the path's kernel.
using Chain4Store = void (*)(uint32_t offset, const uint8_t* source, uint32_t count);
void StoreChain4Portable(uint32_t offset, const uint8_t* source, uint32_t count);
extern Chain4Store storeChain4;

// --- vga_dac.cpp ------------------------------------------------------------
struct DacState {
  uint8_t values[768] = {};
  uint8_t writeIndex = 0;
  uint8_t readIndex = 0;
  uint8_t writeComponent = 0;
  uint8_t readComponent = 0;
  uint8_t attribute[21] = {};
  uint8_t attributeIndex = 0;
  bool attributeFlipFlop = false;  // false: next 3C0h write is an index
};
extern DacState dac;
void DacWrite(uint16_t port, uint8_t value);
// count bytes to 3C9h, as many DacWrite calls would store them.
void DacWriteData(const uint8_t* data, uint32_t count);
uint8_t DacRead(uint16_t port);
void ResetAttributeFlipFlop();

// --- vga_crtc.cpp -----------------------------------------------------------
struct CrtcState {
  uint8_t index = 0;
  std::array<uint8_t, 25> regs{};
  uint16_t latchedStart = 0;
  uint64_t framesHandedOver = 0;
};
extern CrtcState crtc;
inline uint16_t CrtcStart() {
  return static_cast<uint16_t>((crtc.regs[0x0C] << 8) | crtc.regs[0x0D]);
}
bool RetraceNextEvent(Time& at);
void RetraceHandleEvent();
uint8_t InputStatus();
void CrtcWrite(uint16_t port, uint8_t value);
uint8_t CrtcRead(uint16_t port);
// A mode set: the new timing applies from the next frame.
void SetDisplayTiming(uint8_t mode);

// --- video_bios.cpp ---------------------------------------------------------
extern uint8_t biosVideoMode;
void VideoBiosCall();
void ResetVideoBios();

// --- dos_files.cpp ----------------------------------------------------------
void DosCall();
void CloseAllFiles();
void ResetDosFiles();

// --- host.cpp ---------------------------------------------------------------
// The host frames go to, or nullptr when none is set (frames not rendered).
Host* FrameHost();
// The plain host's sleep forgets a wake that no sleep took.
void ResetHostWake();

}  // namespace machine
