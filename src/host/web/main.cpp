// SPDX-License-Identifier: GPL-3.0-or-later
// The web front end: the show in a browser page, compiled to WebAssembly.
// The page (web/tessaloc.js) owns the canvas, the keys and Web Audio; this
// side runs the machine. The machine's waits sleep on the browser's event
// loop (Asyncify), so the page stays responsive in a single thread.
//
// Two ways to run, one export each:
//   web_play     the show in real time, frames to the page, music to its
//                audio worklet on the machine clock
//   web_capture  the headless capture on the virtual clock, writing the
//                same frame log as tessaloc-capture --log, and on request
//                the same WAV as its --wav
#include <emscripten.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/common/audio_sync.h"
#include "host/common/capture_keys.h"
#include "host/common/capture_log.h"
#include "host/common/capture_music.h"
#include "host/common/capture_session.h"
#include "host/common/key_input.h"
#include "host/common/machine_config.h"
#include "host/common/player_keys.h"
#include "host/common/show_runner.h"
#include "host/common/window_layout.h"
#include "platform/machine.h"
#include "show/show_status.h"

extern "C" {
// An Asyncify import (web/library.js): the machine's stack is kept while the
// browser runs; the page may end the sleep early (a key).
void tessaloc_host_sleep(double milliseconds);
}

namespace {

// The show's files live here in the page's memory file system.
constexpr char ShowDirectory[] = "/show";
constexpr char CaptureLogPath[] = "/capture.log";
constexpr char CaptureWavPath[] = "/capture.wav";

// Music queued ahead of the audio clock: enough to ride over a late wake-up
// of the page, little enough to keep the picture and the music together.
constexpr double AudioLeadSeconds = 0.12;
// A page that was held up (a hidden tab) does not get a burst of music.
constexpr uint32_t AudioMaxChunk = machine::AudioRate / 4;
// The queue is topped up once this much of it has played, not at every
// retrace: each push is a message to the worklet, and at 70 a second those
// were most of what a still picture cost the page.
constexpr uint32_t AudioMinChunk = machine::AudioRate / 25;

// The capture lets the page draw and take events this often.
constexpr double CaptureYieldMs = 50;

// A paused machine sleeps this long at a time until the page resumes it.
constexpr double PausedSleepMs = 60000;

// Milliseconds of the page's clock since Start, not counting paused spans:
// the music's clock, as the window's pausable stopwatch.
class PausableClock {
 public:
  void Start() {
    start_ = emscripten_get_now();
    paused_ = false;
  }
  void SetPaused(bool paused) {
    if (paused == paused_) return;
    const double now = emscripten_get_now();
    if (paused) pausedAt_ = now;
    else start_ += now - pausedAt_;
    paused_ = paused;
  }
  double Seconds() const { return ((paused_ ? pausedAt_ : emscripten_get_now()) - start_) / 1000.0; }

 private:
  double start_ = 0, pausedAt_ = 0;
  bool paused_ = false;
};

// What the page shows of the show's progress, taken at each retrace.
struct Progress {
  uint32_t entry = NoShowEntry;
  uint8_t mode = ModePicture;  // the entry's (ShowMode)
  double shownMs = 0;     // show time
  double scriptMs = 0;    // the script's length
  uint32_t entries = 0;   // and its entries
};

class WebHost : public machine::Host {
 public:
  // The graphics modes come as indices and their colours, which the page
  // colours itself when it draws: a frame whose colours alone changed is
  // 768 bytes here, and a frame the page never shows costs no colouring.
  bool WantsRgb(const machine::VgaFrame& frame) override { return frame.colours == 0; }

  void Frame(const machine::VgaFrame& frame) override {
    // Paused: the machine is held at this retrace, and its clock goes on
    // from here once the page resumes it.
    if (paused_) {
      while (paused_) tessaloc_host_sleep(PausedSleepMs);
      woken_ = false;
      machine::ResumeRealTime();
    }
    NoteProgress();
    if (!frame.unchanged && TakePicture(frame)) {
      ++serial_;
      // The page draws at its next animation frame, and only then: a still
      // picture costs no drawing at all.
      EM_ASM({ Module.webFrame(); });
    }
    PumpAudio();
  }

  void Teletype(char ch) override {
    std::fputc(ch, stdout);
    if (ch == '\n') std::fflush(stdout);
  }

