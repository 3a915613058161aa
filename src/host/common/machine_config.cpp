// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/machine_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds a machine::Config from the process: the clock as given, two pool sizes and the sound card
// from variables, then a copy of the whole environment, the TESSALOC_ variables included. An unset
// or empty variable leaves its default silently.
extern char** environ;

namespace host {

namespace {

uint32_t ParseKb(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  // strtoul accepts a leading minus and wraps the value, hence the look at text[0]. 640K is
  // refused because end stops at the K, and an overflow gives ULONG_MAX, which the range test
  // catches.
  if (*end != '\0' || value > machine::MaxPoolKb || text[0] == '-') {
    std::fprintf(stderr, "tessaloc: %s=%s is not a size in KiB (0 to %u); using %u\n", name, text,
                 machine::MaxPoolKb, fallback);
    return fallback;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

machine::Config ConfigFromEnvironment(machine::ClockMode clock) {
  machine::Config result;
  result.clock = clock;
  result.conventionalKb = ParseKb("TESSALOC_CONVENTIONAL_KB", result.conventionalKb);
  result.extendedKb = ParseKb("TESSALOC_EXTENDED_KB", result.extendedKb);
  result.soundCard = machine::SoundCard::Installed;
  if (const char* v = std::getenv("TESSALOC_SOUND_CARD"); v != nullptr && *v != '\0') {
    if (std::strcmp(v, "none") == 0) {
      result.soundCard = machine::SoundCard::Absent;
    } else if (std::strcmp(v, "default") != 0) {
      std::fprintf(stderr, "tessaloc: TESSALOC_SOUND_CARD=%s: expected none or default; using default\n", v);
    }
  }
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) result.environment.emplace_back(*entry);
  return result;
}

}  // namespace host
