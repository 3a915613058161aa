// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/window/frame_mailbox.h"

#include <cstring>

namespace window {

// Compares pictures and hands one out as pointers into its own buffers or as an independent RGB
// copy.
FrameMailbox mailbox;

bool FramePicture::Same(const FramePicture& other) const {
  if (width != other.width || height != other.height || indexed != other.indexed) return false;
  if (!indexed) return rgb == other.rgb;
  // Equal numbers spare comparing the indices one by one; a changed palette alone already makes
  // the pictures differ.
  return palette == other.palette && (indicesNumber == other.indicesNumber || indices == other.indices);
}

// The result borrows this picture's buffers, so it holds only until they change or go away.
host::PictureSource FramePicture::Source() const {
  host::PictureSource source;
  source.width = width;
  source.height = height;
  if (indexed) {
    source.indices = indices.data();
    source.palette = palette.data();
    source.sixteen = sixteen;
  } else {
    source.rgb = rgb.data();
  }
  return source;
}

host::RgbImage FramePicture::Rgb() const {
  host::RgbImage image;
  image.width = width;
  image.height = height;
  if (!indexed) {
    image.rgb = rgb;
    return image;
  }
  image.rgb.resize(indices.size() * 3);
  // Index 5 copies palette bytes 15 to 17; index 255 ends at 767, the last byte.
  for (size_t i = 0; i < indices.size(); ++i) std::memcpy(&image.rgb[i * 3], &palette[indices[i] * 3u], 3);
  return image;
}

}  // namespace window