  // The browser runs its events only while the machine waits: the machine
  // sleeps on the page's event loop, which a key ends early (web_key, and
  // the page wakes the sleep).
  bool SleepUntil(machine::Time at) override {
    const auto wait = machine::HostDeadline(at) - std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(wait).count();
    if (ms > 0 && !woken_) tessaloc_host_sleep(ms);
    const bool woken = woken_;
    woken_ = false;
    return woken;
  }

  void Wake() override { woken_ = true; }

  bool OpenAudio(machine::AudioSource* source) override {
    if (EM_ASM_INT({ return Module.webAudioOpen ? Module.webAudioOpen() : 0; }) == 0) return false;
    source_ = source;
    sync_.Reset();
    pushed_ = 0;
    sinceOpened_.Start();
    return true;
  }

  void CloseAudio() override {
    if (source_ == nullptr) return;
    source_ = nullptr;
    EM_ASM({ if (Module.webAudioClose) Module.webAudioClose(); });
  }

  // The page's play/pause: the music's clock stops with the machine.
  void SetPaused(bool paused) {
    paused_ = paused;
    sinceOpened_.SetPaused(paused);
  }
  bool Paused() const { return paused_; }
  // A new show: playing, from before its first entry.
  void Begin() {
    SetPaused(false);
    progress_ = Progress{};
  }
  const Progress& ShowProgress() const { return progress_; }

  // The newest picture: indices and palette in the graphics modes, RGB in
  // text mode.
  bool Indexed() const { return indexed_; }
  const uint8_t* Indices() const { return indices_.data(); }
  const uint8_t* Palette() const { return palette_; }
  const uint8_t* Rgb() const { return rgb_.data(); }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t Mode() const { return mode_; }
  uint32_t Serial() const { return serial_; }
  uint32_t IndicesSerial() const { return indicesSerial_; }
  uint32_t PaletteSerial() const { return paletteSerial_; }

 private:
  // Keeps what changed of a picture that changed: the indices unless they
  // are those of the frame before, the palette when it differs. False when
  // nothing did (colour registers written with the colours they had), or
  // the frame came without a picture.
  bool TakePicture(const machine::VgaFrame& frame) {
    const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    const bool sameSize = frame.width == width_ && frame.height == height_;
    if (frame.indices != nullptr && frame.palette != nullptr) {
      bool changed = false;
      if (!indexed_ || !sameSize || !frame.sameIndices) {
        indices_.assign(frame.indices, frame.indices + pixels);
        ++indicesSerial_;
        changed = true;
      }
      if (!indexed_ || std::memcmp(palette_, frame.palette, sizeof palette_) != 0) {
        std::memcpy(palette_, frame.palette, sizeof palette_);
        ++paletteSerial_;
        changed = true;
      }
      indexed_ = true;
      if (!changed) return false;
    } else if (frame.rgb != nullptr) {
      rgb_.assign(frame.rgb, frame.rgb + pixels * 3);
      indexed_ = false;
      ++indicesSerial_;
    } else {
      return false;
    }
    width_ = frame.width;
    height_ = frame.height;
    mode_ = frame.mode;
    return true;
  }

  // Tops the worklet's queue up to the audio clock plus the lead; the music
  // is read at the machine clock's pace (AudioClockSync), as in the window.
  void PumpAudio() {
    if (source_ == nullptr) return;
    const double played = EM_ASM_DOUBLE({ return Module.webAudioPlayed(); });
    const double target = (played + AudioLeadSeconds) * machine::AudioRate;
    if (target < static_cast<double>(pushed_ + AudioMinChunk)) return;
    uint64_t frames = static_cast<uint64_t>(target) - pushed_;
    if (frames > AudioMaxChunk) frames = AudioMaxChunk;
    audio_.resize(frames * 2);
    sync_.Render(*source_, audio_.data(), static_cast<uint32_t>(frames), sinceOpened_.Seconds());
    EM_ASM({ Module.webAudioPush($0, $1); }, audio_.data(), static_cast<uint32_t>(frames));
    pushed_ = static_cast<uint64_t>(target);
  }

