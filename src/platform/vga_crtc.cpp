// SPDX-License-Identifier: GPL-3.0-or-later
// VGA CRT controller, display timing and input status register 1.
//
// 3D4h index, 3D5h data: registers 00h-18h kept; 0Ch/0Dh start address
//       high/low, latched at the start of every vertical retrace
// 3DAh  input status 1: bit 3 during the 2-line vertical retrace pulse,
//       bit 0 while the display is blanked (outside the 640 dots x visible
//       lines); reading it resets the attribute controller's flip-flop
// Timing: 25.175 MHz dot clock, 800 dots a line; 449 lines (70.086 Hz) in
// modes 03h, 0Dh and 13h, 525 lines (59.94 Hz) in mode 12h. A period runs
// from one retrace start to the next; after a mode set the new timing starts
// with the next period, so the cadence runs on without a jump.
// At each retrace start the host gets the picture of the period just ended,
// scanned out from the start address latched at the retrace before.
#include <vector>

#include "platform/machine_internal.h"

namespace machine {

CrtcState crtc;
const ResetAtLoad crtcAtLoad(ResetOrderCrtc, crtc);

namespace {

struct DisplayTiming {
  uint32_t totalLines;
  uint32_t visibleLines;
  uint32_t retraceLine;
};

constexpr uint32_t DotsPerLine = 800;
constexpr uint32_t VisibleDots = 640;
constexpr uint32_t RetraceLines = 2;
constexpr Time LineTicks = DotsPerLine * TicksPerDot;
constexpr DisplayTiming Timing400 = {449, 400, 412};
constexpr DisplayTiming Timing480 = {525, 480, 490};

struct RetraceState {
  DisplayTiming timing = Timing400;    // of the period running now
  DisplayTiming pending = Timing400;   // of the next period
  bool inRetrace = false;
  // Power-on: line 0 of the first picture at time 0.
  Time nextStart = Timing400.retraceLine * LineTicks;
  Time end = 0;
};
RetraceState retrace;
const ResetAtLoad retraceAtLoad(ResetOrderCrtc, retrace);

std::vector<uint8_t> frameRgb;
std::vector<uint8_t> frameIndices;
uint8_t framePalette[768];

// The last picture taken, handed over again while nothing it depends on has
// changed. Its indices and RGB are made when a host first asks for them.
struct LastFrame {
  bool valid = false;
  uint8_t mode = 0;
  uint16_t start = 0;
  bool indicesCurrent = false;
  bool rgbCurrent = false;
};
LastFrame last;
const ResetAtLoad lastAtLoad(ResetOrderCrtc, last);

bool GraphicsMode(uint8_t mode) { return mode == 0x13 || mode == 0x0D || mode == 0x12; }

void HandOverFrame() {
  Host* host = FrameHost();
  if (host == nullptr) {
    last.valid = false;
    ++crtc.framesHandedOver;
    return;
  }
  const bool wanted = host->WantsPicture(crtc.framesHandedOver);
  const bool sameIndices = last.valid && last.mode == biosVideoMode && last.start == crtc.latchedStart &&
                           !IndicesChanged(biosVideoMode, crtc.latchedStart);
  const bool same = sameIndices && !coloursChanged;
  VgaFrame frame;
  FrameGeometry(biosVideoMode, frame);
  frame.unchanged = same;
  frame.sameIndices = sameIndices;
  frame.number = crtc.framesHandedOver;
  frame.time = Now();
  if (wanted) {
    if (!same) {
      if (!sameIndices) last.indicesCurrent = false;
      last.rgbCurrent = false;
      ExpandPalette(biosVideoMode, framePalette);
      last.mode = biosVideoMode;
      last.start = crtc.latchedStart;
      last.valid = true;
      PictureTaken();
    }
    VgaFrame scan;
    const bool graphics = GraphicsMode(biosVideoMode);
    if (graphics && !last.indicesCurrent) last.indicesCurrent = ScanIndices(biosVideoMode, last.start, scan, frameIndices);
    const bool rgbWanted = !graphics || host->WantsRgb(frame);
    if (rgbWanted && !last.rgbCurrent) {
      if (graphics) {
        ColourIndices(frameIndices.data(), frameIndices.size(), framePalette, biosVideoMode != 0x13, frameRgb);
      } else {
        ScanOut(biosVideoMode, last.start, scan, frameRgb);
      }
      last.rgbCurrent = true;
    }
    frame.rgb = rgbWanted ? frameRgb.data() : nullptr;
    frame.indices = graphics ? frameIndices.data() : nullptr;
    frame.palette = graphics ? framePalette : nullptr;
  }
  host->Frame(frame);
  ++crtc.framesHandedOver;
}

}  // namespace

bool RetraceNextEvent(Time& at) {
  at = retrace.inRetrace ? retrace.end : retrace.nextStart;
  return true;
}

void RetraceHandleEvent() {
  if (retrace.inRetrace) {
    retrace.inRetrace = false;
    return;
  }
  HandOverFrame();
  crtc.latchedStart = CrtcStart();
  retrace.inRetrace = true;
  retrace.end = Now() + RetraceLines * LineTicks;
  retrace.timing = retrace.pending;
  retrace.nextStart = Now() + static_cast<Time>(retrace.timing.totalLines) * LineTicks;
}

uint8_t InputStatus() {
  if (retrace.inRetrace) return 0x09;
  const DisplayTiming& t = retrace.timing;
  Time period = static_cast<Time>(t.totalLines) * LineTicks;
  Time untilRetrace = retrace.nextStart - Now();
  Time position = (static_cast<Time>(t.retraceLine) * LineTicks + period - untilRetrace % period) % period;
  uint64_t line = position / LineTicks;
  uint64_t dot = position % LineTicks / TicksPerDot;
  return (line >= t.visibleLines || dot >= VisibleDots) ? 0x01 : 0x00;
}

void CrtcWrite(uint16_t port, uint8_t value) {
  if (port == 0x3D4) {
    crtc.index = value;
  } else if (crtc.index < crtc.regs.size()) {
    crtc.regs[crtc.index] = value;
  }
}

uint8_t CrtcRead(uint16_t port) {
  if (port == 0x3D4) return crtc.index;
  return crtc.index < crtc.regs.size() ? crtc.regs[crtc.index] : 0xFF;
}

void SetDisplayTiming(uint8_t mode) { retrace.pending = mode == 0x12 ? Timing480 : Timing400; }

uint16_t CrtStartAddress() { return CrtcStart(); }

uint64_t FramesHandedOver() { return crtc.framesHandedOver; }

}  // namespace machine
