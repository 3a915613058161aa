// tessaloc: the show in an SDL2 window on the real-time clock.
//
// The emulated machine runs on its own thread; this thread handles window
// events and presents the newest complete frame, so neither can hold the
// other back. Keys reach the machine only through QueueScanCode.
#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/common/audio_sync.h"
#include "host/common/frame_image.h"
#include "host/common/scan_codes.h"
#include "host/common/window_layout.h"
#include "platform/machine.h"
#include "show/show.h"

namespace {

constexpr uint32_t MaxPrescale = 8;
// Frames at most this many milliseconds long are faded out on close.
constexpr uint32_t AudioFadeFrames = machine::AudioRate / 100;

Uint32 frameEvent = 0;    // a new frame waits in the mailbox
Uint32 machineEvent = 0;  // the machine has ended

// --- Keyboard: SDL scancodes as set-1 scan codes -----------------------------

struct KeyMapping {
  SDL_Scancode sdl;
  uint8_t code;
  bool extended;  // sent after an E0h prefix
};

constexpr KeyMapping KeyMappings[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, false},   {SDL_SCANCODE_1, 0x02, false},
    {SDL_SCANCODE_2, 0x03, false},        {SDL_SCANCODE_3, 0x04, false},
    {SDL_SCANCODE_4, 0x05, false},        {SDL_SCANCODE_5, 0x06, false},
    {SDL_SCANCODE_6, 0x07, false},        {SDL_SCANCODE_7, 0x08, false},
    {SDL_SCANCODE_8, 0x09, false},        {SDL_SCANCODE_9, 0x0A, false},
    {SDL_SCANCODE_0, 0x0B, false},        {SDL_SCANCODE_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, 0x0D, false},   {SDL_SCANCODE_BACKSPACE, 0x0E, false},
    {SDL_SCANCODE_TAB, 0x0F, false},      {SDL_SCANCODE_Q, 0x10, false},
    {SDL_SCANCODE_W, 0x11, false},        {SDL_SCANCODE_E, 0x12, false},
    {SDL_SCANCODE_R, 0x13, false},        {SDL_SCANCODE_T, 0x14, false},
    {SDL_SCANCODE_Y, 0x15, false},        {SDL_SCANCODE_U, 0x16, false},
    {SDL_SCANCODE_I, 0x17, false},        {SDL_SCANCODE_O, 0x18, false},
    {SDL_SCANCODE_P, 0x19, false},        {SDL_SCANCODE_LEFTBRACKET, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false}, {SDL_SCANCODE_RETURN, 0x1C, false},
    {SDL_SCANCODE_LCTRL, 0x1D, false},    {SDL_SCANCODE_A, 0x1E, false},
    {SDL_SCANCODE_S, 0x1F, false},        {SDL_SCANCODE_D, 0x20, false},
    {SDL_SCANCODE_F, 0x21, false},        {SDL_SCANCODE_G, 0x22, false},
    {SDL_SCANCODE_H, 0x23, false},        {SDL_SCANCODE_J, 0x24, false},
    {SDL_SCANCODE_K, 0x25, false},        {SDL_SCANCODE_L, 0x26, false},
    {SDL_SCANCODE_SEMICOLON, 0x27, false}, {SDL_SCANCODE_APOSTROPHE, 0x28, false},
    {SDL_SCANCODE_GRAVE, 0x29, false},    {SDL_SCANCODE_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, 0x2B, false}, {SDL_SCANCODE_Z, 0x2C, false},
    {SDL_SCANCODE_X, 0x2D, false},        {SDL_SCANCODE_C, 0x2E, false},
    {SDL_SCANCODE_V, 0x2F, false},        {SDL_SCANCODE_B, 0x30, false},
    {SDL_SCANCODE_N, 0x31, false},        {SDL_SCANCODE_M, 0x32, false},
    {SDL_SCANCODE_COMMA, 0x33, false},    {SDL_SCANCODE_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, 0x35, false},    {SDL_SCANCODE_RSHIFT, 0x36, false},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false}, {SDL_SCANCODE_LALT, 0x38, false},
    {SDL_SCANCODE_SPACE, 0x39, false},    {SDL_SCANCODE_CAPSLOCK, 0x3A, false},
    {SDL_SCANCODE_F1, 0x3B, false},       {SDL_SCANCODE_F2, 0x3C, false},
    {SDL_SCANCODE_F3, 0x3D, false},       {SDL_SCANCODE_F4, 0x3E, false},
    {SDL_SCANCODE_F5, 0x3F, false},       {SDL_SCANCODE_F6, 0x40, false},
    {SDL_SCANCODE_F7, 0x41, false},       {SDL_SCANCODE_F8, 0x42, false},
    {SDL_SCANCODE_F9, 0x43, false},       {SDL_SCANCODE_F10, 0x44, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false}, {SDL_SCANCODE_SCROLLLOCK, 0x46, false},
    {SDL_SCANCODE_KP_7, 0x47, false},     {SDL_SCANCODE_KP_8, 0x48, false},
    {SDL_SCANCODE_KP_9, 0x49, false},     {SDL_SCANCODE_KP_MINUS, 0x4A, false},
    {SDL_SCANCODE_KP_4, 0x4B, false},     {SDL_SCANCODE_KP_5, 0x4C, false},
    {SDL_SCANCODE_KP_6, 0x4D, false},     {SDL_SCANCODE_KP_PLUS, 0x4E, false},
    {SDL_SCANCODE_KP_1, 0x4F, false},     {SDL_SCANCODE_KP_2, 0x50, false},
    {SDL_SCANCODE_KP_3, 0x51, false},     {SDL_SCANCODE_KP_0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, 0x53, false}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
    {SDL_SCANCODE_KP_ENTER, 0x1C, true},  {SDL_SCANCODE_RCTRL, 0x1D, true},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, true}, {SDL_SCANCODE_RALT, 0x38, true},
    {SDL_SCANCODE_HOME, 0x47, true},      {SDL_SCANCODE_UP, 0x48, true},
    {SDL_SCANCODE_PAGEUP, 0x49, true},    {SDL_SCANCODE_LEFT, 0x4B, true},
    {SDL_SCANCODE_RIGHT, 0x4D, true},     {SDL_SCANCODE_END, 0x4F, true},
    {SDL_SCANCODE_DOWN, 0x50, true},      {SDL_SCANCODE_PAGEDOWN, 0x51, true},
    {SDL_SCANCODE_INSERT, 0x52, true},    {SDL_SCANCODE_DELETE, 0x53, true},
};

