#include "support/pack_fixture.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>

#include "authoring/anim_writer.h"
#include "authoring/fli_writer.h"
#include "authoring/iff_writer.h"
#include "platform/platform.h"
#include "show/show.h"
#include "show/show_state.h"

namespace pack_fixture {

Bytes Record(const Bytes& blob) {
  uint32_t n = static_cast<uint32_t>(blob.size());
  Bytes out(4 + blob.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(n >> (8 * i));
  std::copy(blob.begin(), blob.end(), out.begin() + 4);
  return out;
}

Bytes Pack(const std::vector<Bytes>& blobs) {
  Bytes out;
  for (const Bytes& b : blobs) {
    Bytes r = Record(b);
    size_t at = out.size();
    out.resize(at + r.size());
    std::copy(r.begin(), r.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

Bytes Script(const std::vector<ScriptLine>& lines) {
  Bytes out;
  for (const ScriptLine& l : lines) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(l.timing >> (8 * i)));
    out.push_back(l.control);
  }
  for (int i = 0; i < 4; ++i) out.push_back(0xFF);
  return out;
}

void InstallScript(const Bytes& script) {
  static Bytes kept;
  kept = script;
  activeScript = kept.data();
  activeScriptSize = static_cast<uint32_t>(kept.size());
}

Bytes Picture320Blob(uint8_t seed) {
  std::vector<uint8_t> pixels(320 * 200);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i / 320 + seed) & 0x0F);
  std::vector<uint8_t> rgb(768);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + seed * 13);
  return WritePicture320(pixels.data(), rgb.data());
}

Bytes Picture640Blob(uint8_t seed) {
  std::vector<uint8_t> pixels(640 * 480);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(((i % 640) / 160 + seed) & 3);
  const uint8_t rgb[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  return WritePicture640(pixels.data(), rgb);
}

Bytes AnimBlob(uint8_t seed) {
  AnimSource source;
  source.rgb.resize(3 * 16);
  for (size_t i = 0; i < source.rgb.size(); ++i) source.rgb[i] = static_cast<uint8_t>(i * 16 + seed);
  for (int f = 0; f < 4; ++f) {
    std::vector<uint8_t> frame(320 * 200);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(((i % 320) / 20 + f + seed) & 0x0F);
    source.frames.push_back(frame);
  }
  return WriteAnim(source);
}

Bytes FliBlob(uint8_t seed) {
  FliSource source;
  source.speed = 3;
  for (int f = 0; f < 3; ++f) {
    std::vector<uint8_t> frame(64000);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i / 320 + f * 8 + seed);
    source.frames.push_back(frame);
  }
  std::array<uint8_t, 768> palette{};
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>((i + seed) & 63);
  source.palettes.push_back(palette);
  return WriteFli(source);
}

std::vector<Bytes> BuiltInScriptBlobs() {
  std::vector<Bytes> blobs;
  for (uint8_t i = 0; i < 6; ++i) blobs.push_back(Picture320Blob(i));
  for (uint8_t i = 0; i < 5; ++i) blobs.push_back(AnimBlob(i));
  blobs.push_back(FliBlob(0));
  blobs.push_back(AnimBlob(5));
  blobs.push_back(FliBlob(1));
  blobs.push_back(AnimBlob(6));
  blobs.push_back(Picture320Blob(6));
  for (uint8_t i = 0; i < 3; ++i) blobs.push_back(Picture640Blob(i));
  return blobs;
}

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    char name[64];
    std::snprintf(name, sizeof name, "tessaloc-spine-%08x", static_cast<unsigned>(rd()));
    path_ = std::filesystem::temp_directory_path() / name;
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const Bytes& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void RecordingHost::Frame(const machine::VgaFrame& frame) {
  uint32_t crc = 0;
  if (withCrc_ && frame.rgb != nullptr) {
    crc = static_cast<uint32_t>(crc32(0L, frame.rgb, static_cast<uInt>(frame.width * frame.height * 3u)));
  }
  frames.push_back(FrameRecord{frame.number, frame.time, frame.mode, frame.width, frame.height, crc});
}

machine::Config ConfigIn(const std::filesystem::path& dir, uint32_t conventionalKb, uint32_t extendedKb) {
  machine::Config config;
  config.directory = dir.string();
  config.conventionalKb = conventionalKb;
  config.extendedKb = extendedKb;
  return config;
}

void PowerOn(const machine::Config& config, machine::Host* host) {
  machine::Reset(config);
  machine::SetHost(host);
  ResetProgramState();
}

std::string Describe(const machine::TraceEvent& e) {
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
      if (e.port == 0x10 && (e.ax >> 8) == 0x0E) return std::string("tty ") + static_cast<char>(e.ax & 0xFF);
      if (e.port == 0x21) {
        switch (e.ax >> 8) {
          case 0x3D: {
            // The name as DOS sees it, at DS:DX.
            uint32_t linear = uint32_t{realModeRegisters.ds} * 16 + e.dx;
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

TraceRecorder::TraceRecorder() {
  machine::SetTrace([this](const machine::TraceEvent& e) {
    events.push_back(e);
    if (onEvent) onEvent(e);
    std::string w = Describe(e);
    if (!w.empty()) {
      words.push_back(w);
      wordTimes.push_back(e.time);
    }
  });
}

TraceRecorder::~TraceRecorder() { machine::SetTrace(nullptr); }

std::string FindInOrder(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    size_t from = at;
    const std::string& want = expected[i];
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
    ++at;
  }
  return "";
}

}  // namespace pack_fixture
