// SPDX-License-Identifier: GPL-3.0-or-later
// The host boundary's machine side: which front end gets frames, text and
// the exit, and the plain one used when none is set (text to stdout,
// diagnostics to stderr, sleeps on a condition variable).
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/machine_internal.h"

namespace machine {

namespace {

Host plainHost;
// Set on the machine thread; read by others (a key's wake, a diagnostic).
std::atomic<Host*> host{nullptr};

// The plain sleep: a key from another thread ends it. Never destroyed: a
// front end's exit() (Xlib's, when the display is lost) runs destructors
// while the machine thread still sleeps here, and destroying a condition
// variable waits for its sleepers, which go on sleeping.
std::mutex& sleepMutex = *new std::mutex;
std::condition_variable& sleepSignal = *new std::condition_variable;
bool keyWake = false;  // guarded by sleepMutex

}  // namespace

void Host::Teletype(char ch) {
  std::fputc(ch, stdout);
  if (ch == '\n') std::fflush(stdout);
}

void Host::Report(const Diagnostic& message) { std::fprintf(stderr, "%s\n", message.text); }

bool Host::SleepUntil(Time at) {
  std::unique_lock<std::mutex> lock(sleepMutex);
  const bool woken = sleepSignal.wait_until(lock, HostDeadline(at), [] { return keyWake; });
  keyWake = false;
  return woken;
}

void Host::Wake() {
  {
    std::lock_guard<std::mutex> lock(sleepMutex);
    keyWake = true;
  }
  sleepSignal.notify_one();
}

void SetHost(Host* newHost) { host.store(newHost); }

Host* CurrentHost() {
  Host* current = host.load();
  return current != nullptr ? current : &plainHost;
}

Host* FrameHost() { return host.load(); }

void ResetHostWake() {
  std::lock_guard<std::mutex> lock(sleepMutex);
  keyWake = false;
}

}  // namespace machine

void ReportDiagnostic(machine::Severity severity, const char* source, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  machine::CurrentHost()->Report(machine::Diagnostic{source, severity, text});
}
