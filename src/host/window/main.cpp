// SPDX-License-Identifier: GPL-3.0-or-later
// tessaloc: the show in an SDL2 window on the real-time clock.
//
// The emulated machine runs on its own thread; this thread handles window
// events and presents the newest complete frame, so neither can hold the
// other back. Keys reach the machine only through QueueScanCode.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/common/key_input.h"
#include "host/common/machine_config.h"
#include "host/common/player_keys.h"
#include "host/common/printable_name.h"
#include "host/common/sharp_scale.h"
#include "host/common/version.h"
#include "host/common/window_config.h"
#include "host/common/window_layout.h"
#include "host/common/window_options.h"
#include "host/window/audio_output.h"
#include "host/window/frame_mailbox.h"
#include "host/window/presenter.h"
#include "host/window/run_stats.h"
#include "host/window/screenshot.h"
#include "host/window/window_host.h"

namespace {

using namespace window;

constexpr char Title[] = "Tessaloc";
// The class a desktop's launcher matches its entry by (StartupWMClass).
constexpr char WindowClass[] = "tessaloc";
// How long the title shows a new volume, and a message stays on the picture.
constexpr Uint32 TitleNoticeMs = 1500;
constexpr Uint32 MessageMs = 1500;

// Desktop fullscreen keeps the display's mode and sizes the window to it. The pointer is hidden
// just for as long as that lasts.
void SetFullscreen(SDL_Window* sdlWindow, bool on) {
  SDL_SetWindowFullscreen(sdlWindow, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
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
  // A driver named in SDL_VIDEODRIVER was asked for and is no fallback, so SDL_VIDEODRIVER=dummy
  // runs on without a screen.
  if (chosen != nullptr && SDL_strcasecmp(chosen, driver) == 0) return true;
  why = std::string("SDL found no screen and fell back to its \"") + driver + "\" video driver";
  return false;
}

// The window at the scale asked for, or the largest whole scale that fits
// the desktop's usable area, centred in it.
SDL_Rect WindowPlace(uint32_t scale) {
  SDL_Rect usable{0, 0, 0, 0};
  const bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
  uint32_t fit = scale;
  if (known) {
    // The tighter direction decides: were the base 640x400, a usable area of 1920x1040 would give
    // min(3, 2) = 2. The lower bound of 1 still yields a window when the area is smaller than the
    // base.
    const uint32_t most = std::max<uint32_t>(
        1, std::min(static_cast<uint32_t>(usable.w) / host::WindowBaseWidth,
                    static_cast<uint32_t>(usable.h) / host::WindowBaseHeight));
    if (fit > most) {
      std::fprintf(stderr, "tessaloc: a window at scale %u (%ux%u) is larger than the screen's %dx%d; using scale %u\n",
                   scale, scale * host::WindowBaseWidth, scale * host::WindowBaseHeight, usable.w, usable.h, most);
      fit = most;
    }
  }
  // SDL's centring markers stay in place only when the usable area is unknown.
  SDL_Rect place{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, static_cast<int>(host::WindowBaseWidth * fit),
                 static_cast<int>(host::WindowBaseHeight * fit)};
  if (known) {
    // The usable area need not start at 0,0, for example beside a panel, so its origin is added. A
    // window larger than the area starts at the area's corner instead of beyond it.
    place.x = usable.x + std::max(0, (usable.w - place.w) / 2);
    place.y = usable.y + std::max(0, (usable.h - place.h) / 2);
  }
  return place;
}

// Folds "." and ".." by text alone, without following links; a path that cannot be made absolute
// comes back as given.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// The playback state the title reports.
struct Playback {
  bool paused = false;
  Uint32 noticeUntil = 0;  // SDL ticks; 0: no notice
};

// A pause outranks a volume notice. With neither, the plain title is restored, which is how an
// expired notice is removed.
void ShowTitle(SDL_Window* sdlWindow, const Playback& playback, bool notice) {
  std::string title = Title;
  if (playback.paused) {
    title += " - paused";
  } else if (notice) {
    title += audio.muted ? std::string(" - muted") : " - volume " + std::to_string(audio.volume.load()) + "%";
  }
  SDL_SetWindowTitle(sdlWindow, title.c_str());
}

using WindowKey = host::PlayerAction;

// The window's own keys (the players' keys of the kit); every other key is
// the show's.
WindowKey WindowKeyFor(const SDL_Keysym& key) {
  host::KeyModifiers modifiers;
  modifiers.ctrl = (key.mod & KMOD_CTRL) != 0;
  modifiers.alt = (key.mod & KMOD_ALT) != 0;
  modifiers.shift = (key.mod & KMOD_SHIFT) != 0;
  // SDL numbers the media mute key past the HID usages.
  const uint32_t usage = key.scancode == SDL_SCANCODE_AUDIOMUTE ? 0x7F : static_cast<uint32_t>(key.scancode);
  return host::PlayerActionForUsage(usage, modifiers);
}

int Fail(const char* message, const std::string& detail) {
  std::fprintf(stderr, "tessaloc: %s%s\n", message, host::PrintableName(detail).c_str());
  return 1;
}

// -1 to go on, else the exit status: 0 after --help, --version or
// --print-config, 2 on a usage error. The config file is read first, then
// the environment's settings; options win.
int ReadCommandLine(int argc, char** argv, host::WindowOptions& options) {
  std::vector<std::string> messages;
  const std::string configPath = host::WindowConfigPath();
  host::ReadWindowConfig(configPath, options, messages);
  host::ApplyWindowEnvironment(options, messages);
  std::string error;
  if (!host::ParseWindowArguments(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "tessaloc: %s\n%s", host::PrintableName(error).c_str(), host::WindowUsageLine());
    return 2;
  }
  if (options.help) {
    std::fputs(host::WindowUsage(), stdout);
    return 0;
  }
  if (options.version) {
    host::PrintVersion("tessaloc");
    return 0;
  }
  for (const std::string& message : messages) std::fprintf(stderr, "tessaloc: %s\n", message.c_str());
  if (options.printConfig) {
    std::fputs(host::WindowConfigText(options, configPath).c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  return -1;
}

// Where the show is and where screenshots go, as absolute paths.
struct Places {
  std::string folder;
  std::string shots;
  bool makeShots = false;  // the pictures folder, made by the first screenshot
};

// -1 to go on, else the exit status: 1 when the folder holds no show, 2
// when the screenshots folder cannot be written in (said).
int FindShow(const host::WindowOptions& options, Places& places) {
  std::error_code ec;
  const std::string startFolder = std::filesystem::current_path(ec).string();
  if (options.folder.empty()) {
    places.folder = host::DefaultShowFolder(ec ? "." : startFolder, host::ProgramFolder());
  } else {
    std::string error;
    if (!host::ShowFolderOf(Absolute(options.folder), places.folder, error)) return Fail("no show: ", error);
  }
  if (!host::HoldsShow(places.folder)) {
    return Fail("no show: ", "VELTRA.DAT is not in " + places.folder + " (tessaloc FOLDER plays the show in FOLDER)");
  }
  // A missing MURANE.MOD is the music's to say, when it looks for it.
  if (!options.screenshots.empty()) {
    places.shots = Absolute(options.screenshots);
    std::string error;
    if (!host::CheckScreenshotFolder(places.shots, error)) {
      std::fprintf(stderr, "tessaloc: %s\n", error.c_str());
      return 2;
    }
  } else {
    places.shots = host::DefaultScreenshotFolder(startFolder);
    places.makeShots = places.shots != startFolder;
  }
  return -1;
}

// SDL's video with a real screen, the sound and the window's own events.
// False when there is no display (said).
bool OpenDisplay() {
  // SDL takes the X11 class from the environment alone; a user's own wins.
  setenv("SDL_VIDEO_X11_WMCLASS", WindowClass, 0);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    Fail("no display: ", std::string(SDL_GetError()) + " (set DISPLAY or WAYLAND_DISPLAY, or run in a desktop session)");
    return false;
  }
  std::string why;
  if (!HasDisplay(why)) {
    SDL_Quit();
    Fail("no display: ", why + " (set DISPLAY or WAYLAND_DISPLAY, or run in a desktop session)");
    return false;
  }
  InitAudio();
  if (const char* v = std::getenv("TESSALOC_AUDIO_SYNC"); v != nullptr && std::strcmp(v, "0") == 0) {
    audio.keepInSync = false;
  }

  const Uint32 events = SDL_RegisterEvents(2);
  frameEvent = events;
  machineEvent = events + 1;
  return true;
}

// nullptr when SDL gave no window (said, and SDL closed).
SDL_Window* OpenWindow(const host::WindowSettings& settings) {
  const SDL_Rect place = WindowPlace(settings.scale);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* sdlWindow = SDL_CreateWindow(Title, place.x, place.y, place.w, place.h, flags);
  if (sdlWindow == nullptr) {
    const std::string sdlError = SDL_GetError();
    SDL_Quit();
    Fail("cannot open the window: ", sdlError);
    return nullptr;
  }
  if (settings.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  return sdlWindow;
}

// The window's events until the machine has ended: frames to draw, the
// window's own keys, every other key to the show.
class EventLoop {
 public:
  EventLoop(SDL_Window* sdlWindow, Presenter& presenter, const Places& places, bool fullscreen, bool messages)
      : sdlWindow_(sdlWindow), presenter_(presenter), places_(places), fullscreen_(fullscreen), messages_(messages) {}

  void Run();

 private:
  // True when the window is to be drawn again.
  bool Handle(const SDL_Event& event);
  bool TakeFrame();
  void Key(const SDL_KeyboardEvent& keyEvent);
  void DoWindowKey(WindowKey windowKey);
  void ChangeVolume(WindowKey windowKey);
  void Screenshot(const host::RgbImage& image);
  // text on the picture for a while (unless messages are off).
  void Say(const std::string& text);

  SDL_Window* sdlWindow_;
  Presenter& presenter_;
  const Places& places_;
  bool fullscreen_;
  bool messages_;
  Uint32 messageUntil_ = 0;  // SDL ticks; 0: no message
  bool running_ = true;
  FramePicture shown_;
  Playback playback_;
  // Keys the window took: their releases are the window's too.
  std::set<SDL_Scancode> taken_;
};

void EventLoop::Run() {
  while (running_) {
    SDL_Event event;
    const bool timed = playback_.noticeUntil != 0 || messageUntil_ != 0;
    const bool got = timed ? SDL_WaitEventTimeout(&event, 100) : SDL_WaitEvent(&event);
    if (playback_.noticeUntil != 0 && SDL_TICKS_PASSED(SDL_GetTicks(), playback_.noticeUntil)) {
      playback_.noticeUntil = 0;
      ShowTitle(sdlWindow_, playback_, false);
    }
    bool present = false;
    if (messageUntil_ != 0 && SDL_TICKS_PASSED(SDL_GetTicks(), messageUntil_)) {
      messageUntil_ = 0;
      presenter_.SetMessage("");
      present = true;
    }
    if (!got) {
      if (present) presenter_.Present();
      continue;
    }
    do {
      if (Handle(event)) present = true;
    } while (running_ && SDL_PollEvent(&event));
    if (running_ && present) {
      presenter_.Present();
      ++stats.framesPresented;
    }
  }
}

bool EventLoop::Handle(const SDL_Event& event) {
  if (event.type == machineEvent) {
    running_ = false;
  } else if (event.type == frameEvent) {
    return TakeFrame();
  } else if (event.type == SDL_QUIT) {
    RequestEnd();
  } else if (event.type == SDL_WINDOWEVENT) {
    if (event.window.event == SDL_WINDOWEVENT_CLOSE) RequestEnd();
    if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED) {
      presenter_.Exposed();
      return true;
    }
  } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
    Key(event.key);
  }
  return false;
}

bool EventLoop::TakeFrame() {
  mailbox.signalled = false;
  std::lock_guard<std::mutex> guard(mailbox.lock);
  if (!mailbox.fresh) return false;
  mailbox.fresh = false;
  // A still picture hands over the same frame at every retrace: drawing it
  // again would only cost time.
  const bool same = mailbox.image.Same(shown_);
  std::swap(shown_, mailbox.image);
  if (same) return false;
  presenter_.Upload(shown_);
  return true;
}

void EventLoop::Key(const SDL_KeyboardEvent& keyEvent) {
  const SDL_Keysym& key = keyEvent.keysym;
  const bool down = keyEvent.type == SDL_KEYDOWN;
  const WindowKey windowKey = down ? WindowKeyFor(key) : WindowKey::PlayerActionNone;
  if (!down && taken_.erase(key.scancode) != 0) return;
  if (windowKey == WindowKey::PlayerActionNone) {
    // Esc ends a paused show too: it resumes to end by its own path.
    if (down && key.scancode == SDL_SCANCODE_ESCAPE && playback_.paused) {
      playback_.paused = false;
      SetPaused(false);
      ShowTitle(sdlWindow_, playback_, false);
    }
    // Held keys repeat their make code, as a PC keyboard does.
    host::SendUsageKey(static_cast<uint32_t>(key.scancode), down);
    return;
  }
  taken_.insert(key.scancode);
  if (keyEvent.repeat != 0 && !host::PlayerActionRepeats(windowKey)) return;
  DoWindowKey(windowKey);
}

void EventLoop::DoWindowKey(WindowKey windowKey) {
  switch (windowKey) {
    case WindowKey::PlayerActionFullscreen:
      fullscreen_ = !fullscreen_;
      SetFullscreen(sdlWindow_, fullscreen_);
      break;
    case WindowKey::PlayerActionScreenshot: {
      const host::PictureRect rect = presenter_.Picture();
      if (rect.width > 0 && rect.height > 0 && !shown_.Empty()) {
        Screenshot(host::ScaleSharp(shown_.Rgb(), static_cast<uint32_t>(rect.width),
                                    static_cast<uint32_t>(rect.height)));
      }
      break;
    }
    case WindowKey::PlayerActionRawScreenshot:
      if (!shown_.Empty()) Screenshot(shown_.Rgb());
      break;
    case WindowKey::PlayerActionPause:
      playback_.paused = !playback_.paused;
      SetPaused(playback_.paused);
      playback_.noticeUntil = 0;
      ShowTitle(sdlWindow_, playback_, false);
      if (playback_.paused) {
        Say("Paused");
      } else if (messageUntil_ != 0) {
        // The motion says it resumed; an old "Paused" would say otherwise.
        messageUntil_ = 0;
        presenter_.SetMessage("");
        presenter_.Present();
      }
      break;
    case WindowKey::PlayerActionVolumeDown:
    case WindowKey::PlayerActionVolumeUp:
    case WindowKey::PlayerActionMute: ChangeVolume(windowKey); break;
    case WindowKey::PlayerActionNone: break;
  }
}

// The title shows the new volume for a while.
void EventLoop::ChangeVolume(WindowKey windowKey) {
  if (windowKey == WindowKey::PlayerActionMute) {
    audio.muted = !audio.muted;
  } else {
    audio.volume = host::SteppedVolume(audio.volume, windowKey);
    audio.muted = false;
  }
  playback_.noticeUntil = SDL_GetTicks() + TitleNoticeMs;
  if (playback_.noticeUntil == 0) playback_.noticeUntil = 1;
  ShowTitle(sdlWindow_, playback_, true);
  if (windowKey == WindowKey::PlayerActionMute) Say(audio.muted ? "Muted" : "Sound on");
  else Say("Volume " + std::to_string(audio.volume.load()) + "%");
}

void EventLoop::Screenshot(const host::RgbImage& image) {
  std::string name, why;
  if (SaveScreenshot(image, places_.shots, places_.makeShots, name, why)) Say("Screenshot saved " + name);
  else Say("Screenshot failed: " + why);
}

void EventLoop::Say(const std::string& text) {
  if (!messages_) return;
  presenter_.SetMessage(text);
  messageUntil_ = SDL_GetTicks() + MessageMs;
  if (messageUntil_ == 0) messageUntil_ = 1;
  presenter_.Present();
}

// The show in sdlWindow until the machine ends; status: its exit status.
// False when nothing can be drawn into the window (said, the window and
// SDL closed).
bool PlayInWindow(SDL_Window* sdlWindow, const host::WindowOptions& options, const machine::Config& config,
                  const Places& places, int& status) {
  const host::WindowSettings& settings = options.settings;
  Presenter presenter(sdlWindow, settings);
  std::string why;
  if (!presenter.Open(why)) {
    SDL_DestroyWindow(sdlWindow);
    SDL_Quit();
    status = Fail("cannot draw into the window: ", why);
    return false;
  }
  presenter.Present();

  mailbox.takesIndices = presenter.DrawsOnCpu();
  std::thread machineThread(RunMachine, config);
  EventLoop(sdlWindow, presenter, places, settings.fullscreen, options.messages).Run();
  machineThread.join();
  status = exitStatus;
  if (stats.wanted) WriteStats();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  host::WindowOptions options;
  if (const int status = ReadCommandLine(argc, argv, options); status >= 0) return status;
  Places places;
  if (const int status = FindShow(options, places); status >= 0) return status;
  machine::Config config = host::ConfigFromEnvironment(machine::ClockMode::RealTime);
  config.directory = places.folder;
  // The file's setting, unless TESSALOC_SOUND_CARD or an option changed it.
  config.soundCard = options.noSoundCard ? machine::SoundCard::Absent : machine::SoundCard::Installed;
  audio.volume = options.volume;
  audio.muted = options.mute;
  StartStats();

  if (!OpenDisplay()) return 1;
  SDL_Window* sdlWindow = OpenWindow(options.settings);
  if (sdlWindow == nullptr) return 1;
  int status = 0;
  if (!PlayInWindow(sdlWindow, options, config, places, status)) return status;
  SDL_DestroyWindow(sdlWindow);
  SDL_Quit();
  return status;
}
