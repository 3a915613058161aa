// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/pack_fixture.h"

#include <array>

#include "authoring/anim_writer.h"
#include "authoring/fli_writer.h"
#include "authoring/iff_writer.h"
#include "authoring/pack_writer.h"
#include "show/show.h"
#include "show/show_state.h"

namespace pack_fixture {

// Builds small show data for the tests: scripts, pictures, animations and packs, with contents
// worked out from a seed so that they can be predicted. The authoring writers do the encoding,
// while the functions here supply pixels and palettes. PowerOn readies the machine and the program
// state for a test, and InstallScript can then replace the active script.
Bytes Record(const Bytes& blob) {
  Bytes out;
  AppendPackRecord(out, blob);
  return out;
}

Bytes Pack(const std::vector<Bytes>& blobs) { return WritePack(blobs); }

Bytes Script(const std::vector<ScriptLine>& lines) {
  Bytes out;
  for (const ScriptLine& l : lines) {
    // Lowest byte first, then the control: 0x00110F62 with 0x81 becomes 62 0F 11 00 81.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(l.timing >> (8 * i)));
    out.push_back(l.control);
  }
  for (int i = 0; i < 4; ++i) out.push_back(0xFF);
  return out;
}

void InstallScript(const Bytes& script) {
  // showState gets only a pointer, so the bytes have to outlive the call. The next script
  // overwrites them, which is why pointer and size are set again each time.
  static Bytes kept;
  kept = script;
  showState.activeScript = kept.data();
  showState.activeScriptSize = static_cast<uint32_t>(kept.size());
}

Bytes Picture320Blob(uint8_t seed) {
  std::vector<uint8_t> pixels(320 * 200);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i / 320 + seed) & 0x0F);
  std::vector<uint8_t> rgb(768);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + seed * 13);
  return WritePicture320(pixels.data(), rgb.data());
}

Bytes Picture640Blob(uint8_t seed) {
  std::vector<uint8_t> pixels(640 * 480);
  // Four bars of 160 pixels; seed 1 turns the colours 0 1 2 3 into 1 2 3 0.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(((i % 640) / 160 + seed) & 3);
  const uint8_t rgb[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  return WritePicture640(pixels.data(), rgb);
}

Bytes AnimBlob(uint8_t seed) {
  AnimSource source;
  source.rgb.resize(3 * 16);
  for (size_t i = 0; i < source.rgb.size(); ++i) source.rgb[i] = static_cast<uint8_t>(i * 16 + seed);
  for (int f = 0; f < 4; ++f) {
    std::vector<uint8_t> frame(320 * 200);
    // Bars 20 pixels wide move one place to the left with each frame, so every pixel changes.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(((i % 320) / 20 + f + seed) & 0x0F);
    source.frames.push_back(frame);
  }
  return WriteAnim(source);
}

Bytes FliBlob(uint8_t seed) {
  FliSource source;
  source.speed = 3;
  for (int f = 0; f < 3; ++f) {
    std::vector<uint8_t> frame(64000);
    // The picture moves up eight rows a frame. The largest value is 199 + 16 + seed, which fits a
    // byte up to seed 40.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i / 320 + f * 8 + seed);
    source.frames.push_back(frame);
  }
  std::array<uint8_t, 768> palette{};
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>((i + seed) & 63);
  source.palettes.push_back(palette);
  return WriteFli(source);
}

// The order follows the modes of the built-in table. There are 19 blobs for its 20 entries,
// because the closing fade takes none.
std::vector<Bytes> BuiltInScriptBlobs() {
  std::vector<Bytes> blobs;
  for (uint8_t i = 0; i < 6; ++i) blobs.push_back(Picture320Blob(i));
  for (uint8_t i = 0; i < 5; ++i) blobs.push_back(AnimBlob(i));
  blobs.push_back(FliBlob(0));
  blobs.push_back(AnimBlob(5));
  blobs.push_back(FliBlob(1));
  blobs.push_back(AnimBlob(6));
  blobs.push_back(Picture320Blob(6));
  for (uint8_t i = 0; i < 3; ++i) blobs.push_back(Picture640Blob(i));
  return blobs;
}

machine::Config ConfigIn(const std::filesystem::path& dir, uint32_t conventionalKb, uint32_t extendedKb) {
  machine::Config config = machine_fixture::VirtualConfig(dir);
  config.conventionalKb = conventionalKb;
  config.extendedKb = extendedKb;
  return config;
}

void PowerOn(const machine::Config& config, machine::Host* host) {
  machine::Reset(config);
  machine::SetHost(host);
  // The program's globals outlive a test and would otherwise carry over into the next, so changes
  // to showState belong after this call.
  ResetProgramState();
}

}  // namespace pack_fixture
