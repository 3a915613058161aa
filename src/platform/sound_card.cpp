// SPDX-License-Identifier: GPL-3.0-or-later
// The sound card: its sample memory, which the driver fills through the
// card's upload path, and its output, which is the host's sound output.
//
// Memory  1 MiB of 8-bit samples, stored as the card plays them (signed);
//         unsigned and delta-coded uploads are converted on the way in.
// Output  opened by the driver's init, closed by its shutdown; the mixer
//         behind it is the driver's own (it pulls on the host's thread).
#include <cstring>

#include "platform/machine_internal.h"

namespace machine {
namespace {

uint8_t cardMemory[SoundCardMemorySize];
const ResetAtLoad cardMemoryAtLoad(ResetOrderSoundCard, cardMemory);
struct CardOutput {
  bool open = false;
};
CardOutput output;
const ResetAtLoad outputAtLoad(ResetOrderSoundCard, output);

}  // namespace

}  // namespace machine

void SoundCardUpload(const uint8_t* data, uint32_t length, uint32_t address, SampleCoding coding) {
  if (!data) return;
  const uint8_t flip = coding == SampleUnsigned ? 0x80 : 0x00;
  uint8_t running = 0;
  for (uint32_t i = 0; i < length && address + i < SoundCardMemorySize && address + i >= address; ++i) {
    running = coding == SampleDelta ? static_cast<uint8_t>(running + data[i]) : data[i];
    machine::cardMemory[address + i] = static_cast<uint8_t>(running ^ flip);
  }
}

uint8_t SoundCardRead(uint32_t address) {
  return address < SoundCardMemorySize ? machine::cardMemory[address] : 0;
}

bool SoundCardOpenOutput(machine::AudioSource* mixer) {
  if (machine::output.open) return true;
  machine::Host* host = machine::CurrentHost();
  if (!host || !host->OpenAudio(mixer)) return false;
  machine::output.open = true;
  return true;
}

bool SoundCardRendersAhead() { return machine::CurrentConfig().renderAhead; }

void SoundCardCloseOutput() {
  if (!machine::output.open) return;
  machine::output.open = false;
  if (machine::Host* host = machine::CurrentHost()) host->CloseAudio();
}
