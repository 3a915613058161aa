// tessaloc: the show in an SDL2 window on the real-time clock.
//
// The emulated machine runs on its own thread; this thread handles window
// events and presents the newest complete frame, so neither can hold the
// other back. Keys reach the machine only through QueueScanCode.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/common/window_layout.h"
#include "host/window/audio_output.h"
#include "host/window/frame_mailbox.h"
#include "host/window/key_input.h"
#include "host/window/presenter.h"
#include "host/window/run_stats.h"
#include "host/window/screenshot.h"
#include "host/window/window_host.h"

namespace {

using namespace window;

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
  if (chosen != nullptr && SDL_strcasecmp(chosen, driver) == 0) return true;
  why = std::string("SDL found no screen and fell back to its \"") + driver + "\" video driver";
  return false;
}

}  // namespace

int main(int, char**) {
  StartStats();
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
  SDL_Window* sdlWindow =
      SDL_CreateWindow("Tessaloc", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (sdlWindow == nullptr) {
    std::fprintf(stderr, "tessaloc: cannot open the window: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  bool fullscreen = settings.fullscreen;
  if (fullscreen) SDL_ShowCursor(SDL_DISABLE);

  int status = 0;
  {
    Presenter presenter(sdlWindow, settings);
    if (!presenter.Open(why)) {
      std::fprintf(stderr, "tessaloc: cannot draw into the window: %s\n", why.c_str());
      SDL_DestroyWindow(sdlWindow);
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
              SetFullscreen(sdlWindow, fullscreen);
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
  SDL_DestroyWindow(sdlWindow);
  SDL_Quit();
  return status;
}
