#include "host/window/frame_mailbox.h"

namespace window {

FrameMailbox mailbox;

}  // namespace window
