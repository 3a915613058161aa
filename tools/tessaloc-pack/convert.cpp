// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "authoring/anim_writer.h"
#include "authoring/fli_writer.h"
#include "authoring/iff_writer.h"
#include "files.h"
#include "images.h"
#include "pack_file.h"
#include "progress.h"
#include "show/show_status.h"

// Turns pictures, PNG frames and clips into blobs for the show. Convert checks the settings
// against the script entry, if one is named, and hands over to ConvertPicture or ConvertMoving.
// Both pull frames from a FrameReader, which hides whether they come from PNG files or from an
// ffmpeg process run by Child; it needs Open, then Begin, then Next. A picture takes one pass. An
// animation or FLI takes two: the first gathers a palette for all frames, the second encodes them
// several ways side by side, and the preferred result that fits is kept. Failures return false
// with a text in error.
extern char** environ;

namespace packtool {

namespace {

using Palette = std::array<uint8_t, 768>;

// Frames a converter takes at most: a blob of 510,000 bytes holds no more
// than this of any but nearly still frames.
constexpr size_t MaxFrames = 2000;
// An FLI's speed counts these ticks per frame: speed 5 shows 70 / 5 = 14 frames a second.
constexpr uint32_t FliTicksPerSecond = 70;
// A part cut to fit the blob buffer keeps at least this share of the frames
// before an FLI gives up colours instead.
constexpr size_t ShortestShare = 2;  // one half
// The fewer colours an FLI tries, in turn, when a part would be too short.
constexpr uint32_t FewerColours[] = {128, 64, 32};
// The most of ffmpeg's messages kept, and of ffprobe's answer.
constexpr size_t MaxChildText = 1 << 16;

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// ---- The script's entries ----

bool FindConsumer(int entry, Consumer& consumer) {
  // Tested before the cast below, which would turn -1 into 4294967295.
  if (entry < 0) return false;
  for (const Consumer& c : ScriptConsumers())
    if (c.entry == static_cast<uint32_t>(entry)) {
      consumer = c;
      return true;
    }
  return false;
}

// An entry that takes a picture or an animation falls to the default and counts as Picture;
// Convert lets an animation through for it with a test of its own.
ConvertKind KindOf(const Consumer& c) {
  switch (c.expect) {
    case ExpectPicture640: return ConvertKind::HiresPicture;
    case ExpectAnim: return ConvertKind::Anim;
    case ExpectFli: return ConvertKind::Fli;
    default: return ConvertKind::Picture;
  }
}

// An ANIM entry held on its first page shows one frame.
bool HeldStill(const Consumer& c) { return (c.control & ShowModeMask) == ModeAnimStill; }
// The whole mode field is compared, so an entry held on its first page does not count here even
// with StopBit set.
bool HoldsLast(const Consumer& c) { return (c.control & ShowModeMask) == ModeAnim && (c.control & StopBit) != 0; }

// ---- ffmpeg, run without a shell ----

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The <= lets the loop see an empty last element: after the colon of "/bin:" at equals the size.
  // An empty element means the current directory, as it does to the shell.
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = end > at ? dirs.substr(at, end - at) : ".";
    std::string file = dir + "/" + program;
    struct stat st;
    // Directories and files without execute permission are passed over, and the search goes on.
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// The first descriptor after the standard three. FileUrl puts the same number into the name ffmpeg
// is given.
constexpr int InputFd = 3;

// A program reading the user's file, its output on a pipe and its messages
// in a file of their own, so neither can block the other.
class Child {
 public:
  // Every early return in the callers relies on this to end the process and release its
  // descriptors.
  ~Child() { Stop(); }

  // input: a file the program finds open as InputFd.
  bool Start(const std::vector<std::string>& args, std::string& error, const std::string& input = "") {
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the program. The copy dup2 makes on
    // its stdout does not carry the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
      error = std::string("cannot run ") + args[0] + ": " + std::strerror(errno);
      return false;
    }
    char messages[] = "/tmp/tessaloc-pack-XXXXXX";
    // The file loses its name at once and lives on through the descriptor, so nothing is left in
    // /tmp however the run ends. If it cannot be made, the program runs all the same, with our own
    // stderr.
    err_ = mkostemp(messages, O_CLOEXEC);
    if (err_ >= 0) unlink(messages);
    // With /dev/null as its stdin the program cannot take input meant for ours.
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    if (err_ >= 0) posix_spawn_file_actions_adddup2(&actions, err_, STDERR_FILENO);
    // The actions run in the order they were added. This one comes last because descriptor 3 may
    // be the pipe or the message file until the copies above are made, and opening over it sooner
    // would lose that one.
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, InputFd, input.c_str(), O_RDONLY, 0);
    // The pointers lead into the strings of args, which outlive the call; the cast is there for
    // the signature of posix_spawnp.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // posix_spawnp returns the error number itself, so the message is made from failed and not
    // from errno.
    const int failed = posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (in >= 0) close(in);
    // Our copy of the writing end has to go: while it is open, Read would never see the end of the
    // output.
    close(fds[1]);
    out_ = fds[0];
    if (failed != 0) {
      // Keeps Stop and Wait from acting on a process that never started.
      pid_ = -1;
      error = std::string("cannot run ") + args[0] + ": " + std::strerror(failed);
      return false;
    }
    return true;
  }

