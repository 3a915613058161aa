// A real-time run of the window front end: CPU use, frame pacing against the
// VGA's 14.27 ms, and audio/picture drift at the end.
//
//   bench_window_realtime [SHOW_DIR [SECONDS]]
//
// SHOW_DIR defaults to the default show written by tessaloc-makedemo into a
// temporary folder; SECONDS (default 30, 0 for the whole show) is how long
// the show runs before it is ended with SIGTERM (Esc). Without a display the
// run goes through xvfb-run; audio uses SDL's dummy driver unless
// SDL_AUDIODRIVER says otherwise, so the drift figure is only as good as the
// driver's clock.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host/common/shell.h"

namespace {

using host::Quote;

std::filesystem::path BuildDirectory() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : self.parent_path().parent_path();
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
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
  const std::string work = (std::filesystem::temp_directory_path() / ("tessaloc-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(work);
  if (show.empty()) {
    show = work + "/show";
    const std::string make = Quote((build / "tessaloc-makedemo").string()) + " " + Quote(show) + " >/dev/null";
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "bench_window_realtime: give a show folder (tessaloc-makedemo failed)\n");
      return 1;
    }
  }
  const std::string statsPath = work + "/stats.txt";
  const char* audioDriver = std::getenv("SDL_AUDIODRIVER");
  std::string run = "cd " + Quote(show) + " && env ULTRASND=240,1,1,5,5 SDL_AUDIODRIVER=" +
                    Quote(audioDriver != nullptr ? audioDriver : "dummy") + " TESSALOC_STATS=" + Quote(statsPath) +
                    " " + Quote(window) + " >/dev/null & pid=$!; ";
  if (seconds > 0) run += "sleep " + std::to_string(seconds) + "; kill -TERM $pid; ";
  run += "wait $pid";
  const char* display = std::getenv("DISPLAY");
  const std::string command = (display != nullptr && *display != '\0')
                                  ? "sh -c " + Quote(run)
                                  : "xvfb-run -a -s '-screen 0 1280x1024x24' sh -c " + Quote(run);
  std::printf("Running the window for %s...\n", seconds > 0 ? (std::to_string(seconds) + " s").c_str() : "the whole show");
  std::fflush(stdout);
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bench_window_realtime: the run failed\n");
    return 1;
  }
  std::map<std::string, std::string> values;
  std::ifstream in(statsPath);
  for (std::string key, value; in >> key >> value;) values[key] = value;
  std::filesystem::remove_all(work);
  if (values.empty()) {
    std::fprintf(stderr, "bench_window_realtime: no statistics written\n");
    return 1;
  }
  std::printf("%-22s %10s   %s\n", "measure", "value", "goal");
  std::printf("%-22s %10s   %s\n", "cpu_percent", values["cpu_percent"].c_str(), "< 5 (of one core)");
  std::printf("%-22s %10s   %s\n", "interval_mean_ms", values["interval_mean_ms"].c_str(), "14.268 (70.086 Hz)");
  std::printf("%-22s %10s   %s\n", "interval_jitter_ms", values["interval_jitter_ms"].c_str(), "rms against 14.268");
  std::printf("%-22s %10s   %s\n", "interval_worst_ms", values["interval_worst_ms"].c_str(), "largest deviation");
  std::printf("%-22s %10s   %s\n", "audio_drift_ms", values["audio_drift_ms"].c_str(), "|drift| < 20");
  std::printf("%-22s %10s\n", "frames_handed_over", values["frames_handed_over"].c_str());
  std::printf("%-22s %10s\n", "frames_presented", values["frames_presented"].c_str());
  return 0;
}