  void NoteProgress() {
    const ShowStatus status = CurrentShowStatus();
    progress_.entry = status.entry;
    progress_.mode = status.control & ShowModeMask;
    progress_.shownMs = static_cast<double>(status.elapsed) * 1000.0 / PitUnitsPerSecond;
    uint64_t entries = 0;
    progress_.scriptMs = static_cast<double>(ScriptMilliseconds(&entries));
    progress_.entries = static_cast<uint32_t>(entries);
  }

  std::vector<uint8_t> indices_;
  uint8_t palette_[256 * 3] = {};
  std::vector<uint8_t> rgb_;
  bool indexed_ = false;
  uint32_t width_ = 0, height_ = 0, mode_ = 0;
  // Moved on by every new picture, by new indices (or RGB), by new colours.
  uint32_t serial_ = 0, indicesSerial_ = 0, paletteSerial_ = 0;
  machine::AudioSource* source_ = nullptr;
  host::AudioClockSync sync_;
  std::vector<int16_t> audio_;
  uint64_t pushed_ = 0;
  PausableClock sinceOpened_;
  Progress progress_;
  bool paused_ = false;
  bool woken_ = false;  // a key came: the next sleep returns at once
};

WebHost webHost;
bool machineRunning = false;

// The capture runs on the virtual clock without waiting: now and then it
// lets the page draw and take events.
class PageCapture : public host::CaptureSession {
 public:
  using CaptureSession::CaptureSession;

  void Yield() override {
    if (emscripten_get_now() - lastYield_ < CaptureYieldMs) return;
    tessaloc_host_sleep(0);
    lastYield_ = emscripten_get_now();
  }

 private:
  double lastYield_ = emscripten_get_now();
};

// The capture's --key values separated by commas; false for a bad one (said
// on stderr).
bool ReadCaptureKeys(const std::string& list, std::vector<host::CaptureKey>& keys) {
  const uint64_t limitMs = host::ShowLimitMs();
  for (size_t start = 0; start < list.size();) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    host::CaptureKey key;
    std::string error;
    if (!host::ParseKeyValue(list.substr(start, comma - start), limitMs, key, error)) {
      std::fprintf(stderr, "keys: %s\n", error.c_str());
      return false;
    }
    keys.push_back(key);
    start = comma + 1;
  }
  return true;
}

}  // namespace

