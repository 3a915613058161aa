// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS extender's services: the two memory pools, the program's own data
// below 1 MiB, protected-mode IRQ vectors and real-mode callbacks, the
// real-mode interrupt call, and the exit to DOS. Also power-on and Run.
//
// Conventional memory (linear = offset into the 1 MiB array):
//   00000h  interrupt vector table        00400h  BIOS data area
//   00500h  program image's static data (16 KiB, AllocProgramData)
//   04500h  free pool (TESSALOC_CONVENTIONAL_KB, never past 9FFFFh)
// Extended memory: a separate pool (TESSALOC_EXTENDED_KB), linear from 1 MiB.
// Without a DPMI host, an IRQ falling due inside RealModeCall goes to its
// real-mode vector: the BIOS, or a callback set by SetIrqCallback.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/machine_internal.h"

RealModeRegisters realModeRegisters;

namespace machine {

uint8_t conventional[ConventionalSize];
const ResetAtLoad conventionalAtLoad(ResetOrderConventionalMemory, conventional);
const ResetAtLoad registersAtLoad(ResetOrderExtender, realModeRegisters);

namespace {

Config config;
// config.environment as the program sees it, with or without the card.
std::vector<std::string> dosEnvironment;

struct MemoryState {
  uint32_t programDataUsed = 0;
  uint32_t lowNext = LowPoolStart;
  uint32_t lowLimit = LowPoolStart;
  uint8_t* extended = nullptr;
  uint32_t extendedSize = 0;
  uint32_t extendedUsed = 0;
};
MemoryState memory;

struct Callback {
  IrqHandler handler = nullptr;
  uint32_t entry = 0;  // segment:offset of its block
};

struct IrqState {
  IrqHandler vectors[16] = {};
  Callback callbacks[16] = {};
  uint8_t ivtAtStart[0x400] = {};
  uint8_t maskAtStart = 0;
  uint8_t slaveMaskAtStart = 0;
};
IrqState irqs;
const ResetAtLoad irqsAtLoad(ResetOrderExtender, irqs);
const ResetAtLoad memoryAtLoad(ResetOrderExtender, ResetExtender);

// ExitToDos ends Run by unwinding the program's stack.
struct ProgramExit {
  int status;
};

void EndProgram(int status) {
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t saved = 0;
    std::memcpy(&saved, irqs.ivtAtStart + v * 4, 4);
    if (IvtEntry(static_cast<uint8_t>(v)) != saved) SetIvtEntry(static_cast<uint8_t>(v), saved);
  }
  pic.mask = irqs.maskAtStart;
  pic.slaveMask = irqs.slaveMaskAtStart;
  for (Callback& callback : irqs.callbacks) callback = Callback{};
  CloseAllFiles();
  if (Tracing()) Trace({TraceKind::Exit, Now(), 0, static_cast<uint32_t>(status)});
  CurrentHost()->Finish(status);
}

uint8_t* TakeLow(uint32_t size) {
  if (size > memory.lowLimit - memory.lowNext) return nullptr;
  uint8_t* block = conventional + memory.lowNext;
  memory.lowNext += size;
  return block;
}

}  // namespace

void MachineFault(const char* what) {
  ReportDiagnostic(Severity::Error, "platform", "tessaloc: the machine stopped: %s", what);
  if (!machineClock.running) std::abort();
  EndProgram(FaultStatus);
  throw ProgramExit{FaultStatus};
}

IrqHandler ProtectedModeVector(uint8_t irq) { return irq < 16 ? irqs.vectors[irq] : nullptr; }

IrqHandler RealModeCallbackFor(uint8_t irq) {
  if (irq >= 16) return nullptr;
  const Callback& callback = irqs.callbacks[irq];
  if (callback.handler == nullptr || IvtEntry(IrqVectorNumber(irq)) != callback.entry) return nullptr;
  return callback.handler;
}