void SendKey(SDL_Scancode scancode, bool pressed) {
  for (const KeyMapping& key : KeyMappings) {
    if (key.sdl != scancode) continue;
    if (key.extended) machine::QueueScanCode(0xE0);
    machine::QueueScanCode(pressed ? key.code : static_cast<uint8_t>(key.code | host::ScanCodeBreakBit));
    return;
  }
}

// --- Frames from the machine thread ------------------------------------------

struct FrameMailbox {
  std::mutex lock;
  host::RgbImage image;
  uint64_t number = 0;
  bool fresh = false;
  std::atomic<bool> signalled{false};
};

FrameMailbox mailbox;

// --- Audio --------------------------------------------------------------------

struct AudioOutput {
  SDL_AudioDeviceID device = 0;
  machine::AudioSource* source = nullptr;
  std::atomic<bool> closing{false};
  std::atomic<bool> silent{false};
  uint32_t fadeLeft = AudioFadeFrames;
  bool available = false;
  bool keepInSync = true;  // TESSALOC_AUDIO_SYNC=0: the card's clock alone
};

AudioOutput audio;
uint64_t musicFramesPlain = 0;  // audio thread

// TESSALOC_STATS=FILE: how the run went, written at the end (for the
// real-time benchmark and for users chasing stutter).
struct RunStats {
  bool wanted = false;
  std::string path;
  std::chrono::steady_clock::time_point start;
  std::vector<double> frameHostSeconds;   // when each frame was handed over
  std::vector<uint8_t> frameModes;
  uint64_t framesPresented = 0;
  std::atomic<uint64_t> musicFrames{0};   // music frames played (source frames read)
  std::atomic<int64_t> musicStampNs{0};   // steady clock when musicFrames was last set
  machine::Time audioOpened = 0;
  bool audioOpen = false;
  // Audio ahead of the machine clock (seconds) 0.3 s after the music opened
  // and at its end.
  double leadEarly = 0, leadEnd = 0;
  bool leadEarlyTaken = false, leadEndTaken = false;
  int audioBufferFrames = 0;
};

RunStats stats;

double AudioLead() {
  // The card has played on since the last callback.
  const int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
  const double played = static_cast<double>(stats.musicFrames.load()) / machine::AudioRate +
                        static_cast<double>(nowNs - stats.musicStampNs.load()) / 1e9;
  const double machineSeconds =
      static_cast<double>(machine::Now() - stats.audioOpened) / static_cast<double>(machine::TicksPerSecond);
  return played - machineSeconds;
}

