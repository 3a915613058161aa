#include "host/capture/options.h"

#include <charconv>

namespace host {

namespace {

bool ParseNumber(const std::string& text, uint64_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

}  // namespace

const char* CaptureUsageLine() {
  return "Usage: tessaloc-capture [--log FILE] [--png DIR [--every N | --at N,...]] [--key NAME@MS]...\n"
         "                        [--wav FILE] [--sheet FILE.png] [--video FILE] [--no-sound-card]\n"
         "                        [-C FOLDER | FOLDER]   (--help explains them)\n";
}

const char* CaptureUsage() {
  return "Usage: tessaloc-capture [options] [FOLDER]\n"
         "Runs the show in FOLDER (default: the current folder) headless on the virtual\n"
         "clock, as fast as the machine runs.\n"
         "\n"
         "  --help            this text\n"
         "  --version         the version\n"
         "  -C DIR            run in DIR (where VELTRA.DAT and MURANE.MOD are), as FOLDER\n"
         "  --log FILE        one line per frame: N T MODE WxH CRC\n"
         "                    (T machine time in microseconds, CRC-32 of the RGB24 frame)\n"
         "  --png DIR         write frames as PNG into DIR (every frame unless --every or --at)\n"
         "  --every N         with --png: every Nth frame (0, N, 2N, ...)\n"
         "  --at N,N,...      with --png: these frame numbers\n"
         "  --key NAME@MS     press key NAME at MS milliseconds of machine time, release it\n"
         "                    100 ms later (repeatable; esc, enter, space, tab, backspace,\n"
         "                    a-z, 0-9, f1-f10)\n"
         "  --wav FILE        the music that played, 48 kHz stereo 16-bit\n"
         "  --sheet FILE.png  contact sheet: one labelled frame per script entry\n"
         "  --video FILE      frames and music through ffmpeg, each frame at its retrace\n"
         "                    time (lossless FFV1 and FLAC; H.264 and AAC for .mp4/.mov)\n"
         "  --no-sound-card   a machine without the sound card: the music is silent\n"
         "\n"
         "The emulated PC has a sound card (ULTRASND=240,1,1,5,5 in its DOS environment);\n"
         "a ULTRASND variable of your own replaces that setting, and --no-sound-card or\n"
         "TESSALOC_SOUND_CARD=none leaves the card out. With --wav or --video, a line\n"
         "says so when the music is silent.\n"
         "\n"
         "Every output is checked before the show starts: its folder must exist (only the\n"
         "--png folder itself is made) and no two options may name one file. A write that\n"
         "fails ends the capture at once. SIGINT or SIGTERM ends it in order, the outputs\n"
         "finished with what was shown (a third signal ends it at once).\n"
         "\n"
         "Exits with the show's exit status, 2 for a bad command line or an output that\n"
         "cannot be written, 128 + the signal when stopped by one.\n";
}

bool ParseCaptureArguments(const std::vector<std::string>& args, CaptureOptions& options,
                           std::string& error) {
  options = CaptureOptions();
  // Numbers past anything the show can reach are mistakes, not requests.
  const uint64_t limitMs = ShowLimitMs();
  const uint64_t maxFrames = ShowLimitFrames();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      if (out.empty()) {
        error = arg + " needs a non-empty value";
        return false;
      }
      return true;
    };
    std::string text;
    if (!arg.empty() && arg[0] != '-') {
      // FOLDER, the same as -C FOLDER.
      if (!options.directory.empty()) {
        error = "one show folder only: \"" + options.directory + "\" and \"" + arg + "\"";
        return false;
      }
      options.directory = arg;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--no-sound-card") {
      options.noSoundCard = true;
    } else if (arg == "-C") {
      if (!options.directory.empty()) {
        error = "one show folder only: \"" + options.directory + "\" and -C";
        return false;
      }
      if (!value(options.directory)) return false;
    } else if (arg == "--log") {
      if (!value(options.logPath)) return false;
    } else if (arg == "--png") {
      if (!value(options.pngDirectory)) return false;
    } else if (arg == "--wav") {
      if (!value(options.wavPath)) return false;
    } else if (arg == "--sheet") {
      if (!value(options.sheetPath)) return false;
    } else if (arg == "--video") {
      if (!value(options.videoPath)) return false;
    } else if (arg == "--every") {
      if (!value(text)) return false;
      if (!ParseNumber(text, options.every) || options.every == 0 || options.every > maxFrames) {
        error = "--every needs a frame count from 1 to " + std::to_string(maxFrames) + " (the show's most frames), not \"" +
                text + "\"";
        return false;
      }
    } else if (arg == "--at") {
      if (!value(text)) return false;
      size_t start = 0;
      while (true) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint64_t number = 0;
        if (!ParseNumber(item, number)) {
          error = "--at needs frame numbers separated by commas, not \"" + text + "\"";
          return false;
        }
        if (number >= maxFrames) {
          error = "--at " + item + ": past the show's last possible frame (" + std::to_string(maxFrames - 1) + ")";
          return false;
        }
        options.at.insert(number);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (arg == "--key") {
      if (!value(text)) return false;
      CaptureKey key;
      if (!ParseKeyValue(text, limitMs, key, error)) return false;
      options.keys.push_back(key);
    } else {
      error = "unknown option \"" + arg + "\" (see --help)";
      return false;
    }
  }
  if ((options.every != 0 || !options.at.empty()) && options.pngDirectory.empty()) {
    error = "--every and --at need --png DIR";
    return false;
  }
  if (options.every != 0 && !options.at.empty()) {
    error = "--every and --at exclude each other";
    return false;
  }
  return true;
}

}  // namespace host
