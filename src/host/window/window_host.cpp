#include "host/window/window_host.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "host/common/scan_codes.h"
#include "host/window/audio_output.h"
#include "host/window/frame_mailbox.h"
#include "host/window/run_stats.h"
#include "platform/machine.h"
#include "show/show.h"

namespace window {

Uint32 frameEvent = 0;
Uint32 machineEvent = 0;
std::atomic<int> exitStatus{0};
host::PauseGate pauseGate;

namespace {

class WindowHost : public machine::Host {
 public:
  void Frame(const machine::VgaFrame& frame) override {
    // The window keeps the picture of the retrace before.
    pauseGate.WaitWhilePaused();
    NoteFrame(frame.mode);
    // The newest picture is already waiting or shown.
    if (frame.unchanged) return;
    {
      std::lock_guard<std::mutex> guard(mailbox.lock);
      const size_t size = static_cast<size_t>(frame.width) * frame.height * 3;
      mailbox.image.width = frame.width;
      mailbox.image.height = frame.height;
      mailbox.image.rgb.resize(size);
      if (frame.rgb != nullptr) std::memcpy(mailbox.image.rgb.data(), frame.rgb, size);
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

  bool OpenAudio(machine::AudioSource* source) override { return OpenAudioOutput(source); }
  void CloseAudio() override { CloseAudioOutput(); }
};

WindowHost windowHost;
std::atomic<bool> machineStarted{false};
std::atomic<bool> escRequested{false};

}  // namespace

void RunMachine(std::string folder) {
  machine::Config config = machine::ConfigFromEnvironment(machine::ClockMode::RealTime);
  config.directory = std::move(folder);
  machine::Reset(config);
  ResetProgramState();
  machine::SetHost(&windowHost);
  machineStarted = true;
  if (escRequested) machine::QueueScanCode(host::ScanCodeEsc);
  exitStatus = machine::Run(RunShow);
  machine::SetHost(nullptr);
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
