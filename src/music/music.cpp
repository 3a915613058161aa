// SPDX-License-Identifier: GPL-3.0-or-later
#include "music/music.h"

#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <signal.h>

#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/load_values.h"
#include "platform/ports.h"

MusicDriver musicDriver{};
MusicState musicState{};
// The player's module goes too: a stopped renderer, then the values above.
const ResetAtLoad musicAtLoad(ResetOrderMusic, ResetMusic);

namespace {

constexpr char UltrasndName[] = "ULTRASND";
constexpr uint32_t UltrasndNameLength = sizeof(UltrasndName) - 1;

// The block the player reads the file through; held for the load only.
constexpr uint32_t LowBlockSize = 65536;
constexpr uint16_t ReadPieceSize = 0x8000;
// Far beyond any 31-instrument MOD (128 8-channel patterns, 31 samples of
// 128 KiB); the rest of a larger file is never looked at.
constexpr uint32_t MaxModuleSize = 8u << 20;


// Clicks are avoided by ramping the output over this many frames (5 ms).
constexpr uint32_t FadeFrames = 240;

// ---------------------------------------------------------------------------
// The mixer. It runs on the host's audio thread; the show reaches it only
// through the calls below, each under the lock.

// libopenmpt's own warnings are not the user's business; its errors reach
// the user as one line from the caller.
void QuietLog(const char*, void*) {}

// Linear interpolation, as the card mixed; no model of the Amiga's output
// filter; no dither, so the same module gives the same bytes on every run.
constexpr int32_t LinearInterpolation = 2;
const openmpt_module_initial_ctl PlayerCtls[] = {
    {"render.resampler.emulate_amiga", "0"},
    {"dither", "0"},
    {"play.at_end", "continue"},
    {nullptr, nullptr},
};

// The song's samples are rendered in blocks of this many frames: the
// player's cost is mostly per call, and its mix differs by a step here and
// there with the size of what it is asked for, which the output's pulls
// must not decide.
constexpr uint32_t BlockFrames = 4096;

// Renders the song's blocks in order, ahead of the output, on a thread of
// its own where the machine's host allows it (else each block as it is
// pulled). Between Begin and End the module is the renderer's alone.
class BlockRenderer {
 public:
  ~BlockRenderer() { End(); }

  void Begin(openmpt_module* module, const char* path) {
    End();
    module_ = module;
    path_ = path;
    head_ = filled_ = 0;
    hungry_ = false;
    exhausted_ = false;
    stop_ = false;
    active_ = true;
    ahead_ = SoundCardRendersAhead();
    if (ahead_) {
      // The renderer takes no signals: they reach the thread that handles
      // them, never one that mixes while that thread goes on.
      sigset_t all, before;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, &before);
      thread_ = std::thread([this] { Run(); });
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
  }

  // Stops rendering ahead; what was rendered and not taken is dropped.
  void End() {
    if (!active_) return;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    active_ = false;
    module_ = nullptr;
  }

  bool Active() const { return active_; }

  // The next block into out; its frames, fewer than BlockFrames only when
  // the player failed (0 from then on).
  uint32_t Next(int16_t* out) {
    if (!ahead_) {
      if (exhausted_) return 0;
      const uint32_t count = RenderBlock(out);
      if (count < BlockFrames) exhausted_ = true;
      return count;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (filled_ == 0 && !exhausted_) {
      // Caught up: sleep until a few blocks are there, not for each one (a
      // wake-up can take longer than rendering a block). End wakes it too:
      // at exit() the renderer stops with the output still pulling.
      hungry_ = true;
      wake_.wait(lock, [this] { return filled_ >= WakeBlocks || exhausted_ || stop_; });
      hungry_ = false;
    }
    if (filled_ == 0) return 0;
    const uint32_t count = counts_[head_];
    std::memcpy(out, ring_[head_], size_t{count} * 4);
    head_ = (head_ + 1) % RingBlocks;
    --filled_;
    lock.unlock();
    wake_.notify_all();
    return count;
  }

 private:
  uint32_t RenderBlock(int16_t* out) {
    const uint32_t count = static_cast<uint32_t>(
        openmpt_module_read_interleaved_stereo(module_, static_cast<int32_t>(machine::AudioRate), BlockFrames, out));
    if (count < BlockFrames) {
      // A song that never ends gives fewer frames only when the player failed.
      const char* message = openmpt_module_error_get_last_message(module_);
      ReportDiagnostic(machine::Severity::Error, "music", "%s: the music stopped: %s", path_,
                       message && *message ? message : "the player rendered nothing more");
      openmpt_free_string(message);
    }
    return count;
  }

  void Run() {
    for (;;) {
      uint32_t slot = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || filled_ < RingBlocks; });
        if (stop_) return;
        slot = (head_ + filled_) % RingBlocks;
      }
      // The slot is not the consumer's until it is counted as filled.
      const uint32_t count = RenderBlock(ring_[slot]);
      bool wake = false;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        counts_[slot] = count;
        ++filled_;
        if (count < BlockFrames) exhausted_ = true;
        wake = !hungry_ || filled_ >= WakeBlocks || exhausted_;
      }
      if (wake) wake_.notify_all();
      if (count < BlockFrames) return;
    }
  }

  // 5.5 s of the song: the renderer never waits on an output that is busy
  // for a moment.
  static constexpr uint32_t RingBlocks = 64;
  // A caught-up output is woken when this many blocks are ready.
  static constexpr uint32_t WakeBlocks = 8;
  int16_t ring_[RingBlocks][BlockFrames * 2];
  uint32_t counts_[RingBlocks] = {};
  uint32_t head_ = 0;    // next block to hand out
  uint32_t filled_ = 0;  // blocks rendered and not taken
  bool exhausted_ = false;
  bool hungry_ = false;  // the output waits for blocks
  bool stop_ = false;
  bool active_ = false;
  bool ahead_ = false;   // on the thread, not as pulled
  openmpt_module* module_ = nullptr;
  const char* path_ = "";
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

