// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a user runs it: the whole show (music on: ULTRASND set, SDL's
// dummy audio driver unless SDL_AUDIODRIVER says otherwise) in tessaloc at
// its default 960x720 under a private Xvfb with software OpenGL (llvmpipe).
// CPU is the program's plus the X server's, since under Xvfb presenting is
// the server's work too; it is split by kind of entry (stills, 320x200
// fades, ANIM 17 and 35 fps, FLI, 640x480 fades) and by script entry.
//
//   bench_window_realtime [SHOW_DIR [SECONDS]]
//
// SHOW_DIR defaults to the default show written by tessaloc-makedemo into a
// temporary folder; SECONDS (default 0: the whole show) ends the run early
// with SIGTERM (Esc), and then only the whole run's CPU is given. Where
// entries start comes from a run of the same show on the virtual clock in
// this process (the show's timing is deterministic), lined up with the
// window's by the closing line the show prints when it ends.
// CPU is read from /proc/PID/task/*/schedstat of both processes every 20 ms.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/common/shell.h"
#include "platform/machine.h"
#include "show/show.h"
#include "show/show_state.h"

namespace {

using host::Quote;
using Clock = std::chrono::steady_clock;

std::filesystem::path BuildDirectory() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : self.parent_path().parent_path();
}

// --- Where the entries lie: the same show on the virtual clock --------------

struct FrameNote {
  double seconds;  // machine time
  int entry;       // script entry showing
  uint8_t control;
  uint32_t rate;
  bool changed;
};

class TimelineHost : public machine::Host {
 public:
  void Frame(const machine::VgaFrame& frame) override {
    frames.push_back({Seconds(frame.time), static_cast<int>(showState.scriptPos / 5) - 1, showState.entryControl,
                      showState.entryRate, !frame.unchanged});
  }
  void Teletype(char ch) override {
    if (ch == '\n' && line < 0) line = Seconds(machine::Now());
  }
  static double Seconds(machine::Time t) { return static_cast<double>(t) / static_cast<double>(machine::TicksPerSecond); }
  std::vector<FrameNote> frames;
  double line = -1;  // machine time of the first line printed
  double end = 0;
};

struct Segment {
  double start, end;  // machine seconds
  int entry;
  std::string kind;
};

const char* const Kinds[] = {"stills", "fades", "anim17", "anim35", "fli", "fade640"};

std::string EntryKind(const FrameNote& f) {
  switch (f.control & ShowModeMask) {
    case ModeAnim:
    case ModeAnimStill: return f.rate >= 30 ? "anim35" : "anim17";
    case ModeFli: return "fli";
    case ModeFade: return "fade640";
    default: return "stills";  // split into stills and fades below
  }
}

// Entries, with a picture entry's fades (runs of changing frames, gaps of a
// few frames included) apart from its still time.
std::vector<Segment> Segments(const TimelineHost& run) {
  std::vector<Segment> out;
  const std::vector<FrameNote>& f = run.frames;
  auto add = [&](double start, double end, int entry, const std::string& kind) {
    if (end <= start) return;
    if (!out.empty() && out.back().entry == entry && out.back().kind == kind && out.back().end == start) {
      out.back().end = end;
    } else {
      out.push_back({start, end, entry, kind});
    }
  };
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i].entry < 0) continue;
    const double end = i + 1 < f.size() ? f[i + 1].seconds : run.end;
    std::string kind = EntryKind(f[i]);
    if (kind == "stills") {
      bool near = false;
      for (size_t j = i > 3 ? i - 3 : 0; j < std::min(f.size(), i + 4) && !near; ++j)
        near = f[j].changed && f[j].entry == f[i].entry;
      if (near) kind = "fades";
    }
    add(f[i].seconds, end, f[i].entry, kind);
  }
  return out;
}

// --- CPU of a process, thread by thread ----------------------------------------

// Sum of every thread's time on a CPU, counting threads that have gone with
// the time they had when last seen.
class ProcessCpu {
 public:
  explicit ProcessCpu(pid_t pid) : pid_(pid) {}
  double Seconds() {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
      std::ifstream in(task.path() / "schedstat");
      unsigned long long ns = 0;
      if (in >> ns) seen_[task.path().filename().string()] = ns;
    }
    unsigned long long total = 0;
    for (const auto& [tid, ns] : seen_) total += ns;
    return static_cast<double>(total) / 1e9;
  }

 private:
  pid_t pid_;
  std::map<std::string, unsigned long long> seen_;
};

struct Sample {
  double wall;  // seconds since the program started
  double program, server;
};

