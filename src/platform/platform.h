// SPDX-License-Identifier: GPL-3.0-or-later
// The services the show takes from its DOS extender, DOS, the video BIOS and
// the PC hardware. The show reaches the machine only through these calls:
// ports, real-mode interrupts, the two memory pools, IRQ vectors and the
// window onto video memory. Everything behind them is the emulated PC
// (machine.h), which the front ends and the tests drive.
#pragma once

#include <cstdint>

#include "platform/host.h"

// ---------------------------------------------------------------------------
// CPU: ports and the interrupt flag.
// Every call here is a point where pending IRQs are taken, in time order.

void OutPortByte(uint16_t port, uint8_t value);
uint8_t InPortByte(uint16_t port);
// count bytes to one port, as a string output (rep outsb) writes them. For
// the VGA's ports (3C0h-3DFh) it is one platform call: pending IRQs are taken
// before the first byte and after the last, never between two, since a VGA
// write cannot make one due (on the virtual clock this is exactly count
// OutPortByte calls; on the real-time clock the host is caught up with once).
// Other ports get one OutPortByte per byte.
void OutPortBytes(uint16_t port, const uint8_t* data, uint32_t count);
void EnableInterrupts();   // sti: pending IRQs are taken at once
void DisableInterrupts();  // cli

// ---------------------------------------------------------------------------
// Extender: real-mode interrupt calls.

// Laid out as the DPMI real-mode call structure (50 bytes).
#pragma pack(push, 1)
struct RealModeRegisters {
  uint32_t edi;
  uint32_t esi;
  uint32_t ebp;
  uint32_t reserved;
  uint32_t ebx;
  uint32_t edx;
  uint32_t ecx;
  uint32_t eax;
  uint16_t flags;
  uint16_t es;
  uint16_t ds;
  uint16_t fs;
  uint16_t gs;
  uint16_t ip;
  uint16_t cs;
  uint16_t sp;
  uint16_t ss;
};
#pragma pack(pop)
static_assert(sizeof(RealModeRegisters) == 50);

// The one block every caller fills before RealModeCall.
extern RealModeRegisters realModeRegisters;

constexpr uint16_t CarryFlag = 0x0001;

// Register helpers on the shared block (AL/AH are the low/high bytes of AX).
inline void SetAx(uint16_t v) { realModeRegisters.eax = (realModeRegisters.eax & 0xFFFF0000u) | v; }
inline void SetBx(uint16_t v) { realModeRegisters.ebx = (realModeRegisters.ebx & 0xFFFF0000u) | v; }
inline void SetCx(uint16_t v) { realModeRegisters.ecx = (realModeRegisters.ecx & 0xFFFF0000u) | v; }
inline void SetDx(uint16_t v) { realModeRegisters.edx = (realModeRegisters.edx & 0xFFFF0000u) | v; }
inline uint16_t GetAx() { return static_cast<uint16_t>(realModeRegisters.eax); }

// Runs real-mode interrupt n with the registers of realModeRegisters, stores
// them back with FLAGS, and returns the interrupt's flags (CarryFlag set on a
// DOS failure, AX then holding the DOS error code). Interrupts are off during
// the call. Takes no machine time on the virtual clock.
uint16_t RealModeCall(uint8_t interrupt);

// ---------------------------------------------------------------------------
// Extender: memory. The data segment is flat from linear address 0 (its base),
// so a program address below 1 MiB is also a real-mode address.

// A block below 1 MiB, or nullptr with nothing taken. Blocks follow one
// another unaligned; nothing is ever freed.
uint8_t* AllocLowMemory(uint32_t size);
// Conventional memory when the block fits there, else extended memory.
uint8_t* AllocMemory(uint32_t size);

// Linear base of the program's data segment.
uint32_t DataSegmentBase();
// Linear address of a program address in conventional memory (including the
// program's own static data, below).
uint32_t ProgramToLinear(const void* address);
// Program address of a linear address below 1 MiB.
uint8_t* LinearToProgram(uint32_t linear);
inline uint16_t RealModeSegment(uint32_t linear) { return static_cast<uint16_t>(linear >> 4); }
inline uint16_t RealModeOffset(uint32_t linear) { return static_cast<uint16_t>(linear & 0x0F); }

