// SPDX-License-Identifier: GPL-3.0-or-later
// The converters: the user's pictures and clips made into the blobs the
// show's script entries play, fitted to an entry's timing and to the blob
// buffer, a frame at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace packtool {

enum class ConvertKind : uint8_t { Picture, HiresPicture, Anim, Fli };

struct ConvertSettings {
  ConvertKind kind = ConvertKind::Picture;
  std::vector<std::string> inputs;  // PNG frames in order, or one file ffmpeg decodes
  int entry = -1;                   // the script entry the blob is for; -1: none
  bool dither = false, stretch = false;
  bool fit = false;                 // cut down to the blob buffer rather than refuse
  double startSeconds = 0, lengthSeconds = 0;  // a part of a clip; 0 length: all of it
  long fps = 0, speed = 0;          // ANIM frames a second, FLI ticks a frame, when no entry decides
  std::string name;                 // what messages call the result (the output file); "" for the input
};

struct ConvertOutcome {
  std::vector<uint8_t> blob;
  size_t frames = 0;
  uint32_t colours = 0;
  uint16_t speed = 0;                // of an FLI
  std::string summary;               // one line on what was done
  std::vector<std::string> notes;    // lines on how inputs were taken (scaled, cut, ...)
};

// Makes the blob; false with error, one line naming the file and what is
// wrong.
bool Convert(const ConvertSettings& settings, ConvertOutcome& outcome, std::string& error);

// The kind of blob a script entry takes and the entry's length; false for
// an entry that takes none.
bool EntryBlob(int entry, ConvertKind& kind, uint32_t& milliseconds);

}  // namespace packtool