class ModulePlayer : public machine::AudioSource {
 public:
  // Takes a module the loader has already shaped and wants `channels` of;
  // false with the reason in `why` (a static or libopenmpt-owned string
  // copied into the buffer).
  bool Load(const std::vector<uint8_t>& bytes, int32_t channels, char* why, size_t whySize) {
    int error = 0;
    const char* message = nullptr;
    openmpt_module_ext* fresh = openmpt_module_ext_create_from_memory(
        bytes.data(), bytes.size(), QuietLog, nullptr, openmpt_error_func_store, nullptr, &error, &message, PlayerCtls);
    if (!fresh) {
      std::snprintf(why, whySize, "%s", message && *message ? message : "the player refused it");
      openmpt_free_string(message);
      return false;
    }
    openmpt_free_string(message);
    openmpt_module* module = openmpt_module_ext_get_module(fresh);
    const char* type = openmpt_module_get_metadata(module, "type");
    const bool isMod = type && std::strcmp(type, "mod") == 0;
    openmpt_free_string(type);
    const int32_t got = openmpt_module_get_num_channels(module);
    openmpt_module_ext_interface_interactive2 interactive{};
    const bool canPan = openmpt_module_ext_get_interface(fresh, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE2, &interactive,
                                                         sizeof interactive) != 0 &&
                        interactive.set_channel_panning;
    if (!isMod || got != channels || !canPan) {
      if (!isMod) {
        std::snprintf(why, whySize, "read as another module format");
      } else if (got != channels) {
        std::snprintf(why, whySize, "read with %d channels, not %d", static_cast<int>(got), static_cast<int>(channels));
      } else {
        std::snprintf(why, whySize, "the player cannot set channel pans");
      }
      openmpt_module_ext_destroy(fresh);
      return false;
    }
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, LinearInterpolation);
    // The song never ends: after the last order it goes on from order 0
    // (the loader has cleared the restart byte).
    openmpt_module_set_repeat_count(module, -1);
    std::lock_guard<std::mutex> guard(lock_);
    Release();
    ext_ = fresh;
    module_ = module;
    setPanning_ = interactive.set_channel_panning;
    channels_ = channels;
    PanHard();
    return true;
  }

  void Unload() {
    std::lock_guard<std::mutex> guard(lock_);
    Release();
  }

  // From the first order, row 0, with a short fade-in.
  bool Start() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!module_ || failed_) return false;
    if (rendered_) {
      renderer_.End();
      openmpt_module_set_position_order_row(module_, 0, 0);
      PanHard();
      rendered_ = false;
      aheadAt_ = aheadCount_ = 0;
    }
    started_ = true;
    playing_ = true;
    gain_ = 0;
    return true;
  }

  // Silences with a short fade-out; the position is kept.
  void Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    playing_ = false;
  }

  void Render(int16_t* samples, uint32_t frames) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (!module_ || !started_ || failed_ || (!playing_ && gain_ == 0)) {
      std::memset(samples, 0, size_t{frames} * 4);
      return;
    }
    for (uint32_t done = 0; done < frames;) {
      if (aheadAt_ == aheadCount_ && !Refill()) {
        // The player failed: the music stops there and the show goes on.
        std::memset(samples + size_t{done} * 2, 0, size_t{frames - done} * 4);
        failed_ = true;
        break;
      }
      const uint32_t n = std::min(frames - done, aheadCount_ - aheadAt_);
      std::memcpy(samples + size_t{done} * 2, ahead_ + size_t{aheadAt_} * 2, size_t{n} * 4);
      aheadAt_ += n;
      done += n;
    }
    if (playing_ && gain_ == FadeFrames) return;
    for (uint32_t i = 0; i < frames; ++i) {
      if (playing_ && gain_ < FadeFrames) ++gain_;
      if (!playing_ && gain_ > 0) --gain_;
      samples[2 * i] = static_cast<int16_t>(samples[2 * i] * static_cast<int32_t>(gain_) / static_cast<int32_t>(FadeFrames));
      samples[2 * i + 1] =
          static_cast<int16_t>(samples[2 * i + 1] * static_cast<int32_t>(gain_) / static_cast<int32_t>(FadeFrames));
    }
  }

  // The next block of the song. False when nothing more comes (the player
  // failed).
  bool Refill() {
    aheadAt_ = 0;
    aheadCount_ = 0;
    if (!renderer_.Active()) {
      rendered_ = true;
      renderer_.Begin(module_, modulePath_);
    }
    aheadCount_ = renderer_.Next(ahead_);
    return aheadCount_ > 0;
  }

  // The name the module was loaded by, for the failure line.
  void SetPath(const char* path) {
    std::lock_guard<std::mutex> guard(lock_);
    std::snprintf(modulePath_, sizeof modulePath_, "%s", path);
  }

 private:
  // Left, right, right, left, repeating, all the way to each side.
  void PanHard() {
    for (int32_t c = 0; c < channels_; ++c) setPanning_(ext_, c, (c % 4 == 0 || c % 4 == 3) ? -1.0 : 1.0);
  }

  void Release() {
    renderer_.End();
    if (ext_) openmpt_module_ext_destroy(ext_);
    ext_ = nullptr;
    module_ = nullptr;
    setPanning_ = nullptr;
    channels_ = 0;
    started_ = false;
    playing_ = false;
    rendered_ = false;
    failed_ = false;
    aheadAt_ = aheadCount_ = 0;
    gain_ = 0;
  }

  std::mutex lock_;
  openmpt_module_ext* ext_ = nullptr;
  openmpt_module* module_ = nullptr;
  int (*setPanning_)(openmpt_module_ext*, int32_t, double) = nullptr;
  int32_t channels_ = 0;
  bool started_ = false;
  bool playing_ = false;
  bool rendered_ = false;  // the position has moved since the load or start
  bool failed_ = false;    // the player reported an error; silent from then on
  uint32_t gain_ = 0;      // 0 .. FadeFrames
  int16_t ahead_[BlockFrames * 2];
  uint32_t aheadAt_ = 0;     // next frame of ahead_ to hand out
  uint32_t aheadCount_ = 0;  // frames in ahead_
  BlockRenderer renderer_;
  char modulePath_[256] = "MURANE.MOD";
};

