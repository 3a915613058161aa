// Temporary bodies so that the project links while the devices are built.
#include <cstdlib>

#include "platform/machine.h"
#include "platform/platform.h"

RealModeRegisters realModeRegisters;

void OutPortByte(uint16_t, uint8_t) {}
uint8_t InPortByte(uint16_t) { return 0; }
void EnableInterrupts() {}
void DisableInterrupts() {}
uint16_t RealModeCall(uint8_t) { return CarryFlag; }
uint8_t* AllocLowMemory(uint32_t) { return nullptr; }
uint8_t* AllocMemory(uint32_t) { return nullptr; }
uint32_t DataSegmentBase() { return 0; }
uint32_t ProgramToLinear(const void*) { return 0; }
uint8_t* LinearToProgram(uint32_t) { return nullptr; }
uint8_t* AllocProgramData(uint32_t) { return nullptr; }
IrqHandler GetIrqVector(uint8_t) { return nullptr; }
void SetIrqVector(uint8_t, IrqHandler) {}
uint32_t SetIrqCallback(uint8_t, IrqHandler, uint8_t*) { return 0; }
void FreeIrqCallback(uint8_t, uint32_t) {}
void ExitToDos(int status) { std::exit(status); }
const char* DosEnvironmentString(uint32_t) { return nullptr; }
VideoPtr VideoWindowAt(uint32_t linear) { return VideoPtr{linear - 0xA0000u}; }
void VideoStoreByte(VideoPtr, uint8_t) {}
void VideoStoreDword(VideoPtr, uint32_t) {}
void VideoFill(VideoPtr, uint8_t, uint32_t) {}
void VideoCopy(VideoPtr, const uint8_t*, uint32_t) {}

namespace machine {
uint64_t Microseconds(Time t) { return t / (TicksPerSecond / 1000000); }
uint64_t PitUnits(Time t) { return t / TicksPerPitUnit; }
Time FromMilliseconds(uint64_t ms) { return ms * (TicksPerSecond / 1000); }
Config ConfigFromEnvironment(ClockMode clock) { Config c; c.clock = clock; return c; }
static Config config;
static Host* host = nullptr;
void Reset(const Config& c) { config = c; }
const Config& CurrentConfig() { return config; }
void SetHost(Host* h) { host = h; }
Host* CurrentHost() { return host; }
int Run(void (*)()) { return 0; }
Time Now() { return 0; }
void QueueScanCode(uint8_t) {}
void ScheduleScanCode(Time, uint8_t) {}
void SetTrace(std::function<void(const TraceEvent&)>) {}
static uint8_t zeros[1 << 20];
const uint8_t* ConventionalMemory() { return zeros; }
const uint8_t* VideoPlane(int) { return zeros; }
const uint8_t* Dac() { return zeros; }
uint8_t AttributeRegister(int) { return 0; }
uint8_t VideoMode() { return 3; }
uint8_t MapMask() { return 0x0F; }
uint16_t CrtStartAddress() { return 0; }
uint16_t PitDivisor() { return 0; }
uint8_t PicMask() { return 0; }
bool InterruptsEnabled() { return false; }
uint32_t BiosTickCount() { return 0; }
int BiosKeyBufferCount() { return 0; }
uint64_t FramesHandedOver() { return 0; }
void RenderFrame(VgaFrame& frame, std::vector<uint8_t>& rgb) { frame = VgaFrame{}; rgb.clear(); }
void Host::Teletype(char) {}
}  // namespace machine
