// Data packs, scripts and a recording front end for tests of the show's spine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"

namespace pack_fixture {

using Bytes = std::vector<uint8_t>;

// One record: the blob's length (little-endian) and the blob.
Bytes Record(const Bytes& blob);
Bytes Pack(const std::vector<Bytes>& blobs);

struct ScriptLine {
  uint32_t timing;
  uint8_t control;
};
constexpr uint32_t Timing(uint16_t ms, uint16_t rate) { return uint32_t{rate} << 16 | ms; }
// The entries packed as the show stores them, then the end mark.
Bytes Script(const std::vector<ScriptLine>& lines);
// Makes the show run script (kept alive here); call after ResetProgramState.
void InstallScript(const Bytes& script);

// Small valid blobs of each kind; seed varies the picture.
Bytes Picture320Blob(uint8_t seed);
Bytes Picture640Blob(uint8_t seed);
Bytes AnimBlob(uint8_t seed);
Bytes FliBlob(uint8_t seed);
// The 19 blobs of the built-in script, in its order.
std::vector<Bytes> BuiltInScriptBlobs();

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

struct FrameRecord {
  uint64_t number;
  machine::Time time;
  uint8_t mode;
  uint16_t width, height;
  uint32_t crc;
};

// Keeps everything the machine hands to the front end.
class RecordingHost : public machine::Host {
 public:
  explicit RecordingHost(bool withCrc = false) : withCrc_(withCrc) {}
  void Frame(const machine::VgaFrame& frame) override;
  void Teletype(char ch) override { text += ch; }
  void Finish(int status) override { finishedStatus = status; }

  std::string text;
  std::vector<FrameRecord> frames;
  int finishedStatus = -1;

 private:
  bool withCrc_;
};

// Power-on in dir with the given memory, reset of the program, a host.
machine::Config ConfigIn(const std::filesystem::path& dir, uint32_t conventionalKb = 600,
                         uint32_t extendedKb = 15360);
void PowerOn(const machine::Config& config, machine::Host* host);

// One trace event in words, for order checks: "int10 ax=000d", "tty T",
// "vector 1", "callback 1", "freed 1", "out 43=36", "open VELTRA.DAT mode 2",
// "read 4", "close", "exit 0". Empty for the events the order checks leave
// out (video memory and DAC ports, end of interrupt, keyboard acknowledge).
// Call it from the trace hook: a DOS open's name is read from memory then.
std::string Describe(const machine::TraceEvent& event);

// Attaches itself as the machine's trace for its lifetime.
class TraceRecorder {
 public:
  TraceRecorder();
  ~TraceRecorder();
  std::vector<machine::TraceEvent> events;
  std::vector<std::string> words;       // Describe of each kept event
  std::vector<machine::Time> wordTimes;
  // Called for every event, while the program is inside the traced call.
  std::function<void(const machine::TraceEvent&)> onEvent;
};

// "" when expected appears in order within actual, else where it stops. An
// expected word ending in '*' matches every word that begins with the rest.
std::string FindInOrder(const std::vector<std::string>& actual, const std::vector<std::string>& expected);

}  // namespace pack_fixture
