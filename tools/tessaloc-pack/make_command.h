// SPDX-License-Identifier: GPL-3.0-or-later
// tessaloc-pack make: a whole show from a folder of the user's files named
// by record (00-title.jpg, 06-walk.gif, music.mod), the records it lacks
// taken from the default show or another pack.
#pragma once

#include <string>

namespace packtool {

struct MakeRequest {
  std::string folder;  // the user's files
  std::string out;     // the show's folder: VELTRA.DAT, MURANE.MOD, sheet.png
  std::string base;    // the pack the missing records come from; "" for the default show
  bool overwrite = false;
  bool plan = false;   // say what would be done, convert and write nothing
};

// The exit status: 0 made (or planned), 1 a problem, said on stderr; when
// it is not 0, nothing was written.
int Make(const MakeRequest& request);

}  // namespace packtool