// More than values: the pools are as the configuration sizes them, and the
// extended block is the host's memory, given back and taken again.
void ResetExtender() {
  std::free(memory.extended);
  memory = MemoryState{};
  uint64_t limit = LowPoolStart + static_cast<uint64_t>(config.conventionalKb) * 1024;
  memory.lowLimit = static_cast<uint32_t>(std::min<uint64_t>(limit, LowPoolLimit));
  memory.extendedSize = std::min(config.extendedKb, MaxPoolKb) * 1024u;
  memory.extended = memory.extendedSize ? static_cast<uint8_t*>(std::calloc(memory.extendedSize, 1)) : nullptr;
  if (memory.extended == nullptr && memory.extendedSize != 0) {
    ReportDiagnostic(Severity::Warning, "platform",
                     "tessaloc: no host memory for %u KiB of extended memory; the machine has none",
                     memory.extendedSize / 1024);
    memory.extendedSize = 0;
  }
}

namespace {

// The card's variable is any whose name begins with SoundCardVariable
// ("ULTRASND16" too): the driver's detection reads them so.
void MakeDosEnvironment() {
  dosEnvironment.clear();
  bool cardSet = false;
  for (const std::string& entry : config.environment) {
    const bool names = entry.rfind(SoundCardVariable, 0) == 0;
    if (names && config.soundCard == SoundCard::Absent) continue;
    cardSet = cardSet || names;
    dosEnvironment.push_back(entry);
  }
  if (config.soundCard == SoundCard::Installed && !cardSet)
    dosEnvironment.push_back(std::string(SoundCardVariable) + "=" + SoundCardSettings);
}

}  // namespace

void Reset(const Config& newConfig) {
  config = newConfig;
  MakeDosEnvironment();
  // Every device's reset, as each registered it with its state
  // (platform/load_values.h), in the order of ResetOrder.
  RunResetsAtLoad(FirstMachineReset, LastMachineReset);
}

const Config& CurrentConfig() { return config; }

const std::vector<std::string>& DosEnvironment() { return dosEnvironment; }

void ResumeRealTime() {
  if (machineClock.running) StartHostClock();
}

int Run(void (*program)()) {
  std::memcpy(irqs.ivtAtStart, conventional, sizeof irqs.ivtAtStart);
  irqs.maskAtStart = pic.mask;
  irqs.slaveMaskAtStart = pic.slaveMask;
  cpu.interruptsEnabled = false;
  StartHostClock();
  machineClock.running = true;
  int status = 0;
  try {
    program();
    EndProgram(0);  // a program that returns ends as DOS ends it: status 0
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  machineClock.running = false;
  cpu.handlerDepth = 0;
  cpu.inRealModeCall = false;
  return status;
}

const uint8_t* ConventionalMemory() { return conventional; }

}  // namespace machine

using namespace machine;

uint16_t RealModeCall(uint8_t interrupt) {
  EnterPlatformCall();
  if (Tracing()) {
    TraceEvent event{TraceKind::RealModeInt, Now(), interrupt, 0};
    event.ax = static_cast<uint16_t>(realModeRegisters.eax);
    event.bx = static_cast<uint16_t>(realModeRegisters.ebx);
    event.cx = static_cast<uint16_t>(realModeRegisters.ecx);
    event.dx = static_cast<uint16_t>(realModeRegisters.edx);
    Trace(event);
  }
  bool interruptsWere = cpu.interruptsEnabled;
  cpu.interruptsEnabled = false;
  cpu.inRealModeCall = true;
  realModeRegisters.flags = static_cast<uint16_t>(realModeRegisters.flags & ~CarryFlag);
  switch (interrupt) {
    case 0x10: VideoBiosCall(); break;
    case 0x21: DosCall(); break;
    default: realModeRegisters.flags |= CarryFlag; break;
  }
  uint16_t flags = realModeRegisters.flags;
  // Real time passed while DOS or the BIOS worked: what fell due goes to the
  // real-mode handlers.
  CatchUpWithHost();
  cpu.inRealModeCall = false;
  cpu.interruptsEnabled = interruptsWere;
  LeavePlatformCall();
  return flags;
}

uint8_t* AllocLowMemory(uint32_t size) {
  EnterPlatformCall();
  return TakeLow(size);
}

uint8_t* AllocMemory(uint32_t size) {
  EnterPlatformCall();
  if (uint8_t* block = TakeLow(size)) return block;
  if (size > memory.extendedSize - memory.extendedUsed) return nullptr;
  uint8_t* block = memory.extended + memory.extendedUsed;
  memory.extendedUsed += size;
  return block;
}

