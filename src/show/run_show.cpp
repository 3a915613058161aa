// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>

#include "codecs/anim.h"
#include "codecs/fli.h"
#include "codecs/picture.h"
#include "music/music.h"
#include "pack/data_pack.h"
#include "platform/load_values.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "screen/palette.h"
#include "screen/video.h"
#include "show/show.h"
#include "show/show_clock.h"
#include "show/show_state.h"

namespace {

constexpr uint8_t VideoBiosInterrupt = 0x10;
constexpr uint16_t TeletypeFunction = 0x0E00;
constexpr uint8_t TextMode = 0x03;
constexpr uint8_t LoadingMode = 0x0D;
constexpr uint32_t VideoWindowLinear = 0xA0000;
constexpr uint8_t EscMakeCode = 0x01;
// A still picture's entry reads the next blob once its 16-step fade is over,
// with two steps to spare: the read holds the main loop up, which inside the
// fade would stall it.
constexpr uint32_t PreloadAfterSteps = 18;
constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;

constexpr char ClosingLine[] = "Tessaloc\r\n$";
constexpr char MemoryMessage[] = "Not Enough Free Memory !\r\n$";
constexpr char MusicFileName[] = "MURANE.MOD";

struct ExitText {
  // The pack's fault as a line for the text screen.
  char packMessage[220] = {};
  // The platform's reason the pack did not open, taken right after the open.
  char openFailure[200] = {};
};
ExitText exitText;
const ResetAtLoad exitTextAtLoad(ResetOrderRunShow, exitText);

// Bypasses SetVideoMode and leaves currentVideoMode alone, so a caller that goes on with the show
// has to record the mode itself.
void SetBiosMode(uint8_t mode) {
  SetAx(mode);
  RealModeCall(VideoBiosInterrupt);
}

const char* PackFaultMessage() {
  char* const message = exitText.packMessage;
  switch (packFault) {
    case PackFaultNotOpened:
      // The host's reason when DOS's code would hide it (a folder, a FIFO).
      if (exitText.openFailure[0] != '\0') {
        std::snprintf(message, sizeof exitText.packMessage, "%s\r\n$", exitText.openFailure);
        break;
      }
      std::snprintf(message, sizeof exitText.packMessage, "Cannot open %s: %s (%u)\r\n$", DataPackName,
                    DosErrorText(packDosError), unsigned{packDosError});
      break;
    case PackFaultNoRecord:
      std::snprintf(message, sizeof exitText.packMessage, "%s record %u: missing, the file ends before it\r\n$",
                    DataPackName, unsigned{packFaultRecord});
      break;
    case PackFaultShortLength:
      std::snprintf(message, sizeof exitText.packMessage, "%s record %u: file ends inside its length\r\n$",
                    DataPackName, unsigned{packFaultRecord});
      break;
    case PackFaultShortBlob:
      std::snprintf(message, sizeof exitText.packMessage,
                    "%s record %u: file ends inside its blob (%u of %u byte%s)\r\n$", DataPackName,
                    unsigned{packFaultRecord}, unsigned{blobLength}, unsigned{packFaultLength},
                    packFaultLength == 1 ? "" : "s");
      break;
    case PackFaultOversized:
      std::snprintf(message, sizeof exitText.packMessage,
                    "%s record %u: blob of %u bytes is longer than %u\r\n$", DataPackName,
                    unsigned{packFaultRecord}, unsigned{packFaultLength}, unsigned{BlobBufferSize});
      break;
    case PackFaultReadError:
      std::snprintf(message, sizeof exitText.packMessage, "%s record %u: read failed: %s (%u)\r\n$",
                    DataPackName, unsigned{packFaultRecord}, DosErrorText(packDosError),
                    unsigned{packDosError});
      break;
    case PackFaultNone:
      std::snprintf(message, sizeof exitText.packMessage, "%s: no fault\r\n$", DataPackName);
      break;
  }
  return message;
}

void ShutDownMusicDriver() {
  if (musicDriver.shutdown) musicDriver.shutdown();
}

// Nothing is read from a pack that did not open: take down what was
// installed and leave with the reason.
[[noreturn]] void PackOpenFailurePath() {
  ShutDownMusicDriver();
  RemoveKeyboard();
  SetBiosMode(TextMode);
  PrintText(PackFaultMessage());
  ExitToDos(ExitFailure);
}

void StartUp() {
  EnableInterrupts();
  ScreenWindow = VideoWindowAt(VideoWindowLinear);
  // A plain BIOS mode set: the screen stays black while the show loads.
  currentVideoMode = LoadingMode;
  SetBiosMode(LoadingMode);
  SelectSoundDriver(DetectSoundDevice());
  if (musicDriver.init) musicDriver.init();
  if (!AllocateBuffers()) MemoryFailurePath();
  InstallKeyboard();
  OpenDataPack();
  if (packFault == PackFaultNotOpened) {
    const char* why = LastOpenFailure();
    std::snprintf(exitText.openFailure, sizeof exitText.openFailure, "%s", why != nullptr ? why : "");
    PackOpenFailurePath();
  }
  LoadModule(MusicFileName);
  showState.elapsedTime = 0;
  showState.needNextEntry = 1;
  showState.scriptPos = 0;
  showState.blobReady = 0;
  showState.entryFrames = 0;
  showState.scheduledEnd = 0;
  ReadNextBlob();
  showState.blobReady = 1;
  StartMusic();
  // Last, so that the show clock counts from a fully loaded show.
  InstallShowTimer();
}

bool PreloadWanted() {
  // The read-ahead starts at step 19 at the earliest, after the 16-step fade, so a slow read
  // cannot make the fade stutter.
  if (showState.showMode != ModePicture || showState.entryFrames <= PreloadAfterSteps || showState.blobReady)
    return false;
  // Looks at the coming entry without moving scriptPos; the end of the script and the no-preload
  // mark both rule out a read.
  uint32_t next = ScriptTimingAt(showState.scriptPos);
  return next != ScriptEnd && next != NoPreloadMark;
}

void MainLoop() {
  for (;;) {
    if (showState.needNextEntry && StartNextEntry()) return;
    DisplayFrameStep();
    // Has to follow DisplayFrameStep, which has just pointed DrawPage at the page that is not
    // shown.
    if (showState.showMode == ModeAnim && showState.frameDue) AnimFrameStep();
    if (showState.showMode == ModeFli && showState.frameDue) {
      showState.frameDue = 0;
      DecodeFliFrame();
    }
    // Tested after the frame is displayed, so even an entry whose end has already passed is shown
    // once. The script's last entry also stays up until its own end before the loop leaves.
    if (showState.elapsedTime >= showState.entryEnd) {
      if (ScriptTimingAt(showState.scriptPos) == ScriptEnd) return;
      showState.needNextEntry = 1;
    }
    if (PreloadWanted()) {
      ReadNextBlob();
      showState.blobReady = 1;
    }
    if (InPortByte(KeyboardDataPort) == EscMakeCode) return;
  }
}

[[noreturn]] void ShutDown() {
  StopMusic();
  ShutDownMusicDriver();
  CloseDataPack();
  RemoveShowTimer();
  RemoveKeyboard();
  SetBiosMode(TextMode);
  if (showState.stoppedOnPackFault) {
    PrintText(PackFaultMessage());
    ExitToDos(ExitFailure);
  }
  PrintText(ClosingLine);
  ExitToDos(ExitOk);
}

}  // namespace