// The music follows the machine clock rather than the card's (see AudioClockSync).
host::AudioClockSync audioSync;
std::chrono::steady_clock::time_point audioOpenedAt;

void AudioRender(int16_t* samples, uint32_t frames) {
  if (audio.keepInSync) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - audioOpenedAt).count();
    audioSync.Render(*audio.source, samples, frames, elapsed);
  } else {
    audio.source->Render(samples, frames);
    musicFramesPlain += frames;
  }
  const double music = audio.keepInSync ? audioSync.MusicSeconds() * machine::AudioRate
                                        : static_cast<double>(musicFramesPlain);
  stats.musicFrames.store(static_cast<uint64_t>(music), std::memory_order_relaxed);
  stats.musicStampNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch()).count(),
                           std::memory_order_relaxed);
}

void AudioCallback(void*, Uint8* stream, int length) {
  auto* samples = reinterpret_cast<int16_t*>(stream);
  const uint32_t frames = static_cast<uint32_t>(length) / 4;
  if (audio.silent.load(std::memory_order_acquire) || audio.source == nullptr) {
    std::memset(stream, 0, static_cast<size_t>(length));
    return;
  }
  AudioRender(samples, frames);
  if (!audio.closing.load(std::memory_order_acquire)) return;
  // A short ramp to silence, so closing does not click.
  for (uint32_t i = 0; i < frames; ++i) {
    const int32_t gain = static_cast<int32_t>(audio.fadeLeft);
    samples[2 * i] = static_cast<int16_t>(samples[2 * i] * gain / static_cast<int32_t>(AudioFadeFrames));
    samples[2 * i + 1] = static_cast<int16_t>(samples[2 * i + 1] * gain / static_cast<int32_t>(AudioFadeFrames));
    if (audio.fadeLeft > 0) --audio.fadeLeft;
  }
  if (audio.fadeLeft == 0) audio.silent.store(true, std::memory_order_release);
}

// --- The host as the machine sees it -----------------------------------------

class WindowHost : public machine::Host {
 public:
  void Frame(const machine::VgaFrame& frame) override {
    if (stats.wanted) {
      stats.frameHostSeconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - stats.start).count());
      stats.frameModes.push_back(frame.mode);
      if (stats.audioOpen && !stats.leadEarlyTaken &&
          machine::Now() - stats.audioOpened > machine::TicksPerSecond * 3 / 10) {
        stats.leadEarly = AudioLead();
        stats.leadEarlyTaken = true;
      }
    }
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

  bool OpenAudio(machine::AudioSource* source) override {
    // The music driver says on stderr that the show runs silently.
    if (!audio.available) return false;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(machine::AudioRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = AudioCallback;
    SDL_AudioSpec have{};
    audio.source = source;
    audio.closing = false;
    audio.silent = false;
    audio.fadeLeft = AudioFadeFrames;
    audioSync.Reset();
    musicFramesPlain = 0;
    audioOpenedAt = std::chrono::steady_clock::now();
    audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio.device == 0) {
      audio.source = nullptr;
      return false;
    }
    stats.audioOpened = machine::Now();
    stats.audioOpen = true;
    stats.audioBufferFrames = have.samples;
    SDL_PauseAudioDevice(audio.device, 0);
    return true;
  }

  void CloseAudio() override {
    if (audio.device == 0) return;
    if (stats.audioOpen && stats.leadEarlyTaken) {
      stats.leadEnd = AudioLead();
      stats.leadEndTaken = true;
    }
    stats.audioOpen = false;
    audio.closing = true;
    // Let the ramp play out, but never wait long on a stuck device.
    for (int i = 0; i < 20 && !audio.silent.load(); ++i) SDL_Delay(5);
    SDL_CloseAudioDevice(audio.device);
    audio.device = 0;
    audio.source = nullptr;
  }
};

WindowHost windowHost;
std::atomic<bool> machineStarted{false};
std::atomic<bool> escRequested{false};
std::atomic<int> exitStatus{0};

