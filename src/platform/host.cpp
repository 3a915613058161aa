// The host boundary's machine side: which front end gets frames, text and
// the exit, and the plain one used when none is set (text to stdout).
#include <cstdio>

#include "platform/machine_internal.h"

namespace machine {

namespace {

Host plainHost;
Host* host = nullptr;

}  // namespace

void Host::Teletype(char ch) {
  std::fputc(ch, stdout);
  if (ch == '\n') std::fflush(stdout);
}

void SetHost(Host* newHost) { host = newHost; }

Host* CurrentHost() { return host != nullptr ? host : &plainHost; }

Host* FrameHost() { return host; }

}  // namespace machine