ModulePlayer modulePlayer;

// ---------------------------------------------------------------------------
// Silent driver: only the timer hook of its start and stop.

void SilentTick() { OutPortByte(PicCommandPort, PicEndOfInterrupt); }

void SetPitDivisor(uint16_t divisor) {
  OutPortByte(PitCommandPort, PitChannel0Mode3);
  OutPortByte(PitChannel0Port, static_cast<uint8_t>(divisor));
  OutPortByte(PitChannel0Port, static_cast<uint8_t>(divisor >> 8));
}

bool SilentDetect() { return true; }
bool SilentInit() { return true; }
void SilentShutdown() {}

void SilentStart() {
  musicState.savedIrq0 = GetIrqVector(0);
  musicState.irq0Hooked = 1;
  SetIrqVector(0, SilentTick);
  OutPortByte(PicMaskPort, static_cast<uint8_t>(InPortByte(PicMaskPort) & ~0x01));
  SetPitDivisor(SilentTimerDivisor);
}

void SilentStop() {
  if (musicState.irq0Hooked) {
    SetIrqVector(0, musicState.savedIrq0);
    musicState.irq0Hooked = 0;
  }
  SetPitDivisor(0);
}

void SilentUpload(const uint8_t*, uint32_t, uint32_t) {}
uint8_t SilentReadMemory(uint32_t) { return 0; }

void StorePanPositions(const uint8_t* table) {
  if (table) std::memcpy(musicState.panPositions, table, sizeof musicState.panPositions);
}