uint32_t DataSegmentBase() {
  EnterPlatformCall();
  return 0;
}

uint32_t ProgramToLinear(const void* address) {
  EnterPlatformCall();
  auto* p = static_cast<const uint8_t*>(address);
  if (p >= conventional && p < conventional + ConventionalSize) return static_cast<uint32_t>(p - conventional);
  if (memory.extended != nullptr && p >= memory.extended && p < memory.extended + memory.extendedSize)
    return ExtendedLinearBase + static_cast<uint32_t>(p - memory.extended);
  MachineFault("ProgramToLinear: the address lies in no memory of the machine");
}

uint8_t* LinearToProgram(uint32_t linear) {
  EnterPlatformCall();
  if (linear < ConventionalSize) return conventional + linear;
  if (linear - ExtendedLinearBase < memory.extendedSize) return memory.extended + (linear - ExtendedLinearBase);
  return nullptr;
}

uint8_t* AllocProgramData(uint32_t size) {
  EnterPlatformCall();
  if (size > ProgramDataSize - memory.programDataUsed) {
    MachineFault("AllocProgramData: the program's static data does not fit its 16 KiB");
  }
  uint8_t* block = conventional + ProgramDataStart + memory.programDataUsed;
  memory.programDataUsed += size;
  return block;
}

IrqHandler GetIrqVector(uint8_t irq) {
  EnterPlatformCall();
  return ProtectedModeVector(irq);
}

void SetIrqVector(uint8_t irq, IrqHandler handler) {
  EnterPlatformCall();
  if (irq >= 16) MachineFault("SetIrqVector: no such IRQ");
  irqs.vectors[irq] = handler;
  if (Tracing()) Trace({TraceKind::VectorSet, Now(), irq, 0});
  LeavePlatformCall();
}

uint32_t SetIrqCallback(uint8_t irq, IrqHandler handler, uint8_t* block) {
  EnterPlatformCall();
  if (irq >= 16) MachineFault("SetIrqCallback: no such IRQ");
  uint32_t linear = ProgramToLinear(block);
  if (linear + 21 > ConventionalSize) MachineFault("SetIrqCallback: the callback block is not below 1 MiB");
  // The real-mode entry: a far jump into the extender's switch to protected
  // mode, the IRQ number for it, and the rest of the block zero.
  std::memset(block, 0, 21);
  block[0] = 0xEA;
  block[1] = static_cast<uint8_t>(0x2000 + irq * 4);
  block[2] = static_cast<uint8_t>((0x2000 + irq * 4) >> 8);
  block[3] = 0x00;
  block[4] = 0xF0;
  block[5] = irq;
  uint8_t vector = IrqVectorNumber(irq);
  uint32_t previous = IvtEntry(vector);
  uint32_t entry = (static_cast<uint32_t>(RealModeSegment(linear)) << 16) | RealModeOffset(linear);
  irqs.callbacks[irq] = Callback{handler, entry};
  SetIvtEntry(vector, entry);
  if (Tracing()) Trace({TraceKind::CallbackSet, Now(), irq, entry});
  LeavePlatformCall();
  return previous;
}

void FreeIrqCallback(uint8_t irq, uint32_t previous) {
  EnterPlatformCall();
  if (irq >= 16) MachineFault("FreeIrqCallback: no such IRQ");
  SetIvtEntry(IrqVectorNumber(irq), previous);
  irqs.callbacks[irq] = Callback{};
  if (Tracing()) Trace({TraceKind::CallbackFreed, Now(), irq, previous});
  LeavePlatformCall();
}

void ExitToDos(int status) {
  if (!machineClock.running) {
    ReportDiagnostic(Severity::Error, "platform", "tessaloc: ExitToDos(%d) outside machine::Run", status);
    std::abort();
  }
  EndProgram(status);
  throw ProgramExit{status};
}

void machine::Stop(int status) {
  if (!machineClock.running) {
    ReportDiagnostic(Severity::Error, "platform", "tessaloc: machine::Stop(%d) outside machine::Run", status);
    std::abort();
  }
  EndProgram(status);
  throw ProgramExit{status};
}

const char* DosEnvironmentString(uint32_t index) {
  EnterPlatformCall();
  if (index >= dosEnvironment.size()) return nullptr;
  return dosEnvironment[index].c_str();
}