void RunMachine() {
  machine::Reset(machine::ConfigFromEnvironment(machine::ClockMode::RealTime));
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

// Close, SIGINT, SIGTERM: Esc held down, so the show ends by its own path.
void RequestEnd() {
  escRequested = true;
  if (machineStarted) machine::QueueScanCode(host::ScanCodeEsc);
}

// --- Presentation --------------------------------------------------------------

class Presenter {
 public:
  Presenter(SDL_Window* window, const host::WindowSettings& settings) : window_(window), settings_(settings) {}

  ~Presenter() {
    if (source_ != nullptr) SDL_DestroyTexture(source_);
    if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  }

  bool Open(std::string& error) {
    const Uint32 vsync = settings_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | vsync);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, vsync);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
      error = SDL_GetError();
      return false;
    }
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
      targets_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
      maxTexture_ = info.max_texture_width > 0 ? static_cast<uint32_t>(info.max_texture_width) : 0;
    }
    return true;
  }

  // The image must stay in place until the next Upload; textures are
  // filled only when the next Present needs them.
  void Upload(const host::RgbImage& image) {
    if (image.width == 0 || image.height == 0) return;
    image_ = &image;
    if (source_ == nullptr || image.width != sourceWidth_ || image.height != sourceHeight_) {
      if (source_ != nullptr) SDL_DestroyTexture(source_);
      source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                  static_cast<int>(image.width), static_cast<int>(image.height));
      sourceWidth_ = image.width;
      sourceHeight_ = image.height;
      prescaleStale_ = true;
      if (source_ == nullptr) return;
    }
    sourceDirty_ = true;
    dirty_ = true;
  }

  void Present() {
    int outWidth = 0, outHeight = 0;
    SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
    const host::PictureRect rect = host::LetterboxRect(outWidth, outHeight);
    SDL_SetRenderTarget(renderer_, nullptr);
    const bool drawn = source_ != nullptr && rect.width > 0 && rect.height > 0;
    // Only the bars need black: a picture that fills the output covers every pixel.
    if (!drawn || rect.x != 0 || rect.y != 0 || rect.width != outWidth || rect.height != outHeight) {
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
    }
    if (drawn) {
      const SDL_Rect dst{rect.x, rect.y, rect.width, rect.height};
      SDL_Texture* shown = Scaled(static_cast<uint32_t>(rect.width), static_cast<uint32_t>(rect.height));
      SDL_RenderCopy(renderer_, shown, nullptr, &dst);
    }
    SDL_RenderPresent(renderer_);
  }

 private:
  // The texture to stretch into the picture rectangle, by the filter setting.
  SDL_Texture* Scaled(uint32_t width, uint32_t height) {
    if (settings_.filter == host::WindowFilterNearest) {
      SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
      return Source();
    }
    if (settings_.filter == host::WindowFilterLinear || !targets_) {
      SDL_SetTextureScaleMode(source_, SDL_ScaleModeLinear);
      return Source();
    }
    uint32_t limit = MaxPrescale;
    const uint32_t kx = host::PrescaleFactor(sourceWidth_, width, limit);
    const uint32_t ky = host::PrescaleFactor(sourceHeight_, height, limit);
    if (sourceWidth_ * kx == width && sourceHeight_ * ky == height) {
      SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
      return Source();
    }
    if (maxTexture_ != 0 && (sourceWidth_ * kx > maxTexture_ || sourceHeight_ * ky > maxTexture_)) {
      SDL_SetTextureScaleMode(source_, SDL_ScaleModeLinear);
      return Source();
    }
    if (prescaled_ == nullptr || prescaleStale_ || kx != kx_ || ky != ky_) {
      if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
      // Bytes in R, G, B, A order go up as they are; other orders cost a
      // software driver a swizzle of every texel.
      prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                     static_cast<int>(sourceWidth_ * kx), static_cast<int>(sourceHeight_ * ky));
      kx_ = kx;
      ky_ = ky;
      prescaleStale_ = false;
      dirty_ = true;
      if (prescaled_ == nullptr) {
        SDL_SetTextureScaleMode(source_, SDL_ScaleModeLinear);
        return Source();
      }
      SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
      // Every texel is opaque: blending would only read back the window.
      SDL_SetTextureBlendMode(prescaled_, SDL_BLENDMODE_NONE);
    }
    if (dirty_ && image_ != nullptr && !FillPrescaled()) {
      SDL_SetTextureScaleMode(source_, SDL_ScaleModeLinear);
      return Source();
    }
    dirty_ = false;
    return prescaled_;
  }

  SDL_Texture* Source() {
    if (sourceDirty_ && image_ != nullptr) {
      SDL_UpdateTexture(source_, nullptr, image_->rgb.data(), static_cast<int>(image_->width * 3));
      sourceDirty_ = false;
    }
    return source_;
  }

  // Whole-pixel replication on the CPU is the same picture a nearest-filtered
  // render pass would give, at a fraction of a software rasteriser's cost.
  bool FillPrescaled() {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(prescaled_, nullptr, &pixels, &pitch) != 0) return false;
    const uint32_t outWidth = sourceWidth_ * kx_;
    const uint8_t* in = image_->rgb.data();
    auto* out = static_cast<uint8_t*>(pixels);
    for (uint32_t y = 0; y < sourceHeight_; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(out);
      for (uint32_t x = 0; x < sourceWidth_; ++x, in += 3) {
        const uint32_t abgr = 0xFF000000u | static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[0];
        for (uint32_t i = 0; i < kx_; ++i) *row++ = abgr;
      }
      for (uint32_t i = 1; i < ky_; ++i) std::memcpy(out + static_cast<size_t>(i) * pitch, out, outWidth * 4);
      out += static_cast<size_t>(ky_) * pitch;
    }
    SDL_UnlockTexture(prescaled_);
    return true;
  }

  SDL_Window* window_;
  host::WindowSettings settings_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;
  SDL_Texture* prescaled_ = nullptr;
  const host::RgbImage* image_ = nullptr;
  uint32_t sourceWidth_ = 0, sourceHeight_ = 0;
  uint32_t kx_ = 0, ky_ = 0;
  uint32_t maxTexture_ = 0;
  bool targets_ = false;
  bool prescaleStale_ = true;
  bool dirty_ = false;        // the prescaled texture lags the image
  bool sourceDirty_ = false;  // the source texture lags the image
};