// ---------------------------------------------------------------------------
// Gravis UltraSound: the host's sound output plays the mixer.

bool GravisDetect() { return DetectSoundDevice() == 1; }

bool GravisInit() {
  if (musicState.audioOpen) return true;
  if (!SoundCardOpenOutput(&modulePlayer)) {
    ReportDiagnostic(machine::Severity::Warning, "music",
                     "Gravis UltraSound: no sound output could be opened; the music is silent");
    return false;
  }
  musicState.audioOpen = 1;
  return true;
}

void GravisShutdown() {
  if (!musicState.audioOpen) return;
  musicState.audioOpen = 0;
  SoundCardCloseOutput();
}

void GravisStart() { modulePlayer.Start(); }
void GravisStop() { modulePlayer.Stop(); }

void GravisUploadSigned(const uint8_t* data, uint32_t length, uint32_t address) {
  SoundCardUpload(data, length, address, SampleSigned);
}
void GravisUploadUnsigned(const uint8_t* data, uint32_t length, uint32_t address) {
  SoundCardUpload(data, length, address, SampleUnsigned);
}
void GravisUploadDelta(const uint8_t* data, uint32_t length, uint32_t address) {
  SoundCardUpload(data, length, address, SampleDelta);
}
uint8_t GravisReadMemory(uint32_t address) { return SoundCardRead(address); }

const MusicDriver Drivers[2] = {
    {SilentDetect, SilentInit, SilentShutdown, SilentStart, SilentStop, SilentUpload, SilentUpload,
     SilentUpload, SilentReadMemory, StorePanPositions, "No sound", 0},
    {GravisDetect, GravisInit, GravisShutdown, GravisStart, GravisStop, GravisUploadSigned,
     GravisUploadUnsigned, GravisUploadDelta, GravisReadMemory, StorePanPositions, "Gravis UltraSound", 1},
};

// ---------------------------------------------------------------------------
// ULTRASND=port,dma,dma,irq,irq: numbers are runs of the digits 0-9.

void ParseUltrasnd(const char* value) {
  uint32_t index = 0;
  const char* p = value;
  while (*p && index < 4) {
    if (*p < '0' || *p > '9') {
      ++p;
      continue;
    }
    uint32_t number = 0;
    const uint32_t base = index == 0 ? 16 : 10;
    const uint32_t limit = index == 0 ? 0xFFFF : 0xFF;
    for (; *p >= '0' && *p <= '9'; ++p) {
      number = number * base + static_cast<uint32_t>(*p - '0');
      if (number > limit) number = limit;  // absurd lengths saturate
    }
    if (index == 0) musicState.basePort = static_cast<uint16_t>(number);
    if (index == 3) musicState.irq = static_cast<uint8_t>(number == 2 ? 9 : number);
    ++index;
  }
}

// ---------------------------------------------------------------------------
// The file, read through DOS into the host's memory.

bool DosCall(uint16_t ax, uint16_t bx, uint16_t cx, uint32_t linear) {
  SetAx(ax);
  SetBx(bx);
  SetCx(cx);
  realModeRegisters.ds = RealModeSegment(linear);
  SetDx(RealModeOffset(linear));
  return (RealModeCall(0x21) & CarryFlag) == 0;
}

// False when it did not open, with the reason in why; bytes holds what
// could be read.
bool ReadModuleFile(const char* fileName, uint8_t* block, std::vector<uint8_t>& bytes, char* why, size_t whySize) {
  const uint32_t linear = ProgramToLinear(block);
  size_t nameLength = std::strlen(fileName);
  if (nameLength >= LowBlockSize) nameLength = LowBlockSize - 1;
  std::memcpy(block, fileName, nameLength);
  block[nameLength] = 0;
  if (!DosCall(0x3D00, 0, 0, linear)) {
    // The host's reason where DOS's code would hide it (a folder, a FIFO).
    const char* host = LastOpenFailure();
    if (host != nullptr && *host != '\0')
      std::snprintf(why, whySize, "%s", host);
    else
      std::snprintf(why, whySize, "%s: cannot be opened: %s (%u)", fileName, DosErrorText(GetAx()), unsigned{GetAx()});
    return false;
  }
  const uint16_t handle = GetAx();
  bytes.clear();
  while (bytes.size() < MaxModuleSize) {
    if (!DosCall(0x3F00, handle, ReadPieceSize, linear)) break;
    const uint16_t got = GetAx() <= ReadPieceSize ? GetAx() : ReadPieceSize;
    bytes.insert(bytes.end(), block, block + got);
    if (got < ReadPieceSize) break;
  }
  DosCall(0x3E00, handle, 0, linear);
  return true;
}

