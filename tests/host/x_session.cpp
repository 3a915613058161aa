// SPDX-License-Identifier: GPL-3.0-or-later
#include "x_session.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "show_folder.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Gives the tests a private Xvfb server to look at and steer windows in, and child programs whose
// output and exit status they can check. XSession::Start loads libX11 at run time, forks Xvfb,
// learns its display number through a pipe and opens a connection; the window, key and capture
// calls then go through that function table and connection, so Start must have succeeded before
// them. Without the Xlib headers a set of stubs takes its place, and Start reports why.
// ChildProcess stands apart from X: it forks a program, and a positive pid_ marks a child that has
// not been reaped yet.
#define TESSALOC_HAVE_XLIB_HEADERS 1
#endif

namespace hosttest {

void SleepSeconds(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

#ifdef TESSALOC_HAVE_XLIB_HEADERS

// Each member's type must match the real Xlib prototype, because dlsym returns a bare address and
// the compiler cannot check the two against each other.
struct XSession::Api {
  Display* (*openDisplay)(const char*);
  int (*closeDisplay)(Display*);
  Status (*queryTree)(Display*, Window, Window*, Window*, Window**, unsigned int*);
  Status (*fetchName)(Display*, Window, char**);
  int (*free)(void*);
  Status (*getWindowAttributes)(Display*, Window, XWindowAttributes*);
  int (*moveResizeWindow)(Display*, Window, int, int, unsigned int, unsigned int);
  Atom (*internAtom)(Display*, const char*, Bool);
  Status (*sendEvent)(Display*, Window, Bool, long, XEvent*);
  XImage* (*getImage)(Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int);
  int (*sync)(Display*, Bool);
  int (*flush)(Display*);
  KeyCode (*keysymToKeycode)(Display*, KeySym);
  // Null when libXtst or its symbol is missing; HasXTest tests this before a key is sent.
  int (*testFakeKeyEvent)(Display*, unsigned int, Bool, unsigned long);
  XErrorHandler (*setErrorHandler)(XErrorHandler);
};

namespace {

// T is deduced from the Api member passed as out, so the member's declaration alone decides the
// type the address is cast to.
template <typename T>
bool Load(void* library, const char* name, T& out) {
  out = reinterpret_cast<T>(dlsym(library, name));
  return out != nullptr;
}

Display* Dpy(void* connection) { return static_cast<Display*>(connection); }

// The show's windows come and go while the tests walk the window tree (SDL
// makes short-lived windows of its own); Xlib's default handler would end the
// test program on the first BadWindow. A failed request just fails its call.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The order matters: the connection is closed while the server still runs and libX11 is still
// mapped, and the libraries go last because the table points into them. Every step copes with a
// Start that stopped halfway.
XSession::~XSession() {
  if (connection_ != nullptr) api_->closeDisplay(Dpy(connection_));
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  delete api_;
  if (xtest_ != nullptr) dlclose(xtest_);
  if (xlib_ != nullptr) dlclose(xlib_);
}

// Call it once per object. An early false leaves whatever was already loaded or forked in the
// members, and the destructor releases it.
bool XSession::Start(int width, int height, std::string& why) {
  if (!OnPath("Xvfb")) {
    why = "Xvfb (package xvfb) is not installed";
    return false;
  }
  xlib_ = dlopen("libX11.so.6", RTLD_NOW);
  if (xlib_ == nullptr) {
    why = "libX11.so.6 cannot be loaded";
    return false;
  }
  // The braces zero every pointer, so testFakeKeyEvent reads as null if it is never loaded.
  api_ = new Api{};
  if (!Load(xlib_, "XOpenDisplay", api_->openDisplay) || !Load(xlib_, "XCloseDisplay", api_->closeDisplay) ||
      !Load(xlib_, "XQueryTree", api_->queryTree) || !Load(xlib_, "XFetchName", api_->fetchName) ||
      !Load(xlib_, "XFree", api_->free) || !Load(xlib_, "XGetWindowAttributes", api_->getWindowAttributes) ||
      !Load(xlib_, "XMoveResizeWindow", api_->moveResizeWindow) || !Load(xlib_, "XInternAtom", api_->internAtom) ||
      !Load(xlib_, "XSendEvent", api_->sendEvent) || !Load(xlib_, "XGetImage", api_->getImage) ||
      !Load(xlib_, "XSync", api_->sync) || !Load(xlib_, "XFlush", api_->flush) ||
      !Load(xlib_, "XKeysymToKeycode", api_->keysymToKeycode) ||
      !Load(xlib_, "XSetErrorHandler", api_->setErrorHandler)) {
    why = "libX11 lacks a function the tests use";
    return false;
  }
  xtest_ = dlopen("libXtst.so.6", RTLD_NOW);
  // The result is ignored on purpose: a session without XTest can still find, resize and capture
  // windows, and only Key and Tap return false.
  if (xtest_ != nullptr) Load(xtest_, "XTestFakeKeyEvent", api_->testFakeKeyEvent);

  int fds[2];
  if (pipe(fds) != 0) {
    why = "no pipe";
    return false;
  }
  // Width, height and colour depth as Xvfb wants them: 640 and 480 give "640x480x24".
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string displayFd = std::to_string(fds[1]);
  // A failed fork leaves -1 here and takes the parent's path below, where the pipe ends without a
  // number and Start returns false.
  server_ = fork();
  if (server_ == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // With -displayfd the server picks a free display itself and writes its number and a newline
    // to that descriptor, so parallel tests do not fight over one. The descriptor survives the
    // exec under the same number. -noreset keeps the server from resetting when its last client
    // leaves.
    execlp("Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", screen.c_str(), "-ac", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers copied
    // from the parent, and the closing pipe ends the parent's read.
    _exit(127);
  }
  // The parent must drop its own write end before reading, or a server that dies early would never
  // show as end of file and the loop would hang.
  close(fds[1]);
  std::string number;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(fds[0]);
  if (number.empty()) {
    why = "Xvfb did not start";
    return false;
  }
  display_ = ":" + number;
  // The handler is global to the process, not tied to this connection.
  api_->setErrorHandler(IgnoreXError);
  connection_ = api_->openDisplay(display_.c_str());
  if (connection_ == nullptr) {
    why = "cannot connect to Xvfb at " + display_;
    return false;
  }
  return true;
}

bool XSession::HasXTest() const { return api_ != nullptr && api_->testFakeKeyEvent != nullptr; }

namespace {

// Depth first, a window before its children, and the first exact match wins. A window that
// vanishes during the walk makes its requests fail and counts as no match, so the search goes on
// with its siblings.
Window FindNamed(XSession::Api* api, Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (api->fetchName(d, w, &name) && name != nullptr) {
    const bool match = title == name;
    api->free(name);
    if (match) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!api->queryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) found = FindNamed(api, d, children[i], title);
  if (children != nullptr) api->free(children);
  return found;
}

}  // namespace

// Looks every 50 ms. A window that has the title but is not yet viewable, meaning it or an
// ancestor is unmapped, keeps the wait going, since it could not be captured.
unsigned long XSession::WaitForWindow(const std::string& title, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    Display* d = Dpy(connection_);
    const Window w = FindNamed(api_, d, DefaultRootWindow(d), title);
    if (w != 0) {
      XWindowAttributes attributes{};
      if (api_->getWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable) return w;
    }
    SleepSeconds(0.05);
  }
  return 0;
}

// The map state is not asked for, so a hidden window with the title still counts as left.
bool XSession::WaitForNoWindow(const std::string& title, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    Display* d = Dpy(connection_);
    if (FindNamed(api_, d, DefaultRootWindow(d), title) == 0) return true;
    SleepSeconds(0.05);
  }
  return false;
}

// width and height are written only on success.
bool XSession::WindowSize(unsigned long window, int& width, int& height) {
  XWindowAttributes attributes{};
  if (!api_->getWindowAttributes(Dpy(connection_), window, &attributes)) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

bool XSession::Resize(unsigned long window, int width, int height) {
  // At the origin, so that the whole window stays on the screen for capture.
  api_->moveResizeWindow(Dpy(connection_), window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // Waits until the server has handled the request; the program that owns the window may still
  // have to react to its new size.
  Sync();
  return true;
}

// This only asks: the program decides when to end, so follow it with WaitForNoWindow or
// ChildProcess::Wait.
bool XSession::Close(unsigned long window) {
  Display* d = Dpy(connection_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = api_->internAtom(d, "WM_PROTOCOLS", False);
  // Format 32 means the data is read as longs, which is why data.l is filled below.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(api_->internAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  const bool ok = api_->sendEvent(d, window, False, NoEventMask, &event) != 0;
  Sync();
  return ok;
}

bool XSession::Key(unsigned long keysym, bool down) {
  if (!HasXTest()) return false;
  Display* d = Dpy(connection_);
  // Zero means that no key of the server's keyboard map yields this keysym.
  const KeyCode code = api_->keysymToKeycode(d, keysym);
  if (code == 0) return false;
  // The key goes to whatever window has the focus, as from a real keyboard. CurrentTime is zero,
  // here a delay of none.
  api_->testFakeKeyEvent(d, code, down ? True : False, CurrentTime);
  Sync();
  return true;
}

// The key stays down for 50 ms, so that a program which samples the key state has time to notice
// it.
bool XSession::Tap(unsigned long keysym) {
  if (!Key(keysym, true)) return false;
  SleepSeconds(0.05);
  return Key(keysym, false);
}

// The window must be viewable and wholly on the screen, or the server refuses XGetImage; the error
// handler swallows that error and the null image gives false.
bool XSession::Capture(unsigned long window, host::RgbImage& image) {
  int width = 0, height = 0;
  if (!WindowSize(window, width, height)) return false;
  XImage* x = api_->getImage(Dpy(connection_), window, 0, 0, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (x == nullptr) return false;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  // Counts the zero bits below a channel's mask: 0xff0000 gives 16, 0x00ff00 gives 8 and 0x0000ff
  // gives 0. The test for zero keeps an empty mask from looping forever.
  auto shift = [](unsigned long mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  const int rs = shift(x->red_mask), gs = shift(x->green_mask), bs = shift(x->blue_mask);
  for (int y = 0; y < height; ++y) {
    for (int px = 0; px < width; ++px) {
      const unsigned long p = x->f.get_pixel(x, px, y);
      // Rows follow each other without padding: at width 320, pixel 5 of row 2 starts at byte (2 *
      // 320 + 5) * 3 = 1935.
      uint8_t* out = image.rgb.data() + (static_cast<size_t>(y) * width + px) * 3;
      out[0] = static_cast<uint8_t>((p & x->red_mask) >> rs);
      out[1] = static_cast<uint8_t>((p & x->green_mask) >> gs);
      out[2] = static_cast<uint8_t>((p & x->blue_mask) >> bs);
    }
  }
  x->f.destroy_image(x);
  return true;
}

void XSession::Sync() {
  if (connection_ != nullptr) api_->sync(Dpy(connection_), False);
}

// Clearing connection_ and server_ turns later Sync calls and the destructor's closing steps into
// no-ops.
void XSession::KillServer() {
  if (connection_ != nullptr) api_->closeDisplay(Dpy(connection_));
  connection_ = nullptr;
  if (server_ > 0) {
    kill(server_, SIGKILL);
    waitpid(server_, nullptr, 0);
  }
  server_ = -1;
}

#else  // no Xlib headers

struct XSession::Api {};
XSession::~XSession() = default;
bool XSession::Start(int, int, std::string& why) {
  why = "built without the Xlib headers";
  return false;
}
bool XSession::HasXTest() const { return false; }
unsigned long XSession::WaitForWindow(const std::string&, double) { return 0; }
// True, unlike the other stubs: with no session there is no window left to wait for.
bool XSession::WaitForNoWindow(const std::string&, double) { return true; }
bool XSession::WindowSize(unsigned long, int&, int&) { return false; }
bool XSession::Resize(unsigned long, int, int) { return false; }
bool XSession::Close(unsigned long) { return false; }
bool XSession::Key(unsigned long, bool) { return false; }
bool XSession::Tap(unsigned long) { return false; }
bool XSession::Capture(unsigned long, host::RgbImage&) { return false; }
void XSession::Sync() {}
void XSession::KillServer() {}

#endif

// --- ChildProcess -------------------------------------------------------------

ChildProcess::~ChildProcess() {
  // The waitpid after the kill collects the child, so no zombie outlives the object.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// True means only that the fork worked. A failed chdir or exec shows up later as exit status 126
// or 127. dir should be absolute, because the output paths built from it are opened after the
// chdir; program is not searched for on PATH.
bool ChildProcess::Start(const std::string& dir, const std::string& program, const std::vector<std::string>& env,
                         const std::vector<std::string>& args) {
  dir_ = dir;
  const std::string out = dir + "/out.txt", err = dir + "/err.txt";
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const std::string& setting : env) {
      // Splits at the first equals sign, so "A=b=c" sets A to "b=c".
      const size_t eq = setting.find('=');
      setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    }
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    // Ignored signals stay ignored across an exec; the defaults are restored so that Signal can
    // end the program even if the test runner ignores them.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return true;
}

// Also collects the child once it has ended and stores its status. pid_ is then cleared, so a
// later Signal cannot hit another process that was given the same number.
bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  // A child ended by a signal has no exit status and is recorded as -1.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  return false;
}

void ChildProcess::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

// Checks every 20 ms. Running comes before the clock, so a child that has already ended gives its
// status even when seconds is 0.
int ChildProcess::Wait(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (Running()) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    SleepSeconds(0.02);
  }
  return status_;
}

std::string ChildProcess::Out() const { return ReadFileText(dir_ + "/out.txt"); }
std::string ChildProcess::Err() const { return ReadFileText(dir_ + "/err.txt"); }

}  // namespace hosttest