// CPU over [a, b) of wall time, interpolated between samples.
double CpuAt(const std::vector<Sample>& s, double t, double Sample::*field) {
  if (s.empty()) return 0;
  if (t <= s.front().wall) return s.front().*field;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i].wall >= t) {
      const double k = (t - s[i - 1].wall) / (s[i].wall - s[i - 1].wall);
      return s[i - 1].*field + k * (s[i].*field - s[i - 1].*field);
    }
  }
  return s.back().*field;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
            int stdoutFd, int keepFd) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
  if (stdoutFd >= 0) dup2(stdoutFd, 1);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) close(fd);
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path build = BuildDirectory();
  const std::string window = (build / "tessaloc").string();
  if (!std::filesystem::exists(window)) {
    std::fprintf(stderr, "bench_window_realtime: %s not built\n", window.c_str());
    return 1;
  }
  std::string show = argc > 1 ? argv[1] : "";
  const int limit = argc > 2 ? std::atoi(argv[2]) : 0;
  const std::string work =
      (std::filesystem::temp_directory_path() / ("tessaloc-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(work);
  if (show.empty()) {
    show = work + "/show";
    const std::string make = Quote((build / "tessaloc-makedemo").string()) + " " + Quote(show) + " >/dev/null";
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "bench_window_realtime: give a show folder (tessaloc-makedemo failed)\n");
      return 1;
    }
  }
  show = std::filesystem::absolute(show).string();

  // The entries' times, from the virtual clock.
  TimelineHost timeline;
  machine::Config config;
  config.directory = show;
  machine::Reset(config);
  ResetProgramState();
  machine::SetHost(&timeline);
  machine::Run(RunShow);
  machine::SetHost(nullptr);
  timeline.end = TimelineHost::Seconds(machine::Now());
  if (timeline.line < 0 || timeline.frames.empty()) {
    std::fprintf(stderr, "bench_window_realtime: the show printed no line to line the runs up by\n");
    return 1;
  }
  std::vector<Segment> segments = Segments(timeline);

  // A private X server.
  int displayPipe[2];
  if (pipe(displayPipe) != 0) return 1;
  const pid_t server = Spawn({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0", "1280x1024x24",
                              "-nolisten", "tcp", "-noreset"},
                             {}, "", -1, displayPipe[1]);
  close(displayPipe[1]);
  char number[16] = {};
  const ssize_t got = read(displayPipe[0], number, sizeof number - 1);
  close(displayPipe[0]);
  if (got <= 0) {
    std::fprintf(stderr, "bench_window_realtime: Xvfb did not start\n");
    kill(server, SIGTERM);
    return 1;
  }
  const std::string display = ":" + std::string(number, std::strcspn(number, "\n"));

  const char* audioDriver = std::getenv("SDL_AUDIODRIVER");
  const std::string statsPath = work + "/stats.txt";
  int textPipe[2];
  if (pipe(textPipe) != 0) return 1;
  const Clock::time_point launched = Clock::now();
  const pid_t program = Spawn({window},
                              {"DISPLAY=" + display, "ULTRASND=240,1,1,5,5", "LIBGL_ALWAYS_SOFTWARE=1",
                               std::string("SDL_AUDIODRIVER=") + (audioDriver != nullptr ? audioDriver : "dummy"),
                               "TESSALOC_STATS=" + statsPath},
                              show, textPipe[1], -1);
  close(textPipe[1]);
  std::printf("Running the window for %s (display %s)...\n",
              limit > 0 ? (std::to_string(limit) + " s").c_str() : "the whole show", display.c_str());
  std::fflush(stdout);

  // Wall time of the first line the show prints.
  double lineWall = -1;
  std::thread reader([&] {
    char buffer[256];
    for (ssize_t n; (n = read(textPipe[0], buffer, sizeof buffer)) > 0;) {
      if (lineWall < 0 && std::memchr(buffer, '\n', static_cast<size_t>(n)) != nullptr)
        lineWall = std::chrono::duration<double>(Clock::now() - launched).count();
    }
    close(textPipe[0]);
  });

  ProcessCpu programCpu(program), serverCpu(server);
  std::vector<Sample> samples;
  int status = 0;
  rusage usage{};
  bool ended = false, termSent = false;
  while (!ended) {
    const double wall = std::chrono::duration<double>(Clock::now() - launched).count();
    samples.push_back({wall, programCpu.Seconds(), serverCpu.Seconds()});
    if (limit > 0 && !termSent && wall > limit) {
      kill(program, SIGTERM);
      termSent = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ended = wait4(program, &status, WNOHANG, &usage) == program;
  }
  const double runWall = std::chrono::duration<double>(Clock::now() - launched).count();
  const double serverTotal = serverCpu.Seconds();
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  reader.join();
  const double programTotal = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;

  std::map<std::string, std::string> values;
  std::ifstream in(statsPath);
  for (std::string key, value; in >> key >> value;) values[key] = value;
  std::filesystem::remove_all(work);
  if (!WIFEXITED(status) || values.empty() || (limit == 0 && lineWall < 0)) {
    std::fprintf(stderr, "bench_window_realtime: the run failed (%s)\n",
                 values.empty() ? "no statistics written" : "the show printed nothing or did not exit");
    return 1;
  }
  if (limit > 0) {
    std::printf("%.1f s: program %.2f s CPU, Xvfb %.2f s: %.2f%% of one core (no split by entry: the show did not "
                "run to its end)\n",
                runWall, programTotal, serverTotal, 100.0 * (programTotal + serverTotal) / runWall);
    return 0;
  }

  // Machine time m is wall time m + offset in this run.
  const double offset = lineWall - timeline.line;
  const double shownEnd = std::min(timeline.end + offset, samples.back().wall);
  struct Sum {
    double seconds = 0, program = 0, server = 0;
  };
  std::map<std::string, Sum> kinds;
  std::map<int, Sum> entries;
  std::map<int, std::string> entryKind;
  for (const Segment& s : segments) {
    const double a = s.start + offset, b = std::min(s.end + offset, shownEnd);
    if (b <= a) continue;
    const double p = CpuAt(samples, b, &Sample::program) - CpuAt(samples, a, &Sample::program);
    const double x = CpuAt(samples, b, &Sample::server) - CpuAt(samples, a, &Sample::server);
    for (Sum* sum : {&kinds[s.kind], &entries[s.entry]}) {
      sum->seconds += b - a;
      sum->program += p;
      sum->server += x;
    }
    entryKind[s.entry] = s.kind == "stills" || s.kind == "fades" ? "picture" : s.kind;
  }
  auto percent = [](double cpu, double seconds) { return seconds > 0 ? 100.0 * cpu / seconds : 0.0; };

  const double showSeconds = shownEnd - offset;
  const double wholeProgram = CpuAt(samples, shownEnd, &Sample::program) - CpuAt(samples, offset, &Sample::program);
  const double wholeServer = CpuAt(samples, shownEnd, &Sample::server) - CpuAt(samples, offset, &Sample::server);
  std::printf("show: %.1f s of %.1f on the machine clock; the show's closing line %.3f s after launch\n", showSeconds,
              timeline.end, lineWall);
  std::printf("%-8s %8s %9s %9s %9s\n", "kind", "seconds", "program%", "Xvfb%", "total%");
  for (const char* kind : Kinds) {
    const Sum& s = kinds[kind];
    if (s.seconds <= 0) continue;
    std::printf("%-8s %8.1f %9.2f %9.2f %9.2f\n", kind, s.seconds, percent(s.program, s.seconds),
                percent(s.server, s.seconds), percent(s.program + s.server, s.seconds));
  }
  std::printf("%-8s %8.1f %9.2f %9.2f %9.2f   (goal < 5)\n", "whole", showSeconds, percent(wholeProgram, showSeconds),
              percent(wholeServer, showSeconds), percent(wholeProgram + wholeServer, showSeconds));
  int worst = -1;
  double worstPercent = -1;
  std::printf("%-8s %-8s %8s %9s %9s %9s\n", "entry", "kind", "seconds", "program%", "Xvfb%", "total%");
  for (const auto& [entry, s] : entries) {
    const double total = percent(s.program + s.server, s.seconds);
    std::printf("%-8d %-8s %8.1f %9.2f %9.2f %9.2f\n", entry, entryKind[entry].c_str(), s.seconds,
                percent(s.program, s.seconds), percent(s.server, s.seconds), total);
    if (total > worstPercent) {
      worstPercent = total;
      worst = entry;
    }
  }
  std::printf("worst entry: %d (%s) %.2f%% of one core (goal < 10)\n", worst, entryKind[worst].c_str(), worstPercent);
  std::printf("whole run with start-up and exit: %.1f s wall, program %.2f s CPU (wait4; threads read: %.2f s), "
              "Xvfb %.2f s\n",
              runWall, programTotal, samples.back().program, serverTotal);
  std::printf("program's own figures (TESSALOC_STATS): cpu_percent %s, retrace interval mean %s ms, rms jitter %s ms, "
              "worst %s ms, audio drift %s ms, frames %s handed over / %s presented\n",
              values["cpu_percent"].c_str(), values["interval_mean_ms"].c_str(), values["interval_jitter_ms"].c_str(),
              values["interval_worst_ms"].c_str(), values["audio_drift_ms"].c_str(),
              values["frames_handed_over"].c_str(), values["frames_presented"].c_str());
  std::printf("result whole %.2f worst %.2f", percent(wholeProgram + wholeServer, showSeconds), worstPercent);
  for (const char* kind : Kinds)
    if (kinds[kind].seconds > 0)
      std::printf(" %s %.2f", kind, percent(kinds[kind].program + kinds[kind].server, kinds[kind].seconds));
  std::printf("\n");
  return 0;
}