// The program's own static data that DOS or the BIOS must see (file names,
// the IRQ callback block): placed in the program image below 1 MiB, as the
// loader would have placed it. A small fixed area; a call that does not fit
// there is a fault of the program and stops the machine.
uint8_t* AllocProgramData(uint32_t size);

// ---------------------------------------------------------------------------
// Extender: IRQs.

using IrqHandler = void (*)();

// Protected-mode handler of IRQ 0-15 (nullptr: the real-mode handler serves it).
IrqHandler GetIrqVector(uint8_t irq);
// Installs handler for irq; interrupts are held off while it is changed.
// Handlers run with interrupts disabled, are never nested, send their own EOI.
void SetIrqVector(uint8_t irq, IrqHandler handler);
// Fills the 21-byte block (below 1 MiB) with a real-mode entry and points the
// IRQ's real-mode vector at it, so that the IRQ reaches handler also while a
// RealModeCall runs. Returns the previous real-mode vector (segment << 16 | offset).
uint32_t SetIrqCallback(uint8_t irq, IrqHandler handler, uint8_t* block);
// Puts the previous real-mode vector back.
void FreeIrqCallback(uint8_t irq, uint32_t previous);

// Never returns: restores the PIC masks and the real-mode vectors the program
// changed, lets the front end finish, and ends the program with status.
[[noreturn]] void ExitToDos(int status);

// The index-th "NAME=value" string of the DOS environment, or nullptr past
// the last.
const char* DosEnvironmentString(uint32_t index);

// Why the last DOS open failed, as the host saw it, in one line naming the
// file ("VELTRA.DAT is a folder, not a file"): DOS itself can only say
// "access denied". nullptr when that open succeeded or its DOS error code
// says it all (file not found, a path in the name, too many open files).
// A plain query: takes no machine time and is no point for IRQs.
const char* LastOpenFailure();

// A DOS error code in words ("file not found" for 2), for messages.
const char* DosErrorText(uint16_t code);

// ---------------------------------------------------------------------------
// The CPU's view of the VGA memory window at physical 0xA0000 (64 KiB).
// Stores honour the sequencer map mask (planar modes) and chain-4 (mode 13h);
// anything that would fall outside the 64 KiB window is dropped.

struct VideoPtr {
  uint32_t offset = 0;  // from the start of the window
  constexpr VideoPtr operator+(uint32_t n) const { return VideoPtr{offset + n}; }
  constexpr bool operator==(const VideoPtr&) const = default;
};

// The program address of a linear address inside the window (0xA0000..0xAFFFF).
VideoPtr VideoWindowAt(uint32_t linear);
void VideoStoreByte(VideoPtr at, uint8_t value);
void VideoStoreDword(VideoPtr at, uint32_t value);  // little-endian, 4 bytes
void VideoFill(VideoPtr at, uint8_t value, uint32_t count);
void VideoCopy(VideoPtr at, const uint8_t* source, uint32_t count);

// ---------------------------------------------------------------------------
// Sound card: sample memory and the sound output.

namespace machine {
class AudioSource;
}

constexpr uint32_t SoundCardMemorySize = 1u << 20;

enum SampleCoding : uint8_t {
  SampleSigned = 0,
  SampleUnsigned,  // stored with the top bit flipped
  SampleDelta,     // each byte the difference to the one before
};

// Uploads length samples to the card's memory from address on, for as far
// as the memory reaches.
void SoundCardUpload(const uint8_t* data, uint32_t length, uint32_t address, SampleCoding coding);
// A byte of the card's memory; 0 past its end.
uint8_t SoundCardRead(uint32_t address);
// The card's output plays what mixer renders; false when the machine has no
// sound output.
bool SoundCardOpenOutput(machine::AudioSource* mixer);
void SoundCardCloseOutput();
// Whether the card's mixer may render ahead on a thread of its own (the
// host has threads). A plain query: takes no machine time.
bool SoundCardRendersAhead();

// ---------------------------------------------------------------------------
// Diagnostics: a line for the user outside the DOS program's screen, handed
// to the front end (Host::Report; stderr by default). From any thread; not a
// platform call: takes no machine time and is no point for IRQs.

[[gnu::format(printf, 3, 4)]] void ReportDiagnostic(machine::Severity severity, const char* source,
                                                    const char* format, ...);
