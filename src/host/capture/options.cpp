// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/capture/options.h"

#include <charconv>

#include "host/common/arguments.h"

namespace host {

// Holds the usage texts and parses the command line into CaptureOptions. ParseCaptureArguments
// takes one argument at a time from an ArgumentReader, checks each value as it comes, and checks
// rules between options only once everything is read, since options may come in any order. The
// first mistake ends parsing with false and a message in error. Help and version are only noted as
// flags, for the caller to act on after a successful parse.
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
         "  -h, --help        this text\n"
         "  -V, --version     the version\n"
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
         "A value follows its option or is joined to it by '=': --log x.log, --log=x.log.\n"
         "\n"
         "The emulated PC has a sound card (ULTRASND=240,1,1,5,5 in its DOS environment);\n"
         "a ULTRASND variable of your own replaces that setting, and --no-sound-card or\n"
         "TESSALOC_SOUND_CARD=none leaves the card out. With --wav or --video, a line\n"
         "says so when the music is silent.\n"
         "\n"
         "Every output is checked before the show starts: its folder must exist (only the\n"
         "--png folder itself is made) and no two options may name one file. A write that\n"
         "fails ends the capture at once. SIGINT, SIGTERM or SIGHUP ends it in order, the\n"
         "outputs finished with what was shown (a third signal ends it at once, removing\n"
         "what was half made).\n"
         "\n"
         "Exits with the show's exit status, 2 for a bad command line or an output that\n"
         "cannot be written, 128 + the signal when stopped by one.\n";
}

bool ParseCaptureArguments(const std::vector<std::string>& args, CaptureOptions& options,
                           std::string& error) {
  // Whatever the caller had set before is lost, so fields that are no arguments, such as progress,
  // must be set after parsing. After a failure options may be partly filled.
  options = CaptureOptions();
  // Numbers past anything the show can reach are mistakes, not requests.
  const uint64_t limitMs = ShowLimitMs();
  const uint64_t maxFrames = ShowLimitFrames();
  // Each value is the index of its row in the table below, because the reader reports a match by
  // its index. A new option needs the same place in both, and a case in the switch.
  enum CaptureArgument : uint8_t {
    CaptureArgumentNoSoundCard, CaptureArgumentFolder, CaptureArgumentLog,   CaptureArgumentPng, CaptureArgumentWav,
    CaptureArgumentSheet,       CaptureArgumentVideo,  CaptureArgumentEvery, CaptureArgumentAt,  CaptureArgumentKey,
  };
  // In the order of CaptureArgument.
  static constexpr ArgumentOption table[] = {
      {"--no-sound-card", nullptr, false}, {nullptr, "-C", true},        {"--log", nullptr, true},
      {"--png", nullptr, true},            {"--wav", nullptr, true},     {"--sheet", nullptr, true},
      {"--video", nullptr, true},          {"--every", nullptr, true},   {"--at", nullptr, true},
      {"--key", nullptr, true},
  };
  ArgumentReader reader(args, table);
  while (!reader.AtEnd()) {
    Argument argument;
    if (!reader.Next(argument, error)) return false;
    const std::string& text = argument.value;
    // Taken first, as a help or version match has no row in the table. Reading goes on afterwards,
    // so "--help --bogus" is still an error and shows no help.
    if (argument.kind == ArgumentKindHelp || argument.kind == ArgumentKindVersion) {
      (argument.kind == ArgumentKindHelp ? options.help : options.version) = true;
      continue;
    }
    if (argument.kind == ArgumentKindPlain || argument.option == CaptureArgumentFolder) {
      // FOLDER, the same as -C FOLDER.
      const bool plain = argument.kind == ArgumentKindPlain;
      // A second folder is refused even when it is the same one: "show -C show" fails.
      if (!options.directory.empty()) {
        error = "one show folder only: \"" + options.directory + "\" and " + (plain ? "\"" + text + "\"" : "-C");
        return false;
      }
      // An empty folder would count as not given, both to the check above and to the code that
      // uses the options.
      if (text.empty()) {
        error = plain ? "the show folder is an empty name" : "-C needs a non-empty value";
        return false;
      }
      options.directory = text;
      continue;
    }
    // Catches "--log=" as well as an empty next argument. An empty path means "not given", so the
    // output would otherwise be dropped without a word.
    if (table[argument.option].takesValue && text.empty()) {
      error = argument.name + " needs a non-empty value";
      return false;
    }
    switch (static_cast<CaptureArgument>(argument.option)) {
      case CaptureArgumentNoSoundCard: options.noSoundCard = true; break;
      case CaptureArgumentFolder: break;  // with FOLDER above
      // For a path or --every given twice the last one wins, while --at and --key add to what is
      // there.
      case CaptureArgumentLog: options.logPath = text; break;
      case CaptureArgumentPng: options.pngDirectory = text; break;
      case CaptureArgumentWav: options.wavPath = text; break;
      case CaptureArgumentSheet: options.sheetPath = text; break;
      case CaptureArgumentVideo: options.videoPath = text; break;
      case CaptureArgumentEvery:
        // Zero is refused because every == 0 means the option was not given, which the checks
        // after the loop rely on.
        if (!ParseWholeNumber(text, options.every) || options.every == 0 || options.every > maxFrames) {
          error = "--every needs a frame count from 1 to " + std::to_string(maxFrames) +
                  " (the show's most frames), not \"" + text + "\"";
          return false;
        }
        break;
      case CaptureArgumentAt:
        // For "3,10" the first pass finds the comma at 1 and takes "3"; the second starts at 2,
        // finds no comma and takes "10". The step then wraps start to 0, but comma is npos and the
        // loop ends before start is used. After a trailing comma start equals the text's length,
        // which substr allows, and the item is empty.
        for (size_t start = 0, comma = 0; comma != std::string::npos; start = comma + 1) {
          comma = text.find(',', start);
          const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
          uint64_t number = 0;
          if (!ParseWholeNumber(item, number)) {
            error = "--at needs frame numbers separated by commas, not \"" + text + "\"";
            return false;
          }
          // Frames count from 0, so with a limit of 1000 frames the last number allowed is 999.
          if (number >= maxFrames) {
            error = "--at " + item + ": past the show's last possible frame (" + std::to_string(maxFrames - 1) + ")";
            return false;
          }
          // A set, so repeated numbers count once and their order does not matter.
          options.at.insert(number);
        }
        break;
      case CaptureArgumentKey: {
        CaptureKey key;
        if (!ParseKeyValue(text, limitMs, key, error)) return false;
        options.keys.push_back(key);
        break;
      }
    }
  }
  // Only now is it known whether --png came, as it may stand after --every or --at.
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
