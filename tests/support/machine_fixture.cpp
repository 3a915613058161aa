// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/machine_fixture.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "platform/platform.h"

namespace machine_fixture {

// Gives the tests their view of the emulated PC: frames kept from the host interface, trace events
// put into words, and a way to run a callable as the machine's program. The trace hook words
// events as they happen, and FindInOrder later compares the words with an expected sequence. A
// temporary directory can hold the files of a run, with VirtualConfig pointing the machine at it.
// The recorder and the directory tidy up in their destructors.
void RecordingHost::Frame(const machine::VgaFrame& frame) {
  KeptFrame kept;
  kept.number = frame.number;
  kept.time = frame.time;
  kept.mode = frame.mode;
  kept.width = frame.width;
  kept.height = frame.height;
  if (keepPixels_) kept.rgb.assign(frame.rgb, frame.rgb + size_t{frame.width} * frame.height * 3);
  if (withCrc_ && frame.rgb != nullptr) {
    kept.crc = static_cast<uint32_t>(crc32(0L, frame.rgb, static_cast<uInt>(frame.width * frame.height * 3u)));
  }
  frames.push_back(std::move(kept));
}

TraceRecorder::TraceRecorder() {
  // The hook holds this, so the recorder must stay where it is, and the destructor has to detach
  // the hook before the object goes.
  machine::SetTrace([this](const machine::TraceEvent& event) {
    events.push_back(event);
    if (onEvent) onEvent(event);
    std::string word = Describe(event);
    if (!word.empty()) {
      // Both vectors grow together, so wordTimes[i] is the time of words[i]; events without a word
      // are in neither.
      words.push_back(word);
      wordTimes.push_back(event.time);
    }
  });
}

TraceRecorder::~TraceRecorder() { machine::SetTrace(nullptr); }

std::vector<uint8_t> TraceRecorder::WritesTo(uint16_t port) const {
  std::vector<uint8_t> values;
  for (const machine::TraceEvent& event : events) {
    if (event.kind == machine::TraceKind::PortWrite && event.port == port) values.push_back(static_cast<uint8_t>(event.value));
  }
  return values;
}

std::vector<machine::TraceEvent> TraceRecorder::OfKind(machine::TraceKind kind) const {
  std::vector<machine::TraceEvent> found;
  for (const machine::TraceEvent& event : events) {
    if (event.kind == kind) found.push_back(event);
  }
  return found;
}

std::string Describe(const machine::TraceEvent& e) {
  // The longest text is an open: 64 characters of name and the words around it come to 79 bytes
  // with the closing zero.
  char buf[96];
  switch (e.kind) {
    case machine::TraceKind::PortWrite:
      switch (e.port) {
        case 0x40:
        case 0x43:
          std::snprintf(buf, sizeof buf, "out %02x=%02x", e.port, static_cast<unsigned>(e.value));
          return buf;
        default:
          return "";
      }
    case machine::TraceKind::PortRead:
    case machine::TraceKind::IrqTaken:
      return "";
    case machine::TraceKind::RealModeInt:
      // AH 0Eh is teletype output with the character in AL, so ax 0E54h gives "tty T". Other int
      // 10h calls take the general form below.
      if (e.port == 0x10 && (e.ax >> 8) == 0x0E) return std::string("tty ") + static_cast<char>(e.ax & 0xFF);
      if (e.port == 0x21) {
        switch (e.ax >> 8) {
          case 0x3D: {
            // The name as DOS sees it, at DS:DX.
            uint32_t linear = uint32_t{realModeRegisters.ds} * 16 + e.dx;
            // Segment times 16 plus offset gives the address, so 2000:0010 is 20010h. The copy
            // stops at the zero byte, after 64 characters or at 1 MB, which bounds it when no zero
            // byte follows.
            std::string name;
            const uint8_t* memory = machine::ConventionalMemory();
            while (linear < 0x100000 && memory[linear] != 0 && name.size() < 64) name += static_cast<char>(memory[linear++]);
            std::snprintf(buf, sizeof buf, "open %s mode %u", name.c_str(), static_cast<unsigned>(e.ax & 0xFF));
            return buf;
          }
          case 0x3F:
            std::snprintf(buf, sizeof buf, "read %u", static_cast<unsigned>(e.cx));
            return buf;
          case 0x3E:
            return "close";
          default:
            break;
        }
      }
      std::snprintf(buf, sizeof buf, "int%02x ax=%04x", e.port, e.ax);
      return buf;
    case machine::TraceKind::VectorSet:
      std::snprintf(buf, sizeof buf, "vector %u", e.port);
      return buf;
    case machine::TraceKind::CallbackSet:
      std::snprintf(buf, sizeof buf, "callback %u", e.port);
      return buf;
    case machine::TraceKind::CallbackFreed:
      std::snprintf(buf, sizeof buf, "freed %u", e.port);
      return buf;
    case machine::TraceKind::Exit:
      std::snprintf(buf, sizeof buf, "exit %u", static_cast<unsigned>(e.value));
      return buf;
  }
  return "";
}

std::string FindInOrder(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    size_t from = at;
    const std::string& want = expected[i];
    // The star itself is not compared: "int10*" matches "int10 ax=000d", and "*" alone matches any
    // word.
    bool prefix = !want.empty() && want.back() == '*';
    auto matches = [&](const std::string& w) {
      return prefix ? w.compare(0, want.size() - 1, want, 0, want.size() - 1) == 0 : w == want;
    };
    while (at < actual.size() && !matches(actual[at])) ++at;
    if (at == actual.size()) {
      std::string context;
      for (size_t k = from; k < actual.size() && k < from + 12; ++k) context += "\n  " + actual[k];
      return "expected step " + std::to_string(i) + " \"" + expected[i] + "\" not found after position " +
             std::to_string(from) + "; the trace there:" + context;
    }
    // Going past the match keeps one word from serving two steps, as when "vector 1" is expected
    // twice.
    ++at;
  }
  return "";
}

