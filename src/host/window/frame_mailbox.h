// The newest frame, handed from the machine thread to the window's.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "host/common/frame_image.h"

namespace window {

struct FrameMailbox {
  std::mutex lock;
  host::RgbImage image;
  uint64_t number = 0;
  bool fresh = false;
  std::atomic<bool> signalled{false};
};

extern FrameMailbox mailbox;

}  // namespace window
