// SPDX-License-Identifier: GPL-3.0-or-later
// The boundary between the emulated PC and the real machine it runs on.
// The window and the headless capture each implement it; the show and the
// emulated PC never see SDL or files of the host beyond this.
#pragma once

#include <cstdint>

namespace machine {

// Machine time: one clock for every device (see machine.h for its unit).
using Time = uint64_t;

// How much a diagnostic matters to the user.
enum class Severity {
  Note,     // worth knowing (a setting taken as it is, the music silent)
  Warning,  // something was left out or replaced, the show goes on
  Error,    // the machine or a part of the show stopped
};

// A line for the user outside the DOS program's own screen: from the
// emulated PC (source "platform"), the music or the codecs.
struct Diagnostic {
  const char* source;  // "platform", "music", "codecs"
  Severity severity;
  const char* text;    // the whole line as the user reads it, no newline
};

// One picture handed over by the VGA at the start of a vertical retrace:
// the period just ended, through the attribute registers and the DAC as they
// are at that moment, as RGB24 with 8-bit value = (v << 2) | (v >> 4).
struct VgaFrame {
  uint64_t number = 0;        // from 0
  uint64_t time = 0;          // machine time of the retrace (machine::Time)
  uint8_t mode = 0;           // BIOS video mode
  uint16_t width = 0;
  uint16_t height = 0;
  // How many values an index of the picture takes: 16 in 0Dh and 12h, 256
  // in 13h, 0 in text mode (which has no indices).
  uint16_t colours = 0;
  const uint8_t* rgb = nullptr;  // width * height * 3 bytes, valid during the call
  // In the graphics modes (0Dh, 12h, 13h), when the picture is taken: the
  // index of every pixel (width * height bytes) and the colour of every
  // index (256 RGB24 entries, each component as rgb has it). In 13h the
  // indices are the DAC's; in 0Dh and 12h they are the planes' four bits,
  // below 16, and the palette holds the colours the attribute registers pick
  // from the DAC. Valid during the call; nullptr in text mode.
  const uint8_t* indices = nullptr;
  const uint8_t* palette = nullptr;
  // Nothing the picture depends on changed since the frame before: rgb holds
  // the same picture again.
  bool unchanged = false;
  // Only the colours changed (the DAC, or in 0Dh and 12h the attribute
  // registers), if anything: indices are those of the frame before.
  bool sameIndices = false;
};

// Something that makes sound: pulled by the host's audio output.
// Render runs on the host's audio thread in real time; it shares no data with
// the show.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Fills frames stereo frames of signed 16-bit samples (left, right).
  virtual void Render(int16_t* samples, uint32_t frames) = 0;
};

constexpr uint32_t AudioRate = 48000;

class Host {
 public:
  virtual ~Host() = default;
  // At the start of every vertical retrace.
  virtual void Frame(const VgaFrame& frame) { (void)frame; }
  // Asked just before frame number is handed over: false when no output
  // needs its picture, which then is not scanned out (rgb is nullptr; mode,
  // width and height are set, and unchanged compares with the last frame
  // handed over with a picture).
  virtual bool WantsPicture(uint64_t number) {
    (void)number;
    return true;
  }
  // Asked after WantsPicture said yes, with the frame about to be handed
  // over (all but its pictures filled in): false when indices and palette
  // are enough, and rgb is then not made (it still is in text mode, which
  // has no indices).
  virtual bool WantsRgb(const VgaFrame& frame) {
    (void)frame;
    return true;
  }
  // A character from the BIOS teletype (CR/LF already acted on: '\n' once).
  virtual void Teletype(char ch);
  // Opens sound output at AudioRate, stereo, 16-bit, pulling from source.
  // False when there is none (the music is then silent).
  virtual bool OpenAudio(AudioSource* source) { (void)source; return false; }
  virtual void CloseAudio() {}
  // ExitToDos: the program has ended with status.
  virtual void Finish(int status) { (void)status; }

  // A diagnostic. Called from any thread (the music's renderer reports
  // too), so an override must be safe for that. Default: text on stderr.
  virtual void Report(const Diagnostic& message);
  // Real-time clock: nothing falls due before machine time at, so the
  // machine thread waits until then (HostDeadline(at)), or less when Wake is
  // called. True when Wake ended the wait. Default: a condition variable.
  virtual bool SleepUntil(Time at);
  // From any thread: something for the machine arrived (a key); a
  // SleepUntil in progress, or the next one, returns at once.
  virtual void Wake();
  // Virtual clock: the machine has run a while without waiting. A host that
  // shares its thread with others (the page's event loop) may let them run.
  virtual void Yield() {}
};

}  // namespace machine
