// SPDX-License-Identifier: GPL-3.0-or-later
// A private X server (Xvfb) for the window tests, driven through Xlib and
// XTest loaded at run time (the tests link no X library).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/frame_image.h"

namespace hosttest {

class XSession {
 public:
  XSession() = default;
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;
  ~XSession();

  // False with why when Xvfb or the X libraries are missing.
  bool Start(int width, int height, std::string& why);
  const std::string& DisplayName() const { return display_; }
  bool HasXTest() const;

  // The top-level window with this title, 0 when none appears in time.
  unsigned long WaitForWindow(const std::string& title, double seconds);
  // Waits until no window of that title is left (a show that ended); false
  // when one is still there after seconds.
  bool WaitForNoWindow(const std::string& title, double seconds);
  bool WindowSize(unsigned long window, int& width, int& height);
  bool Resize(unsigned long window, int width, int height);
  bool Close(unsigned long window);  // WM_DELETE_WINDOW, as a window manager sends it
  // Key press and release through XTest; keysym from X11/keysymdef.h.
  bool Key(unsigned long keysym, bool down);
  bool Tap(unsigned long keysym);
  // The window's pixels as RGB.
  bool Capture(unsigned long window, host::RgbImage& image);
  void Sync();
  // The server dies (SIGKILL) as a crashed one would, its clients' connections
  // cut; ours is closed first, since Xlib ends a program whose server is gone.
  void KillServer();

 public:
  struct Api;  // the X functions, loaded at run time

 private:
  Api* api_ = nullptr;
  void* xlib_ = nullptr;
  void* xtest_ = nullptr;
  void* connection_ = nullptr;
  pid_t server_ = -1;
  std::string display_;
};

// A started program with its output in files; Wait gives its exit status.
class ChildProcess {
 public:
  ~ChildProcess();
  // Runs program with args in dir with extra "NAME=value" settings, stdout
  // and stderr into dir/out.txt and dir/err.txt.
  bool Start(const std::string& dir, const std::string& program, const std::vector<std::string>& env,
             const std::vector<std::string>& args = {});
  bool Running();
  void Signal(int signal);
  // Exit status, -1 on a timeout (the child is then killed) or a crash.
  int Wait(double seconds);
  std::string Out() const;
  std::string Err() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string dir_;
};

void SleepSeconds(double seconds);

}  // namespace hosttest