TempDir::TempDir() {
  std::random_device seed;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("tessaloc-test-" + std::to_string(getpid()) + "-" + std::to_string(seed()));
    // create_directory returns false for a directory that already exists, and the loop tries
    // another name. Other failures throw, so they do not keep it going.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const Bytes& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

machine::Config VirtualConfig(const std::filesystem::path& dir) {
  machine::Config config;
  config.clock = machine::ClockMode::Virtual;
  config.directory = dir.string();
  return config;
}

namespace {

// machine::Run is given a plain function, so the callable waits here for RunCurrentBody. There is
// one slot, so a body must not call RunProgram itself.
std::function<void()> currentBody;

void RunCurrentBody() { currentBody(); }

}  // namespace

int RunProgram(std::function<void()> body) {
  currentBody = std::move(body);
  int status = machine::Run(RunCurrentBody);
  currentBody = nullptr;
  return status;
}

void WaitRetrace() {
  // Without this loop a call in the middle of a retrace would return at once, and two calls in a
  // row could see the same one.
  while (InPortByte(0x3DA) & 0x08) {
  }
  while (!(InPortByte(0x3DA) & 0x08)) {
  }
}

std::string FirstPixelDifference(const uint8_t* actual, const uint8_t* expected, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows follow one another without padding, three bytes a pixel: (2, 1) at width 320 starts
      // at byte 966.
      const uint8_t* e = expected + (size_t(y) * width + x) * 3;
      const uint8_t* a = actual + (size_t(y) * width + x) * 3;
      if (e[0] != a[0] || e[1] != a[1] || e[2] != a[2]) {
        char text[128];
        std::snprintf(text, sizeof text, "pixel (%d, %d): expected %02x%02x%02x, got %02x%02x%02x", x, y, e[0], e[1],
                      e[2], a[0], a[1], a[2]);
        return text;
      }
    }
  }
  return "";
}

}  // namespace machine_fixture