void SetFullscreen(SDL_Window* window, bool on) {
  SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
}

// F12: the frame as the VGA handed it over, into the current directory.
void SaveScreenshot(const host::RgbImage& image) {
  if (image.rgb.empty()) return;
  for (int n = 1; n < 10000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "tessaloc-%04d.png", n);
    std::error_code ec;
    if (std::filesystem::exists(name, ec)) continue;
    std::string error;
    if (host::WritePng(name, image.width, image.height, image.rgb.data(), error)) {
      std::fprintf(stderr, "tessaloc: screenshot %s\n", name);
    } else {
      std::fprintf(stderr, "tessaloc: screenshot failed: %s\n", error.c_str());
    }
    return;
  }
}

// SDL falls back to a driver without a screen when there is no display.
bool HasDisplay(std::string& why) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) {
    why = "SDL has no video driver";
    return false;
  }
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (chosen != nullptr && SDL_strcasecmp(chosen, driver) == 0) return true;
  why = std::string("SDL found no screen and fell back to its \"") + driver + "\" video driver";
  return false;
}

void WriteStats() {
  FILE* out = std::fopen(stats.path.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "tessaloc: TESSALOC_STATS: cannot write %s\n", stats.path.c_str());
    return;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - stats.start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // Retrace intervals on the host clock, within one video timing.
  std::vector<double> intervals;
  const double vgaPeriod = 1.0 / 70.086;
  for (size_t i = 1; i < stats.frameHostSeconds.size(); ++i) {
    if (stats.frameModes[i] == 0x12 || stats.frameModes[i - 1] == 0x12) continue;
    intervals.push_back(stats.frameHostSeconds[i] - stats.frameHostSeconds[i - 1]);
  }
  double mean = 0, deviation = 0, worst = 0;
  for (double v : intervals) mean += v;
  if (!intervals.empty()) mean /= static_cast<double>(intervals.size());
  for (double v : intervals) {
    deviation += (v - vgaPeriod) * (v - vgaPeriod);
    worst = std::max(worst, std::fabs(v - vgaPeriod));
  }
  if (!intervals.empty()) deviation = std::sqrt(deviation / static_cast<double>(intervals.size()));
  std::fprintf(out, "wall_seconds %.3f\n", wall);
  std::fprintf(out, "cpu_seconds %.3f\n", cpu);
  std::fprintf(out, "cpu_percent %.2f\n", wall > 0 ? 100.0 * cpu / wall : 0.0);
  std::fprintf(out, "frames_handed_over %zu\n", stats.frameHostSeconds.size());
  std::fprintf(out, "frames_presented %llu\n", static_cast<unsigned long long>(stats.framesPresented));
  std::fprintf(out, "interval_mean_ms %.4f\n", mean * 1000);
  std::fprintf(out, "interval_jitter_ms %.4f\n", deviation * 1000);
  std::fprintf(out, "interval_worst_ms %.4f\n", worst * 1000);
  std::fprintf(out, "audio_buffer_frames %d\n", stats.audioBufferFrames);
  if (stats.leadEndTaken) {
    std::fprintf(out, "audio_drift_ms %.3f\n", (stats.leadEnd - stats.leadEarly) * 1000);
  } else {
    std::fprintf(out, "audio_drift_ms none\n");
  }
  std::fclose(out);
}

}  // namespace