extern "C" {

// The show in real time in ShowDirectory; resolves with its exit status.
EMSCRIPTEN_KEEPALIVE int web_play() {
  if (machineRunning) return -1;
  machineRunning = true;
  machine::Config config = host::ConfigFromEnvironment(machine::ClockMode::RealTime);
  config.directory = ShowDirectory;
  config.renderAhead = false;
  webHost.Begin();
  const int status = host::RunShowOn(webHost, config);
  webHost.SetPaused(false);
  std::fflush(stdout);
  std::fflush(stderr);
  machineRunning = false;
  return status;
}

// The capture of the show in ShowDirectory into CaptureLogPath, and with
// wav into CaptureWavPath too. keys: the capture's --key values separated
// by commas ("esc@5000,a@1000"). Returns the capture's exit status (the
// show's, 2 when an output could not be written), or -1 for bad keys (said
// on stderr).
EMSCRIPTEN_KEEPALIVE int web_capture(const char* keys, int wav) {
  if (machineRunning) return -1;
  host::CaptureSettings settings;
  if (!ReadCaptureKeys(keys != nullptr ? keys : "", settings.keys)) return -1;
  std::vector<std::unique_ptr<host::CaptureOutput>> outputs;
  outputs.push_back(std::make_unique<host::CaptureLog>(CaptureLogPath, false));
  if (wav != 0) outputs.push_back(std::make_unique<host::CaptureMusic>(CaptureWavPath, CaptureWavPath));
  machine::Config config = host::ConfigFromEnvironment(machine::ClockMode::Virtual);
  config.directory = ShowDirectory;
  config.renderAhead = false;
  machineRunning = true;
  PageCapture capture(std::move(settings), std::move(outputs));
  const int status = capture.Run(config).Status();
  std::fflush(stdout);
  std::fflush(stderr);
  machineRunning = false;
  return status;
}

// The page writes a key's KeyboardEvent.code here (zero-terminated) before
// web_key: a plain call with no string to convert, which the page may make
// while the machine sleeps (a ccall then would take the sleep for its own).
char keyName[32];

// The key of the code in web_key_name, down or up: 1 when it is a key of
// the PC keyboard (the page then keeps it from the browser).
EMSCRIPTEN_KEEPALIVE char* web_key_name() { return keyName; }
// The players' action of the code in web_key_name with these modifiers
// (host::PlayerAction as a number; 0: the key is the show's).
EMSCRIPTEN_KEEPALIVE int web_player_action(int ctrl, int alt, int shift) {
  keyName[sizeof keyName - 1] = '\0';
  host::KeyModifiers modifiers;
  modifiers.ctrl = ctrl != 0;
  modifiers.alt = alt != 0;
  modifiers.shift = shift != 0;
  return static_cast<int>(host::PlayerActionForBrowserCode(keyName, modifiers));
}
EMSCRIPTEN_KEEPALIVE int web_player_action_repeats(int action) {
  return host::PlayerActionRepeats(static_cast<host::PlayerAction>(action)) ? 1 : 0;
}
// The volume a step from volume takes (host::SteppedVolume).
EMSCRIPTEN_KEEPALIVE uint32_t web_stepped_volume(uint32_t volume, int action) {
  return host::SteppedVolume(volume, static_cast<host::PlayerAction>(action));
}

EMSCRIPTEN_KEEPALIVE int web_key(int down) {
  keyName[sizeof keyName - 1] = '\0';
  host::PcKey key;
  if (!host::PcKeyForBrowserCode(keyName, key)) return 0;
  if (machineRunning) host::SendKey(key, down != 0);
  return 1;
}

// Play and pause; the page wakes the machine's sleep after a resume.
EMSCRIPTEN_KEEPALIVE void web_pause(int paused) { webHost.SetPaused(paused != 0); }
EMSCRIPTEN_KEEPALIVE int web_paused() { return webHost.Paused() ? 1 : 0; }

// The show's progress as of the last retrace: the entry (-1 before the
// first), the show time and the script's length in milliseconds, and its
// entries.
EMSCRIPTEN_KEEPALIVE int32_t web_show_entry() {
  const uint32_t entry = webHost.ShowProgress().entry;
  return entry == NoShowEntry ? -1 : static_cast<int32_t>(entry);
}
// What the entry shows: 0 a picture, 1 and 2 an ANIM, 3 an FLI, 4 a fade.
EMSCRIPTEN_KEEPALIVE uint32_t web_show_mode() { return webHost.ShowProgress().mode; }
EMSCRIPTEN_KEEPALIVE double web_show_ms() { return webHost.ShowProgress().shownMs; }
EMSCRIPTEN_KEEPALIVE double web_script_ms() { return webHost.ShowProgress().scriptMs; }
EMSCRIPTEN_KEEPALIVE uint32_t web_script_entries() { return webHost.ShowProgress().entries; }

// The newest picture, web_frame_width x web_frame_height: when indexed, a
// byte per pixel that picks one of the palette's 256 RGB entries; else (text
// mode) RGB. The serial moves on with every new picture, the indices' serial
// with new indices (or RGB), the palette's with new colours.
EMSCRIPTEN_KEEPALIVE int web_frame_indexed() { return webHost.Indexed() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const uint8_t* web_frame_indices() { return webHost.Indices(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* web_frame_palette() { return webHost.Palette(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* web_frame_rgb() { return webHost.Rgb(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_frame_width() { return webHost.Width(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_frame_height() { return webHost.Height(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_frame_mode() { return webHost.Mode(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_frame_serial() { return webHost.Serial(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_frame_indices_serial() { return webHost.IndicesSerial(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_frame_palette_serial() { return webHost.PaletteSerial(); }

// The window's sharp scaling, for the page's canvas.
EMSCRIPTEN_KEEPALIVE uint32_t web_prescale_factor(uint32_t source, uint32_t target, uint32_t limit) {
  return host::PrescaleFactor(source, target, limit);
}
// The window's 4:3 rectangle in an output: which 0-3 gives x, y, width, height.
EMSCRIPTEN_KEEPALIVE int32_t web_letterbox(int32_t width, int32_t height, int32_t which) {
  const host::PictureRect rect = host::LetterboxRect(width, height);
  switch (which) {
    case 0: return rect.x;
    case 1: return rect.y;
    case 2: return rect.width;
    default: return rect.height;
  }
}

}  // extern "C"
