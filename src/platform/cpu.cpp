// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU's side of the machine: the interrupt flag, port I/O and the taking
// of IRQs.
//
// Ports: 20h/21h, A0h/A1h  8259 pair (pic.cpp)
//        40h-43h           8254 timer (pit.cpp)
//        60h, 61h, 64h     keyboard controller (keyboard.cpp)
//        3C0h/3C1h         attribute controller, 3C7h-3C9h DAC (vga_dac.cpp)
//        3C4h/3C5h         sequencer, 3CEh/3CFh graphics controller (vga_sequencer.cpp)
//        3D4h/3D5h, 3DAh   CRT controller, input status 1 (vga_crtc.cpp)
// Other ports read FFh (nothing on the bus); writes to them are dropped.
//
// An IRQ is taken at a platform call when interrupts are enabled (or a
// real-mode call is running, whose code runs with interrupts on), the PIC
// offers it, and no handler is running: handlers are never nested.
#include "platform/machine_internal.h"

namespace machine {

CpuState cpu;
const ResetAtLoad cpuAtLoad(ResetOrderCpu, cpu);

namespace {

std::function<void(const TraceEvent&)> traceHook;

void PortWriteTo(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x20: case 0x21: case 0xA0: case 0xA1: PicWrite(port, value); break;
    case 0x40: case 0x41: case 0x42: case 0x43: PitWrite(port, value); break;
    case 0x60: case 0x61: case 0x64: KeyboardWrite(port, value); break;
    case 0x3C0: case 0x3C7: case 0x3C8: case 0x3C9: DacWrite(port, value); break;
    case 0x3C4: case 0x3C5: SequencerWrite(port, value); break;
    case 0x3CE: case 0x3CF: GraphicsWrite(port, value); break;
    case 0x3D4: case 0x3D5: CrtcWrite(port, value); break;
    default: break;
  }
}

uint8_t PortReadFrom(uint16_t port) {
  switch (port) {
    case 0x20: case 0x21: case 0xA0: case 0xA1: return PicRead(port);
    case 0x40: case 0x41: case 0x42: case 0x43: return PitRead(port);
    case 0x60: case 0x61: case 0x64: return KeyboardRead(port);
    case 0x3C1: case 0x3C7: case 0x3C8: case 0x3C9: return DacRead(port);
    case 0x3C4: case 0x3C5: return SequencerRead(port);
    case 0x3CE: case 0x3CF: return GraphicsRead(port);
    case 0x3D4: case 0x3D5: return CrtcRead(port);
    default: return 0xFF;
  }
}

void RunBiosIrq(uint8_t irq) {
  switch (irq) {
    case 0: BiosTimerIrq(); break;
    case 1: BiosKeyboardIrq(); break;
    default: PicWrite(irq < 8 ? 0x20 : 0xA0, 0x20); break;  // unexpected IRQ: just end it
  }
}

}  // namespace

bool Tracing() { return static_cast<bool>(traceHook); }

void Trace(const TraceEvent& event) {
  if (traceHook) traceHook(event);
}

void SetTrace(std::function<void(const TraceEvent&)> hook) { traceHook = std::move(hook); }

void TakePendingIrqs() {
  while (cpu.handlerDepth == 0 && (cpu.interruptsEnabled || cpu.inRealModeCall)) {
    int next = NextIrq();
    if (next < 0) return;
    uint8_t irq = static_cast<uint8_t>(next);
    AcknowledgeIrq(irq);
    IrqHandler handler = cpu.inRealModeCall ? nullptr : ProtectedModeVector(irq);
    uint32_t route = 0;
    if (handler == nullptr) {
      handler = RealModeCallbackFor(irq);
      route = handler ? 2 : 1;
    }
    if (Tracing()) Trace({TraceKind::IrqTaken, Now(), irq, route});
    bool saved = cpu.interruptsEnabled;
    cpu.interruptsEnabled = false;
    ++cpu.handlerDepth;
    if (route == 1) {
      RunBiosIrq(irq);
    } else {
      handler();
    }
    --cpu.handlerDepth;
    cpu.interruptsEnabled = saved;  // the handler's iret
  }
}

bool InterruptsEnabled() { return cpu.interruptsEnabled; }

}  // namespace machine

using namespace machine;

void OutPortByte(uint16_t port, uint8_t value) {
  EnterPlatformCall();
  if (Tracing()) Trace({TraceKind::PortWrite, Now(), port, value});
  PortWriteTo(port, value);
  LeavePlatformCall();
}

void OutPortBytes(uint16_t port, const uint8_t* data, uint32_t count) {
  if (port < 0x3C0 || port > 0x3DF) {
    for (uint32_t i = 0; i < count; ++i) OutPortByte(port, data[i]);
    return;
  }
  if (count == 0) return;
  EnterPlatformCall();
  if (Tracing()) {
    for (uint32_t i = 0; i < count; ++i) {
      Trace({TraceKind::PortWrite, Now(), port, data[i]});
      PortWriteTo(port, data[i]);
    }
  } else if (port == 0x3C9) {
    DacWriteData(data, count);
  } else {
    for (uint32_t i = 0; i < count; ++i) PortWriteTo(port, data[i]);
  }
  LeavePlatformCall();
}

uint8_t InPortByte(uint16_t port) {
  if (port == 0x3DA) {
    // Status reads are the program's way of waiting. A read whose retrace
    // bit would tell the program nothing new (the same as its last read)
    // moves the clock to the next event; one that would, returns at once.
    TakePendingIrqs();
    CatchUpWithHost();
    uint8_t status = InputStatus();
    if (cpu.lastStatusRead >= 0 && (status & 0x08) == (cpu.lastStatusRead & 0x08)) {
      StepToNextEvent();
      TakePendingIrqs();
      status = InputStatus();
    }
    cpu.lastStatusRead = status;
    ResetAttributeFlipFlop();
    return status;
  }
  EnterPlatformCall();
  uint8_t value = PortReadFrom(port);
  if (Tracing()) Trace({TraceKind::PortRead, Now(), port, value});
  LeavePlatformCall();
  return value;
}

void EnableInterrupts() {
  EnterPlatformCall();
  cpu.interruptsEnabled = true;
  LeavePlatformCall();
}

void DisableInterrupts() {
  EnterPlatformCall();
  cpu.interruptsEnabled = false;
}