int main(int, char**) {
  if (const char* path = std::getenv("TESSALOC_STATS"); path != nullptr && *path != '\0') {
    stats.wanted = true;
    stats.path = path;
    stats.frameHostSeconds.reserve(16384);
    stats.frameModes.reserve(16384);
  }
  stats.start = std::chrono::steady_clock::now();
  std::vector<std::string> warnings;
  const host::WindowSettings settings = host::WindowSettingsFromEnvironment(warnings);
  for (const std::string& warning : warnings) std::fprintf(stderr, "tessaloc: %s\n", warning.c_str());

  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "tessaloc: no display: %s (set DISPLAY or WAYLAND_DISPLAY, or run in a desktop session)\n",
                 SDL_GetError());
    return 1;
  }
  std::string why;
  if (!HasDisplay(why)) {
    std::fprintf(stderr, "tessaloc: no display: %s (set DISPLAY or WAYLAND_DISPLAY, or run in a desktop session)\n",
                 why.c_str());
    SDL_Quit();
    return 1;
  }
  audio.available = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (const char* v = std::getenv("TESSALOC_AUDIO_SYNC"); v != nullptr && std::strcmp(v, "0") == 0) {
    audio.keepInSync = false;
  }

  const Uint32 events = SDL_RegisterEvents(2);
  frameEvent = events;
  machineEvent = events + 1;

  const int width = static_cast<int>(host::WindowBaseWidth * settings.scale);
  const int height = static_cast<int>(host::WindowBaseHeight * settings.scale);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window = SDL_CreateWindow("Tessaloc", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (window == nullptr) {
    std::fprintf(stderr, "tessaloc: cannot open the window: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  bool fullscreen = settings.fullscreen;
  if (fullscreen) SDL_ShowCursor(SDL_DISABLE);

  int status = 0;
  {
    Presenter presenter(window, settings);
    if (!presenter.Open(why)) {
      std::fprintf(stderr, "tessaloc: cannot draw into the window: %s\n", why.c_str());
      SDL_DestroyWindow(window);
      SDL_Quit();
      return 1;
    }
    presenter.Present();

    std::thread machineThread(RunMachine);
    host::RgbImage shown;
    bool running = true;
    while (running) {
      SDL_Event event;
      if (!SDL_WaitEvent(&event)) continue;
      bool present = false;
      do {
        if (event.type == machineEvent) {
          running = false;
        } else if (event.type == frameEvent) {
          mailbox.signalled = false;
          std::lock_guard<std::mutex> guard(mailbox.lock);
          if (mailbox.fresh) {
            mailbox.fresh = false;
            // A still picture hands over the same frame at every retrace:
            // drawing it again would only cost time.
            const bool same = mailbox.image.width == shown.width && mailbox.image.height == shown.height &&
                              mailbox.image.rgb == shown.rgb;
            std::swap(shown, mailbox.image);
            if (!same) {
              presenter.Upload(shown);
              present = true;
            }
          }
        } else if (event.type == SDL_QUIT) {
          RequestEnd();
        } else if (event.type == SDL_WINDOWEVENT) {
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) RequestEnd();
          if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            present = true;
          }
        } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
          const SDL_Keysym& key = event.key.keysym;
          const bool down = event.type == SDL_KEYDOWN;
          const bool alt = (key.mod & KMOD_ALT) != 0;
          if (key.scancode == SDL_SCANCODE_F11 || (alt && key.scancode == SDL_SCANCODE_RETURN)) {
            if (down && event.key.repeat == 0) {
              fullscreen = !fullscreen;
              SetFullscreen(window, fullscreen);
            }
          } else if (key.scancode == SDL_SCANCODE_F12) {
            if (down && event.key.repeat == 0) SaveScreenshot(shown);
          } else {
            // Held keys repeat their make code, as a PC keyboard does.
            SendKey(key.scancode, down);
          }
        }
      } while (running && SDL_PollEvent(&event));
      if (running && present) {
        presenter.Present();
        ++stats.framesPresented;
      }
    }
    machineThread.join();
    status = exitStatus;
    if (stats.wanted) WriteStats();
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return status;
}
