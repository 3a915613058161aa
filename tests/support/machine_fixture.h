// SPDX-License-Identifier: GPL-3.0-or-later
// Shared helpers for tests that drive the emulated PC: a front end that
// keeps what it is handed, a trace recorder, a temporary directory, and
// ways to run a piece of program on the machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"

namespace machine_fixture {

using Bytes = std::vector<uint8_t>;

struct KeptFrame {
  uint64_t number = 0;
  machine::Time time = 0;
  uint8_t mode = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  Bytes rgb;         // empty unless the host keeps pixels
  uint32_t crc = 0;  // of the RGB24 picture; 0 unless the host takes it
};

// Keeps the frames, the teletype text and the exit status it is handed.
class RecordingHost : public machine::Host {
 public:
  explicit RecordingHost(bool keepPixels = true, bool withCrc = false)
      : keepPixels_(keepPixels), withCrc_(withCrc) {}
  void Frame(const machine::VgaFrame& frame) override;
  void Teletype(char ch) override { text += ch; }
  void Finish(int status) override {
    exitStatus = status;
    ++finishCalls;
  }

  std::vector<KeptFrame> frames;
  std::string text;
  int exitStatus = -1;
  int finishCalls = 0;

 private:
  bool keepPixels_;
  bool withCrc_;
};

// Attaches itself as the machine's trace for its lifetime.
class TraceRecorder {
 public:
  TraceRecorder();
  ~TraceRecorder();
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  std::vector<machine::TraceEvent> events;
  std::vector<std::string> words;  // Describe of each kept event
  std::vector<machine::Time> wordTimes;
  // Called for every event, while the program is inside the traced call.
  std::function<void(const machine::TraceEvent&)> onEvent;
  // Values written to port, in order.
  std::vector<uint8_t> WritesTo(uint16_t port) const;
  std::vector<machine::TraceEvent> OfKind(machine::TraceKind kind) const;
};

// One trace event in words, for order checks: "int10 ax=000d", "tty T",
// "vector 1", "callback 1", "freed 1", "out 43=36", "open VELTRA.DAT mode 2",
// "read 4", "close", "exit 0". Empty for the events the order checks leave
// out (video memory and DAC ports, end of interrupt, keyboard acknowledge).
// Call it from the trace hook: a DOS open's name is read from memory then.
std::string Describe(const machine::TraceEvent& event);

// "" when expected appears in order within actual, else where it stops. An
// expected word ending in '*' matches every word that begins with the rest.
std::string FindInOrder(const std::vector<std::string>& actual, const std::vector<std::string>& expected);

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  void Write(const std::string& name, const Bytes& bytes) const;

 private:
  std::filesystem::path path_;
};

// Virtual clock, the default memory sizes, no environment, files in dir.
machine::Config VirtualConfig(const std::filesystem::path& dir = ".");

// Runs body as the machine's program (machine::Run); returns the exit status.
int RunProgram(std::function<void()> body);

// Reads 3DAh until bit 3 is clear, then until it is set: returns at the
// start of a retrace, as a program's retrace wait does.
void WaitRetrace();

// "" when the two RGB24 pictures are equal, else the first differing pixel.
std::string FirstPixelDifference(const uint8_t* actual, const uint8_t* expected, int width, int height);

}  // namespace machine_fixture
