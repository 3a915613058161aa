#include "support/machine_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "platform/platform.h"

namespace machine_fixture {

void RecordingHost::Frame(const machine::VgaFrame& frame) {
  KeptFrame kept;
  kept.number = frame.number;
  kept.time = frame.time;
  kept.mode = frame.mode;
  kept.width = frame.width;
  kept.height = frame.height;
  if (keepPixels_) kept.rgb.assign(frame.rgb, frame.rgb + size_t{frame.width} * frame.height * 3);
  frames.push_back(std::move(kept));
}

TraceRecorder::TraceRecorder() {
  machine::SetTrace([this](const machine::TraceEvent& event) { events.push_back(event); });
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

TempDir::TempDir() {
  std::random_device seed;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("tessaloc-test-" + std::to_string(getpid()) + "-" + std::to_string(seed()));
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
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
  while (InPortByte(0x3DA) & 0x08) {
  }
  while (!(InPortByte(0x3DA) & 0x08)) {
  }
}

std::string FirstPixelDifference(const uint8_t* expected, const uint8_t* actual, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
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
