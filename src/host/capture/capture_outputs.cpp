// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/capture/capture_outputs.h"

#include "host/capture/output_checks.h"

#include <filesystem>
#include <functional>
#include <utility>

#include "host/common/capture_log.h"
#include "host/common/capture_music.h"
#include "host/common/capture_png.h"
#include "host/common/capture_sheet.h"
#include "host/common/capture_video.h"
#include "host/common/machine_config.h"

namespace host {

namespace {

// Turns parsed command-line options into what a capture session runs on: absolute output paths,
// the machine's configuration, the session's settings and the list of outputs. The caller runs
// WithAbsolutePaths first and passes its result to the other functions. An empty path stands for
// an output nobody asked for, so it stays empty here and CaptureOutputsFor builds nothing for it,
// except that a video without a WAV still gets a music output.
std::string Absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

}  // namespace

CaptureOptions WithAbsolutePaths(const CaptureOptions& given) {
  CaptureOptions options = given;
  options.logPath = Absolute(options.logPath);
  options.pngDirectory = Absolute(options.pngDirectory);
  options.wavPath = Absolute(options.wavPath);
  options.sheetPath = Absolute(options.sheetPath);
  options.videoPath = Absolute(options.videoPath);
  return options;
}

machine::Config CaptureConfig(const CaptureOptions& options) {
  machine::Config config = ConfigFromEnvironment(machine::ClockMode::Virtual);
  // Without a folder option, the folder that ConfigFromEnvironment set stays.
  if (!options.directory.empty()) config.directory = options.directory;
  // The option can only take the card away; without it the environment's choice stands.
  if (options.noSoundCard) config.soundCard = machine::SoundCard::Absent;
  config.renderAhead = options.renderAhead;
  return config;
}

CaptureSettings CaptureSettingsFor(const CaptureOptions& options, std::function<int()> stopRequest) {
  CaptureSettings settings;
  settings.keys = options.keys;
  settings.progress = options.progress;
  settings.stopRequest = std::move(stopRequest);
  settings.inputs = ShowFiles(options.directory);
  return settings;
}

std::vector<std::unique_ptr<CaptureOutput>> CaptureOutputsFor(const CaptureOptions& options) {
  std::vector<std::unique_ptr<CaptureOutput>> outputs;
  if (!options.logPath.empty()) {
    outputs.push_back(std::make_unique<CaptureLog>(options.logPath, !options.pngDirectory.empty()));
  }
  if (!options.pngDirectory.empty()) {
    outputs.push_back(std::make_unique<CapturePngFrames>(options.pngDirectory, options.every, options.at));
  }
  // Built before the music, which needs its work folder, but added to the list last.
  std::unique_ptr<CaptureVideo> video;
  if (!options.videoPath.empty()) video = std::make_unique<CaptureVideo>(options.videoPath);
  // The video's music comes from a WAV of its own when none is asked for.
  if (!options.wavPath.empty() || video) {
    // With --wav a.wav and --video b.mkv this gives "a.wav and b.mkv"; with the video alone,
    // "b.mkv".
    std::string names = options.wavPath.empty() ? options.videoPath : options.wavPath;
    if (!options.wavPath.empty() && video) names += " and " + options.videoPath;
    std::function<std::string()> partsFolder;
    // The music and the video hold plain pointers to each other. Moving their unique_ptrs into the
    // list leaves the objects where they are, so the pointers hold as long as both outputs live.
    if (CaptureVideo* parts = video.get()) partsFolder = [parts] { return parts->WorkDirectory(); };
    auto music = std::make_unique<CaptureMusic>(options.wavPath, names, std::move(partsFolder));
    if (video) video->TakeMusicFrom(music.get());
    outputs.push_back(std::move(music));
  }
  if (!options.sheetPath.empty()) outputs.push_back(std::make_unique<CaptureSheet>(options.sheetPath));
  if (video) outputs.push_back(std::move(video));
  return outputs;
}

}  // namespace host