void AnimFrameStep() {
  showState.frameDue = 0;
  if (animState.rejected) return;
  // With StopBit set and 10 frames, frameIndex stops at 9 and the last frame stays on screen.
  bool holdsLast = (showState.entryControl & StopBit) && animState.frameIndex + 1 == animState.frameCount;
  if (holdsLast) return;
  // The new parity makes the next DisplayFrameStep show the page drawn here and hand the other one
  // to DrawPage.
  ++animState.frameIndex;
  BlitAnimFrame();
  PrepareNextAnimFrame();
}

void PrintText(const char* text) {
  // The text must contain a '$', which ends it and is not printed; a zero byte does not stop the
  // loop.
  for (const char* p = text; *p != '$'; ++p) {
    SetAx(static_cast<uint16_t>(TeletypeFunction | static_cast<uint8_t>(*p)));
    SetBx(0);
    RealModeCall(VideoBiosInterrupt);
  }
}

void MemoryFailurePath() {
  // The driver was initialised before the buffers were asked for.
  ShutDownMusicDriver();
  SetBiosMode(TextMode);
  PrintText(MemoryMessage);
  ExitToDos(ExitFailure);
}

void RunShow() {
  StartUp();
  MainLoop();
  ShutDown();
}

void ResetProgramState() { RunResetsAtLoad(FirstProgramReset, LastProgramReset); }
