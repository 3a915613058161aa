// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/window/window_host.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "host/common/scan_codes.h"
#include "host/common/show_runner.h"
#include "host/window/audio_output.h"
#include "host/window/frame_mailbox.h"
#include "host/window/run_stats.h"
#include "platform/machine.h"

namespace window {

Uint32 frameEvent = 0;
Uint32 machineEvent = 0;
std::atomic<int> exitStatus{0};
host::PauseGate& pauseGate = *new host::PauseGate;

namespace {

class WindowHost : public machine::Host {
 public:
  // A window drawing on the CPU takes the graphics modes' indices: a
  // frame whose colours alone changed is then 768 bytes to hand over.
  bool WantsRgb(const machine::VgaFrame&) override { return !mailbox.takesIndices; }

  void Frame(const machine::VgaFrame& frame) override {
    // The window keeps the picture of the retrace before.
    pauseGate.WaitWhilePaused();
    NoteFrame(frame.mode);
    // The newest picture is already waiting or shown.
    if (frame.unchanged) return;
    const bool indexed = mailbox.takesIndices && frame.indices != nullptr;
    if (!indexed || !lastIndexed_ || !frame.sameIndices) ++indicesNumber_;
    lastIndexed_ = indexed;
    {
      std::lock_guard<std::mutex> guard(mailbox.lock);
      FramePicture& picture = mailbox.image;
      const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
      picture.width = frame.width;
      picture.height = frame.height;
      picture.indexed = indexed;
      picture.sixteen = frame.colours == 16;
      if (indexed) {
        // The mailbox may still hold these indices from a frame before.
        if (picture.indicesNumber != indicesNumber_ || picture.indices.size() != pixels)
          picture.indices.assign(frame.indices, frame.indices + pixels);
        std::memcpy(picture.palette.data(), frame.palette, picture.palette.size());
      } else {
        picture.rgb.resize(pixels * 3);
        if (frame.rgb != nullptr) std::memcpy(picture.rgb.data(), frame.rgb, pixels * 3);
      }
      picture.indicesNumber = indicesNumber_;
      mailbox.number = frame.number;
      mailbox.fresh = true;
    }
    // One wake-up at a time: the window takes whatever is newest.
    if (!mailbox.signalled.exchange(true)) {
      SDL_Event event{};
      event.type = frameEvent;
      SDL_PushEvent(&event);
    }
  }

  void Teletype(char ch) override {
    std::fputc(ch, stdout);
    if (ch == '\n') std::fflush(stdout);
  }

  // The window's own lines and the machine's say who speaks alike.
  void Report(const machine::Diagnostic& message) override { std::fprintf(stderr, "tessaloc: %s\n", message.text); }

  bool OpenAudio(machine::AudioSource* source) override { return OpenAudioOutput(source); }
  void CloseAudio() override { CloseAudioOutput(); }

 private:
  uint64_t indicesNumber_ = 0;  // of the last frame handed over
  bool lastIndexed_ = false;
};

WindowHost windowHost;
std::atomic<bool> machineStarted{false};
std::atomic<bool> escRequested{false};

}  // namespace

void RunMachine(machine::Config config) {
  exitStatus = host::RunShowOn(windowHost, config, [] {
    machineStarted = true;
    if (escRequested) machine::QueueScanCode(host::ScanCodeEsc);
  });
  std::fflush(stdout);
  SDL_Event event{};
  event.type = machineEvent;
  SDL_PushEvent(&event);
}

void SetPaused(bool paused) {
  PauseAudio(paused);
  pauseGate.SetPaused(paused);
}

void RequestEnd() {
  SetPaused(false);
  escRequested = true;
  if (machineStarted) machine::QueueScanCode(host::ScanCodeEsc);
}

}  // namespace window