  // Fills data with count bytes; got: how many came before the output ended.
  bool Read(uint8_t* data, size_t count, size_t& got) {
    got = 0;
    // A pipe delivers what it has, so one frame usually takes several reads. On false, got tells a
    // clean end (0) from output cut off inside the block.
    while (got < count) {
      ssize_t n = read(out_, data + got, count - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  // Waits for the end; true when the program exited with 0.
  bool Wait() {
    // Closed before waiting: a program blocked on a full pipe then fails to write and can end,
    // where otherwise both sides would wait for ever.
    if (out_ >= 0) close(out_);
    out_ = -1;
    if (pid_ < 0) return false;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Makes a second Wait or Stop harmless: with no process left, Wait just returns false.
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Ends the program where it is: its output is not wanted any more.
  void Stop() {
    // Wait still has to follow, to collect the killed process. The messages go with err_ below, so
    // FirstMessage must be called before Stop.
    if (pid_ >= 0) kill(pid_, SIGKILL);
    Wait();
    if (err_ >= 0) close(err_);
    err_ = -1;
  }

  // The first line of its messages.
  std::string FirstMessage() const {
    if (err_ < 0) return "";
    char text[512];
    // The program shares this descriptor's file position. Reading with pread at 0 leaves the
    // position alone, so messages still to come are not written over earlier ones.
    ssize_t n = pread(err_, text, sizeof text - 1, 0);
    if (n <= 0) return "";
    std::string line(text, static_cast<size_t>(n));
    line = line.substr(0, line.find('\n'));
    // Without the name and address of ffmpeg's part that says it.
    if (line.size() > 1 && line[0] == '[') {
      size_t close = line.find("] ");
      // Turns "[png @ 0x5581] bad header" into "bad header". If the address is missing, find gives
      // npos, which is not below close, and the line stays whole.
      if (close != std::string::npos && line.find(" @ 0x") < close) line.erase(0, close + 2);
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

// A name ffmpeg reads as a local file, whatever it looks like. A % would
// make a picture's name a pattern of numbered files: such a file is opened
// for ffmpeg, which reads it by its descriptor.
std::string FileUrl(const std::string& path) {
  return path.find('%') == std::string::npos ? "file:" + path : "file:/dev/fd/" + std::to_string(InputFd);
}
// Tests for the same % as FileUrl, and the two must stay in step: the name that points at InputFd
// works only if Start is given a file to open there.
std::string OpenedFor(const std::string& path) { return path.find('%') == std::string::npos ? "" : path; }

std::string NeedFfmpeg(const std::string& path) { return "ffmpeg is needed to read " + path + ": apt install ffmpeg"; }

struct ClipInfo {
  uint32_t width = 0, height = 0;
  double fps = 0;      // frames a second, 0 when unknown
  double seconds = 0;  // 0 when unknown
  long frames = -1;    // -1 when unknown
  // A known frame count decides alone. Without one, a fifth of a second or more counts as moving;
  // with neither known the answer is false, and ConvertPicture tries for a second frame.
  bool Moving() const { return frames > 1 || (frames < 0 && seconds >= 0.2); }
};

double Rational(const std::string& text) {
  double a = 0, b = 1;
  // "30000/1001" gives about 29.97. "0/0" fails the test on b and is read again as a plain number,
  // giving 0, and "N/A" gives 0 as well: unknown in both cases.
  if (std::sscanf(text.c_str(), "%lf/%lf", &a, &b) == 2 && b > 0) return a / b;
  return std::sscanf(text.c_str(), "%lf", &a) == 1 ? a : 0;
}

bool Probe(const std::string& path, ClipInfo& info, std::string& error) {
  if (!OnPath("ffprobe")) {
    error = NeedFfmpeg(path);
    return false;
  }
  Child probe;
  // Only errors are logged, so the first message is worth showing. The whitelist keeps a file that
  // refers to network addresses from making ffprobe fetch them.
  if (!probe.Start({"ffprobe", "-v", "error", "-protocol_whitelist", "file", "-select_streams", "v:0", "-show_entries",
                    "stream=width,height,avg_frame_rate,r_frame_rate,nb_frames:format=duration", "-of",
                    "default=noprint_wrappers=1", FileUrl(path)},
                   error, OpenedFor(path))) {
    error = path + ": " + error;
    return false;
  }
  std::string text(MaxChildText, '\0');
  size_t got = 0;
  // The result is not looked at: the answer is normally shorter than the buffer, so false is the
  // usual outcome and got is the length.
  probe.Read(reinterpret_cast<uint8_t*>(text.data()), text.size(), got);
  text.resize(got);
  std::string message = probe.FirstMessage();
  const bool ok = probe.Wait();
  double avg = 0, r = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "width") info.width = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    if (key == "height") info.height = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    if (key == "avg_frame_rate") avg = Rational(value);
    if (key == "r_frame_rate") r = Rational(value);
    if (key == "duration") info.seconds = std::max(0.0, Rational(value));
    // "N/A" leaves frames at -1, unknown, which Moving treats differently from a count of 0.
    if (key == "nb_frames" && value != "N/A") info.frames = std::strtol(value.c_str(), nullptr, 10);
  }
  // The average rate is preferred, the other one stands in. Averages of 0/0 with 25/1 beside them
  // give 25; a rate of 90000/1 is out of range and leaves 0, unknown.
  info.fps = avg > 0 && avg < 1000 ? avg : r > 0 && r < 1000 ? r : 0;
  if (!ok || info.width == 0 || info.height == 0) {
    error = path + ": not a picture or clip ffmpeg reads" + (message.empty() ? "" : " (" + message + ")");
    return false;
  }
  // Refused here, before any frame buffer is sized from these numbers.
  if (info.width > MaxPngSide || info.height > MaxPngSide) {
    error = path + ": " + std::to_string(info.width) + "x" + std::to_string(info.height) + ", larger than the " +
            std::to_string(MaxPngSide) + "x" + std::to_string(MaxPngSide) + " tessaloc-pack reads";
    return false;
  }
  return true;
}

// ---- The inputs, a frame at a time ----

bool ReadHead(const std::string& path, uint8_t* head, size_t count, size_t& got, std::string& error) {
  InputFile file;
  if (!file.Open(path, error)) return false;
  // A file shorter than count is no error; got says how much of head is valid.
  got = static_cast<size_t>(std::min<uint64_t>(count, file.Size()));
  return file.Read(head, got, error);
}

bool IsPng(const uint8_t* head, size_t got) { return got >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0; }

// An animated PNG names its frames in an acTL chunk ahead of the picture.
bool IsAnimatedPng(const uint8_t* head, size_t got) {
  // Chunks start after the 8-byte signature. Each has 4 bytes of length, 4 of type, the data and a
  // 4-byte checksum, hence 12 + length: a 13-byte IHDR at 8 is followed by the next chunk at 33.
  // Reaching the end of the head counts as not animated.
  for (size_t at = 8; at + 8 <= got;) {
    uint32_t length = uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 |
                      head[at + 3];
    if (std::memcmp(head + at + 4, "acTL", 4) == 0) return true;
    if (std::memcmp(head + at + 4, "IDAT", 4) == 0) return false;
    at += 12 + size_t{length};
  }
  return false;
}

struct Timing {
  double rate = 0;       // frames a second the blob is shown at
  size_t frames = 0;     // taken at most
  double start = 0, length = 0;  // of the clip, length 0 for all
};

// The frames of the inputs on a width x height screen: PNG files one frame
// each, or one file ffmpeg decodes, at the timing's rate.
class FrameReader {
 public:
  FrameReader(const ConvertSettings& settings, uint32_t width, uint32_t height)
      : settings_(settings), width_(width), height_(height) {}

  // Looks at the inputs; false with error.
  bool Open(std::string& error) {
    const std::vector<std::string>& inputs = settings_.inputs;
    if (inputs.empty()) {
      error = "no input";
      return false;
    }
    std::vector<uint8_t> head(4096);
    for (size_t i = 0; i < inputs.size(); ++i) {
      size_t got = 0;
      if (!ReadHead(inputs[i], head.data(), head.size(), got, error)) return false;
      const bool png = IsPng(head.data(), got);
      // A single input that is no PNG is a clip, even if it is a still picture. An animated PNG is
      // one only when ffmpeg is there; without it the file is read as an ordinary PNG, so the
      // check below fires for other kinds alone.
      if (inputs.size() == 1 && (!png || (IsAnimatedPng(head.data(), got) && OnPath("ffmpeg")))) {
        if (!OnPath("ffmpeg")) {
          error = NeedFfmpeg(inputs[0]);
          return false;
        }
        clip_ = true;
        return Probe(inputs[0], info_, error);
      }
      if (!png) {
        error = inputs[i] + ": not a PNG: a picture or clip of another kind goes alone, not among PNG frames";
        return false;
      }
    }
    // Reached only with PNG files, which have no time line to cut from.
    if (settings_.startSeconds > 0 || settings_.lengthSeconds > 0) {
      error = "--start and --length pick a part of a clip, not of PNG frames";
      return false;
    }
    return true;
  }

  bool Clip() const { return clip_; }
  const ClipInfo& Info() const { return info_; }
  // Frames there are to read, when known before reading them.
  size_t Count(const Timing& timing) const { return clip_ ? timing.frames : settings_.inputs.size(); }

  // Starts a pass over the frames; tell: notes on how they are scaled.
  bool Begin(const Timing& timing, bool tell, std::vector<std::string>* notes, std::string& error) {
    // Starting over from 0 lets the same reader run both passes of ConvertMoving; for a clip this
    // means a new ffmpeg.
    next_ = 0;
    tell_ = tell;
    notes_ = notes;
    timing_ = timing;
    if (!clip_) return true;
    fit_ = FitSize(info_.width, info_.height, width_, height_, settings_.stretch);
    const std::string& path = settings_.inputs[0];
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-protocol_whitelist", "file", "-threads", "1"};
    // Option order counts for ffmpeg: -ss ahead of -i seeks in the input, while -t after it limits
    // the output.
    if (timing.start > 0) args.insert(args.end(), {"-ss", Number(timing.start)});
    args.insert(args.end(), {"-i", FileUrl(path), "-map", "0:v:0", "-an", "-sn", "-dn"});
    if (timing.length > 0) args.insert(args.end(), {"-t", Number(timing.length)});
    std::string filters;
    // The rate filter comes before scaling, so frames that are dropped are never scaled. Rate 0
    // leaves the clip's own frames, as ConvertPicture wants.
    if (timing.rate > 0) filters = "fps=" + Number(timing.rate) + ",";
    filters += "scale=" + std::to_string(fit_.width) + ":" + std::to_string(fit_.height) + ":flags=area,setsar=1";
    // Raw rgb24 has no headers: a frame is exactly width x height x 3 bytes, and counting bytes is
    // all it takes to tell frames apart.
    args.insert(args.end(), {"-vf", filters, "-filter_threads", "1", "-frames:v", std::to_string(timing.frames),
                             "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    if (tell && (info_.width != width_ || info_.height != height_)) Note(path, fit_);
    // Holds a whole frame, not a row: 320 x 200 pixels take 192,000 bytes.
    row_.assign(size_t{fit_.width} * fit_.height * 3, 0);
    child_ = std::make_unique<Child>();
    if (!child_->Start(args, error, OpenedFor(path))) {
      error = path + ": " + error;
      return false;
    }
    return true;
  }

  // The next frame; false at the end (error empty) or on a failure.
  bool Next(RgbaImage& image, std::string& error) {
    // Callers tell the end from a failure by error alone, so no old text may remain.
    error.clear();
    if (!clip_) {
      if (next_ >= settings_.inputs.size()) return false;
      return ReadPng(settings_.inputs[next_++], image, error);
    }
    const std::string& path = settings_.inputs[0];
    if (next_ >= timing_.frames) return End(error);
    size_t got = 0;
    if (!child_->Read(row_.data(), row_.size(), got)) {
      // Some bytes but not a full frame is a failure. None at all may be the regular end, which
      // End decides by ffmpeg's exit status.
      if (got > 0) {
        child_->Stop();
        error = path + ": ffmpeg stopped inside a frame";
        return false;
      }
      return End(error);
    }
    ++next_;
    image.width = width_;
    image.height = height_;
    // The screen starts black and is then made opaque; the copy below covers just the fitted area,
    // and what is left is the border.
    image.rgba.assign(size_t{width_} * height_ * 4, 0);
    for (uint32_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    for (uint32_t y = 0; y < fit_.height; ++y) {
      const uint8_t* from = row_.data() + size_t{y} * fit_.width * 3;
      // With top 10 and left 0 on a screen 320 wide, the first row goes to byte 10 x 320 x 4 =
      // 12,800.
      uint8_t* to = image.rgba.data() + (size_t{y + fit_.top} * width_ + fit_.left) * 4;
      for (uint32_t x = 0; x < fit_.width; ++x) {
        to[x * 4] = from[x * 3];
        to[x * 4 + 1] = from[x * 3 + 1];
        to[x * 4 + 2] = from[x * 3 + 2];
      }
    }
    return true;
  }

  // No more frames are wanted.
  void Stop() {
    if (child_) child_->Stop();
    child_.reset();
  }

  // Counts the frames of the current pass, which is how ConvertMoving learns the length of the
  // input.
  size_t Read() const { return next_; }

 private:
  static std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
  }

  bool End(std::string& error) {
    const std::string& path = settings_.inputs[0];
    // Fetched first, because Stop below gives up the child and its messages.
    std::string message = child_->FirstMessage();
    // Frames enough were read: ffmpeg's exit is not waited for.
    if (next_ >= timing_.frames) {
      Stop();
      return false;
    }
    // The pipe is already at its end here, so the exit status tells a clip that was simply shorter
    // from one ffmpeg gave up on.
    const bool ok = child_->Wait();
    if (!ok) error = path + ": ffmpeg cannot read it" + (message.empty() ? "" : ": " + message);
    Stop();
    return false;
  }

  void Note(const std::string& path, const Fit& fit) {
    if (notes_ == nullptr) return;
    char text[200];
    // A clip's size comes from Probe, a PNG's from the file ReadPng has just read.
    uint32_t w = clip_ ? info_.width : sourceWidth_, h = clip_ ? info_.height : sourceHeight_;
    if (fit.width == width_ && fit.height == height_)
      std::snprintf(text, sizeof text, ": %ux%u, scaled to %ux%u", w, h, width_, height_);
    else
      std::snprintf(text, sizeof text, ": %ux%u, scaled to %ux%u and centred on the %ux%u screen, borders black", w,
                    h, fit.width, fit.height, width_, height_);
    notes_->push_back(path + text);
  }

  bool ReadPng(const std::string& path, RgbaImage& image, std::string& error) {
    InputFile file;
    if (!file.Open(path, error)) return false;
    if (!ReadFittedPng(file, width_, height_, settings_.stretch, image, sourceWidth_, sourceHeight_, error))
      return false;
    if (tell_ && (sourceWidth_ != width_ || sourceHeight_ != height_))
      Note(path, FitSize(sourceWidth_, sourceHeight_, width_, height_, settings_.stretch));
    return true;
  }

  // A reference, not a copy: the settings must outlive the reader.
  const ConvertSettings& settings_;
  uint32_t width_, height_;
  bool clip_ = false;
  ClipInfo info_;
  Timing timing_;
  Fit fit_{};
  size_t next_ = 0;
  bool tell_ = false;
  std::vector<std::string>* notes_ = nullptr;
  std::vector<uint8_t> row_;
  std::unique_ptr<Child> child_;
  uint32_t sourceWidth_ = 0, sourceHeight_ = 0;
};

std::string NameOf(const ConvertSettings& settings) {
  return !settings.name.empty() ? settings.name : settings.inputs.empty() ? "" : settings.inputs[0];
}

// ---- Pictures ----

bool ConvertPicture(const ConvertSettings& settings, const Consumer* entry, ConvertOutcome& outcome,
                    std::string& error) {
  const bool hires = settings.kind == ConvertKind::HiresPicture;
  const uint32_t width = hires ? 640 : 320, height = hires ? 480 : 200;
  FrameReader reader(settings, width, height);
  if (!reader.Open(error)) return false;
  // Open has refused an empty list, so there is a first input.
  const std::string& in = settings.inputs[0];
  if (settings.inputs.size() > 1) {
    error = "a picture is made of one file, not " + std::to_string(settings.inputs.size());
    return false;
  }
  // A second frame, when there is one, tells a clip from a still picture.
  Timing timing;
  timing.frames = 2;
  timing.start = settings.startSeconds;
  RgbaImage image, second;
  if (!reader.Begin(timing, true, &outcome.notes, error)) return false;
  if (!reader.Next(image, error)) {
    if (error.empty()) error = in + ": ffmpeg found no picture in it";
    return false;
  }
  // The second frame is read only when the probe did not already show movement. Image must be read
  // before it, as the picture is the first frame.
  const bool moving = reader.Clip() && (reader.Info().Moving() || reader.Next(second, error));
  reader.Stop();
  // Looking for a second frame may have failed, but the picture is already in hand, so that error
  // does not count.
  error.clear();
  if (moving)
    outcome.notes.push_back(in + ": a moving picture: its frame at " + Seconds(settings.startSeconds) +
                            " is the picture");
  SharedPalette palette(hires ? 4 : 256, settings.dither);
  std::vector<uint8_t> pixels;
  // The palette needs this order: colours are gathered, then reduced, and only then can pixels be
  // given indices.
  if (!palette.Add(image, error) || !palette.Quantize(error) || !palette.Remap(image, pixels, error)) {
    error = in + ": " + error;
    return false;
  }
  outcome.blob = hires ? WritePicture640(pixels.data(), palette.Rgb().data())
                       : WritePicture320(pixels.data(), palette.Rgb().data());
  outcome.frames = 1;
  outcome.colours = palette.Colours();
  if (entry != nullptr)
    outcome.summary = BaseName(in) + " -> " + (hires ? "640x480" : "320x200") + " picture for entry " +
                      std::to_string(entry->entry) + ", " + Seconds(entry->durationMs / 1000.0) +
                      (moving ? ", the clip's frame at " + Seconds(settings.startSeconds) : "");
  return true;
}

// ---- Animations and FLIs ----

// One way of encoding the frames, tried beside the others in the one
// encoding pass: as asked, without dithering, with fewer colours.
struct Attempt {
  bool dither = false;
  uint32_t colours = 0;         // 0: the shared palette's own
  std::vector<uint8_t> remap;   // from the shared palette's indices, with fewer colours
  Palette dac{};
  std::vector<uint8_t> rgb;
  // One of anim and fli is set, according to the kind asked for, and the methods below pick by
  // whether anim is.
  std::unique_ptr<AnimEncoder> anim;
  std::unique_ptr<FliEncoder> fli;
  // Set when a better way has made this one needless, while Over tells that the encoder ran out of
  // room.
  bool dropped = false;

  bool Over() const { return anim ? anim->Over() : fli->Over(); }
  size_t Frames() const { return anim ? anim->Frames() : fli->Frames(); }
  size_t Fitting() const { return anim ? anim->FramesThatFit() : fli->FramesThatFit(); }
};

Palette Dac(const std::vector<uint8_t>& rgb) {
  Palette dac{};
  // Cuts 8-bit components to 6 bits, so 255 becomes 63. Entries beyond the end of rgb stay 0.
  for (size_t i = 0; i < dac.size() && i < rgb.size(); ++i) dac[i] = static_cast<uint8_t>(rgb[i] >> 2);
  return dac;
}

// For each of the colours in from, the nearest in to.
std::vector<uint8_t> NearestColours(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
  std::vector<uint8_t> map(from.size() / 3, 0);
  for (size_t i = 0; i < map.size(); ++i) {
    // best = -1 marks that nothing has been compared yet. Distance is the sum of squares: (10, 10,
    // 10) is 300 from black and 108 from (16, 16, 16), so the latter wins. At a tie the lower
    // index stays.
    long best = -1;
    for (size_t j = 0; j < to.size() / 3; ++j) {
      long d = 0;
      for (int c = 0; c < 3; ++c) {
        long v = long{from[i * 3 + c]} - long{to[j * 3 + c]};
        d += v * v;
      }
      if (best < 0 || d < best) {
        best = d;
        map[i] = static_cast<uint8_t>(j);
      }
    }
  }
  return map;
}

// The frame delay other ANIM players read, in jiffies (1/60 s): every ANHD's reltime.
void SetAnimDelay(std::vector<uint8_t>& anim, uint32_t jiffies) {
  auto be32 = [&](size_t at) {
    return uint32_t{anim[at]} << 24 | uint32_t{anim[at + 1]} << 16 | uint32_t{anim[at + 2]} << 8 | anim[at + 3];
  };
  // Skips the outer FORM's tag, length and type, 12 bytes; the frames follow as FORMs of their
  // own.
  size_t at = 12;
  while (at + 12 <= anim.size() && std::memcmp(&anim[at], "FORM", 4) == 0) {
    // A declared length that runs past the data is cut to it, so the loops stay inside the buffer.
    size_t end = std::min(anim.size(), at + 8 + size_t{be32(at + 4)});
    for (size_t c = at + 12; c + 8 <= end;) {
      size_t length = be32(c + 4);
      // reltime is the four bytes from offset 14 of the header's body, highest byte first, which
      // is why at least 18 bytes must be there.
      if (std::memcmp(&anim[c], "ANHD", 4) == 0 && length >= 18 && c + 8 + 18 <= end)
        for (int k = 0; k < 4; ++k) anim[c + 8 + 14 + k] = static_cast<uint8_t>(jiffies >> (8 * (3 - k)));
      // IFF chunks are padded to an even length: 5 bytes of data take 8 + 5 + 1 = 14.
      c += 8 + length + (length & 1);
    }
    at = end + ((end - at) & 1);
  }
}

std::string FitText(size_t fits, size_t frames) {
  return fits == 0 ? "; not even its first frame fits"
                   : "; its first " + Thousands(fits) + " of " + Thousands(frames) + " frames would fit";
}

bool ConvertMoving(const ConvertSettings& settings, const Consumer* entry, ConvertOutcome& outcome,
                   std::string& error) {
  const bool fli = settings.kind == ConvertKind::Fli;
  const char* what = fli ? "FLI" : "animation";
  const std::string name = NameOf(settings);
  FrameReader reader(settings, 320, 200);
  if (!reader.Open(error)) return false;
  const std::string& in = settings.inputs[0];

  // The rate the blob is shown at, and so the clip's frames taken.
  Timing timing;
  long speed = settings.speed;
  const double clipFps = reader.Clip() ? reader.Info().fps : 0;
  if (fli) {
    // A clip at 25 frames a second gives 70 / 25 = 2.8, rounded to speed 3 and so about 23.3 a
    // second. The upper limit keeps the speed within 16 bits. With no known rate it is 5.
    if (speed <= 0)
      speed = clipFps > 0 ? std::clamp(std::lround(FliTicksPerSecond / clipFps), 1L, 65535L) : 5;
    timing.rate = double{FliTicksPerSecond} / static_cast<double>(speed);
  } else {
    // The script's own rate goes before the user's setting, and that before the clip's; 17 is the
    // last resort.
    long fps = entry != nullptr && entry->rate > 0 ? long{entry->rate} : settings.fps;
    if (fps <= 0) fps = clipFps > 0 ? std::clamp(std::lround(clipFps), 1L, 60L) : 17;
    timing.rate = static_cast<double>(fps);
  }
  timing.start = settings.startSeconds;
  timing.length = settings.lengthSeconds;
  timing.frames = MaxFrames;
  const double entrySeconds = entry != nullptr ? entry->durationMs / 1000.0 : 0;
  if (entry != nullptr) {
    // More frames than the entry has time for would never be seen: 10 s at 17 a second asks for
    // 170. At least one is taken, however short the entry.
    timing.frames = HeldStill(*entry) ? 1 : std::max<size_t>(1, static_cast<size_t>(entrySeconds * timing.rate));
    // Length 0 means the whole clip, so it too is brought down to the entry's time.
    if (timing.length <= 0 || timing.length > entrySeconds) timing.length = entrySeconds;
  }
  // PNG files are taken one for one, not resampled. From here on rate 0 means that the frames have
  // no timing of their own, which the message and delay code below tests for.
  if (!reader.Clip()) timing.rate = 0;
  const size_t planned = reader.Count(timing);

  // Pass one: the palette of every frame.
  ProgressBegin(fli ? "fli" : "anim");
  SharedPalette palette(fli ? 256 : 16, settings.dither);
  RgbaImage image;
  if (!reader.Begin(timing, true, &outcome.notes, error)) return false;
  while (true) {
    ProgressStep("palette", reader.Read(), planned);
    // Leaves the loop both at the end and on a failure; the check of error after the loop tells
    // them apart.
    if (!reader.Next(image, error)) break;
    if (!palette.Add(image, error)) {
      error = in + ": " + error;
      return false;
    }
  }
  if (!error.empty()) return false;
  const size_t frames = reader.Read();
  if (reader.Clip() && frames == 0) {
    error = in + ": ffmpeg found no frames in it" +
            (timing.start > 0 ? " from " + Seconds(timing.start) + " on" : std::string());
    return false;
  }
  ProgressStep("palette", frames, frames);
  // Comes after the last frame has been added, since all frames share this palette.
  if (!palette.Quantize(error)) return false;
  const uint32_t used = palette.Colours();

  // The ways of encoding tried, in the order they are preferred.
  std::vector<Attempt> attempts;
  auto add = [&](bool dither, uint32_t colours) {
    Attempt a;
    a.dither = dither;
    a.colours = colours;
    a.rgb = palette.Rgb();
    if (colours != 0) {
      if (!palette.Fewer(colours, a.rgb, error)) return false;
      // The map is made before rgb is filled up to 256 entries, so that no colour is matched to
      // the padding.
      a.remap = NearestColours(palette.Rgb(), a.rgb);
      a.rgb.resize(256 * 3);
    }
    if (fli) {
      a.dac = Dac(a.rgb);
      a.fli = std::make_unique<FliEncoder>(static_cast<uint16_t>(speed), false, false, MaxBlobLength);
    } else {
      AnimSource format;
      format.rgb = a.rgb;
      format.rgb.resize(16 * 3);
      a.anim = std::make_unique<AnimEncoder>(format, MaxBlobLength);
    }
    attempts.push_back(std::move(a));
    return true;
  };
  if (!add(settings.dither, 0)) return false;
  if (settings.fit && settings.dither && !add(false, 0)) return false;
  // Attempts up to this index have all the colours, those after it fewer. With fit and dithering
  // it is 1, the undithered way; otherwise it is 0, the way that was asked for.
  const size_t plainAttempt = attempts.size() - 1;
  // With 32 colours or less in use there is nothing to reduce. With 100 in use, 64 and 32 are
  // tried and 128 is skipped.
  if (settings.fit && fli && used > FewerColours[std::size(FewerColours) - 1])
    for (uint32_t colours : FewerColours)
      if (colours < used && !add(false, colours)) return false;

  // Pass two: every frame encoded each way still in the running.
  std::vector<uint8_t> dithered, plain, fewer;
  // The frames are read again, for the palette had to be known first. Notes are off, or they would
  // appear twice.
  if (!reader.Begin(timing, false, nullptr, error)) return false;
  size_t taken = 0;
  bool ended = false;  // the frames ran out before the first pass's count
  while (taken < frames) {
    ProgressStep("encoding", taken, frames);
    // Once every way is over the limit or dropped, the frames left cannot change the result.
    bool running = false;
    for (const Attempt& a : attempts) running |= !a.dropped && !a.Over();
    if (!running) break;
    if (!reader.Next(image, error)) {
      if (!error.empty()) return false;
      ended = true;
      break;
    }
    ++taken;
    // A frame is remapped at most twice, with and without dithering, however many attempts share
    // the outcome.
    bool needDither = false, needPlain = false;
    for (const Attempt& a : attempts)
      if (!a.dropped && !a.Over()) (a.dither ? needDither : needPlain) = true;
    if (needDither) {
      palette.SetDither(true);
      if (!palette.Remap(image, dithered, error)) return false;
    }
    if (needPlain) {
      palette.SetDither(false);
      if (!palette.Remap(image, plain, error)) return false;
    }
    for (Attempt& a : attempts) {
      if (a.dropped || a.Over()) continue;
      const std::vector<uint8_t>* frame = a.dither ? &dithered : &plain;
      // Ways with fewer colours are added without dithering, so plain has been filled for this
      // frame whenever one of them runs.
      if (!a.remap.empty()) {
        fewer.resize(plain.size());
        for (size_t i = 0; i < plain.size(); ++i) fewer[i] = a.remap[plain[i]];
        frame = &fewer;
      }
      if (fli)
        a.fli->Add(*frame, a.dac);
      else
        a.anim->Add(*frame);
    }
    // Fewer colours are wanted only when the part without dithering would be
    // too short.
    const Attempt& p = attempts[plainAttempt];
    // Of 300 frames, 160 that fit are enough (160 x 2 >= 300) and the reduced ways are dropped.
    // With 120 they go on.
    if (p.Over() && p.Fitting() * ShortestShare >= frames)
      for (size_t i = plainAttempt + 1; i < attempts.size(); ++i) attempts[i].dropped = true;
  }
  reader.Stop();
  ProgressClear();
  // The frames there are: all the first pass found, unless fewer came the
  // second time.
  const size_t made = ended ? taken : frames;

  // The first way that takes every frame, else the shortest cut.
  auto whole = [&](const Attempt& a) { return !a.dropped && !a.Over() && a.Fitting() == made && made > 0; };
  // The size of the list, one past its last index, stands for nothing chosen yet.
  size_t chosen = attempts.size();
  for (size_t i = 0; i <= plainAttempt && chosen == attempts.size(); ++i)
    if (whole(attempts[i])) chosen = i;
  if (chosen == attempts.size() && settings.fit) {
    const Attempt& p = attempts[plainAttempt];
    // Half or more of the frames in all colours is preferred to every frame in fewer colours; the
    // loop after this then does nothing.
    if (p.Fitting() * ShortestShare >= made) chosen = plainAttempt;
    for (size_t i = plainAttempt + 1; i < attempts.size() && chosen == attempts.size(); ++i)
      if (whole(attempts[i])) chosen = i;
    if (chosen == attempts.size()) {
      chosen = plainAttempt;
      // Nothing was whole, so the longest cut wins. At a tie the earlier way stays, which is the
      // one with more colours.
      for (size_t i = plainAttempt + 1; i < attempts.size(); ++i)
        if (!attempts[i].dropped && attempts[i].Fitting() > attempts[chosen].Fitting()) chosen = i;
    }
  }
  // With fit something has been chosen by now, so this is reached without it, when attempts holds
  // a single way.
  if (chosen == attempts.size()) {
    // Refused as soon as the frames showed they do not fit.
    Attempt& a = attempts[0];
    // Found too large before the last frame: the rest were never encoded.
    const size_t all = made;
    // When encoding stopped early the full size is not known, and the message names only the
    // limit. Otherwise every frame was added and the exact size can be given.
    if (a.Over() && a.Frames() < all) {
      error = name + ": not written: the " + what + " takes more than the " + Thousands(MaxBlobLength) +
              " bytes the show's blob buffer holds" + FitText(a.Fitting(), all);
    } else {
      const size_t size = a.anim ? a.anim->WholeSize() : a.fli->WholeSize();
      error = name + ": not written: the " + what + " takes " + Counted(size, "byte", "bytes") + ", more than the " +
              Thousands(MaxBlobLength) + " the show's blob buffer holds" + FitText(a.Fitting(), all);
    }
    return false;
  }
  Attempt& a = attempts[chosen];
  const size_t kept = a.Fitting();
  if (kept == 0) {
    error = name + ": not written: the " + what + "'s first frame alone takes more than the " +
            Thousands(MaxBlobLength) + " bytes the show's blob buffer holds";
    return false;
  }
  outcome.blob = a.anim ? a.anim->Finish() : a.fli->Finish();
  if (outcome.blob.empty()) {
    error = name + ": the " + what + " could not be encoded";
    return false;
  }
  if (!fli) {
    // PNG frames have timing.rate 0 and take the user's rate. Adding fps / 2 rounds to the nearest
    // jiffy: 17 a second gives 68 / 17 = 4, 25 gives 72 / 25 = 2.
    const long fps = std::max(1L, std::lround(timing.rate > 0 ? timing.rate : double(settings.fps)));
    SetAnimDelay(outcome.blob, static_cast<uint32_t>(std::max(1L, (60 + fps / 2) / fps)));
  }
  outcome.frames = kept;
  outcome.colours = a.colours != 0 ? std::min(a.colours, used) : used;
  outcome.speed = static_cast<uint16_t>(fli ? speed : 0);

  // What was done, in a line.
  const bool still = reader.Clip() && frames == 1;
  // For PNG frames in an animation without an entry rate this is 0, and the summary then leaves
  // the rate out.
  const double rate = fli ? double{FliTicksPerSecond} / static_cast<double>(speed)
                          : (entry != nullptr && entry->rate > 0 ? static_cast<double>(entry->rate) : timing.rate);
  std::string text;
  if (reader.Clip() && !still)
    text = Seconds(static_cast<double>(kept) / timing.rate) + " of " + BaseName(in);
  else if (reader.Clip())
    text = BaseName(in) + ", a still picture";
  else
    text = Counted(settings.inputs.size(), "PNG frame", "PNG frames");
  char rateText[64];
  if (fli)
    std::snprintf(rateText, sizeof rateText, " at speed %ld (%.3g a second)", speed, rate);
  else
    std::snprintf(rateText, sizeof rateText, " at %.3g a second", rate);
  text += " -> " + Counted(kept, "frame", "frames") + (rate > 0 && !still ? rateText : "");
  if (entry != nullptr) {
    text += " for entry " + std::to_string(entry->entry) + ", " + Seconds(entrySeconds);
    // Compared with the entry's time below, less half a frame so that rounding is not reported. 50
    // frames at 17 a second in a 10 s entry read "looping after 2.9 s".
    const double shown = rate > 0 ? static_cast<double>(kept) / rate : 0;
    if (still)
      text += ", shown still";
    else if (HeldStill(*entry))
      text += ", held on its first frame";
    else if (shown + 0.5 / std::max(rate, 1.0) < entrySeconds)
      text += (HoldsLast(*entry) ? ", holding its last frame after " : ", looping after ") + Seconds(shown);
  }
  // Any way but the first, or any missing frame, is something the user did not ask for, and the
  // summary says what was given up.
  if (chosen != 0 || kept < made) {
    text += "; to fit " + Thousands(MaxBlobLength) + " bytes:";
    if (settings.dither && !a.dither) text += " without dithering";
    if (a.colours != 0) text += std::string(settings.dither ? "," : "") + " " + std::to_string(a.colours) + " colours";
    if (kept < made)
      text += std::string(chosen != 0 ? "," : "") + " its first " +
              (reader.Clip() && timing.rate > 0
                   ? Seconds(static_cast<double>(kept) / timing.rate) + " of " +
                         Seconds(static_cast<double>(made) / timing.rate)
                   : Thousands(kept) + " of " + Counted(made, "frame", "frames"));
  }
  outcome.summary = text;
  return true;
}

}  // namespace

bool Convert(const ConvertSettings& settings, ConvertOutcome& outcome, std::string& error) {
  // Starts from blank, so an outcome used before carries nothing over.
  outcome = ConvertOutcome();
  error.clear();
  Consumer consumer;
  const Consumer* entry = nullptr;
  if (settings.entry >= 0) {
    if (!FindConsumer(settings.entry, consumer)) {
      error = "entry " + std::to_string(settings.entry) + " reads no blob in the built-in script";
      return false;
    }
    // Points at the local copy above, good for the length of this call, in which both converters
    // finish.
    entry = &consumer;
    const bool plays = KindOf(consumer) == settings.kind ||
                       (consumer.expect == ExpectPictureOrAnim && settings.kind == ConvertKind::Anim);
    if (!plays) {
      // Indexed by the value of ConvertKind, so the texts must follow the order of that
      // enumeration.
      static const char* const makers[] = {"picture", "picture --hires", "anim", "fli"};
      error = DescribeEntry(consumer) + ": made by " + makers[static_cast<int>(KindOf(consumer))] + ", not by " +
              makers[static_cast<int>(settings.kind)];
      return false;
    }
  }
  if (settings.startSeconds < 0 || settings.lengthSeconds < 0) {
    error = "--start and --length are seconds from 0 on";
    return false;
  }
  if (settings.inputs.size() > MaxFrames) {
    error = Counted(settings.inputs.size(), "frame", "frames") + ", at most " + Thousands(MaxFrames);
    return false;
  }
  switch (settings.kind) {
    case ConvertKind::Picture:
    case ConvertKind::HiresPicture: return ConvertPicture(settings, entry, outcome, error);
    case ConvertKind::Anim:
    case ConvertKind::Fli: return ConvertMoving(settings, entry, outcome, error);
  }
  return false;
}

bool EntryBlob(int entry, ConvertKind& kind, uint32_t& milliseconds) {
  Consumer c;
  // On false, kind and milliseconds keep what the caller had in them.
  if (!FindConsumer(entry, c)) return false;
  kind = KindOf(c);
  milliseconds = c.durationMs;
  return true;
}

}  // namespace packtool