// 6 channels for "6CHN", 8 for "8CHN", 4 for every other tag.
uint32_t ModuleChannels(const std::vector<uint8_t>& bytes) {
  const uint8_t* tag = bytes.data() + 1080;
  if (std::memcmp(tag, "6CHN", 4) == 0) return 6;
  if (std::memcmp(tag, "8CHN", 4) == 0) return 8;
  return 4;
}

// The copy handed to the player, which reads far more than a 31-instrument
// MOD: every tag but "6CHN" and "8CHN" becomes "M.K.", so no other layout
// (xCHN, FLT8, 15 samples) is ever guessed from it. The restart byte is
// never followed: the song starts again from order 0.
void ShapeForPlayer(std::vector<uint8_t>& bytes) {
  if (ModuleChannels(bytes) == 4) std::memcpy(bytes.data() + 1080, "M.K.", 4);
  bytes[951] = 0;
}

// The 31 samples follow the patterns back to back, signed 8-bit; they go to
// the card one after another for as far as its memory reaches.
void UploadSamples(const std::vector<uint8_t>& bytes) {
  const uint32_t channels = ModuleChannels(bytes);
  uint32_t patterns = 0;
  for (uint32_t i = 0; i < 128 && bytes[952 + i] < 0x80; ++i) patterns = std::max<uint32_t>(patterns, bytes[952 + i]);
  uint64_t from = ModuleHeaderSize + uint64_t{patterns + 1} * 64 * channels * 4;
  uint32_t address = 0;
  for (uint32_t i = 0; i < 31; ++i) {
    const uint32_t at = 20 + i * 30 + 22;
    const uint32_t length = 2u * (uint32_t{bytes[at]} << 8 | bytes[at + 1]);
    if (from >= bytes.size() || address >= SoundCardMemorySize) return;
    const uint32_t available = static_cast<uint32_t>(std::min<uint64_t>(length, bytes.size() - from));
    musicDriver.uploadSigned(bytes.data() + from, available, address);
    from += length;
    address += length;
  }
}

}  // namespace

uint8_t DetectSoundDevice() {
  for (uint32_t i = 0;; ++i) {
    const char* entry = DosEnvironmentString(i);
    if (!entry) return 0;
    if (std::strncmp(entry, UltrasndName, UltrasndNameLength) != 0) continue;
    musicState.basePort = 0;
    musicState.irq = 0;
    const char* value = std::strchr(entry, '=');
    ParseUltrasnd(value ? value + 1 : "");
    return 1;
  }
}

void SelectSoundDriver(uint8_t n) { musicDriver = Drivers[n == 1 ? 1 : 0]; }

uint8_t LoadModule(const char* fileName) {
  if (!fileName) fileName = "";
  modulePlayer.Unload();
  musicState.moduleLoaded = 0;
  uint8_t* block = AllocLowMemory(LowBlockSize);
  if (!block) {
    ReportDiagnostic(machine::Severity::Warning, "music",
                     "%s: no 64 KB of conventional memory to load it; the music is silent", fileName);
    return ModuleNoLowMemory;
  }
  std::vector<uint8_t> bytes;
  char why[240];
  if (!ReadModuleFile(fileName, block, bytes, why, sizeof why)) {
    ReportDiagnostic(machine::Severity::Warning, "music", "%s; the music is silent", why);
    return ModuleNotOpened;
  }
  if (bytes.size() < ModuleHeaderSize) {
    ReportDiagnostic(machine::Severity::Warning, "music",
                     "%s: %zu byte%s, shorter than the 1084-byte MOD header; the music is silent", fileName, bytes.size(), bytes.size() == 1 ? "" : "s");
    return ModuleBadHeader;
  }
  ShapeForPlayer(bytes);
  if (!modulePlayer.Load(bytes, static_cast<int32_t>(ModuleChannels(bytes)), why, sizeof why)) {
    ReportDiagnostic(machine::Severity::Warning, "music", "%s: not a MOD the player can read (%s); the music is silent",
                     fileName, why);
    return ModuleBadHeader;
  }
  modulePlayer.SetPath(fileName);
  musicState.moduleLoaded = 1;
  if (musicDriver.uploadSigned) UploadSamples(bytes);
  return ModuleLoaded;
}

void StartMusic() {
  if (musicDriver.start) musicDriver.start();
}

void StopMusic() {
  if (musicDriver.stop) musicDriver.stop();
}

void ResetMusic() {
  modulePlayer.Unload();
  musicDriver = MusicDriver{};
  musicState = MusicState{};
}
