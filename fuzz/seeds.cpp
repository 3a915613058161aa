// SPDX-License-Identifier: GPL-3.0-or-later
// Writes each harness's seed corpus, made by the show's own encoders:
// tessaloc-fuzz-seeds DIR makes DIR/<harness>/seed-N.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/anim_writer.h"
#include "authoring/fli_writer.h"
#include "authoring/iff_writer.h"
#include "authoring/mod_writer.h"
#include "authoring/pack_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

void Put(const fs::path& dir, const std::string& harness, const std::vector<Bytes>& seeds) {
  fs::create_directories(dir / harness);
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream out(dir / harness / ("seed-" + std::to_string(i)), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
  }
}

// Seed 0 fills each row with one value, y & 15, which makes long runs; seed 1 makes 40x25 blocks,
// so the pixel at x = 80, y = 50 gets 2 * 17 + 2 * 3 = 40.
Bytes Picture320(int seed) {
  Bytes pixels(320 * 200);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(seed == 0 ? (i / 320) & 0x0F : ((i % 320) / 40 * 17 + (i / 320) / 25 * 3) & 0xFF);
  Bytes rgb(768);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + seed * 13);
  return WritePicture320(pixels.data(), rgb.data());
}

// Pixels stay within 0-3, the range of two planes. Seed 0 draws four bands 160 pixels wide; seed 1
// draws 80x40 blocks whose value wraps, so x = 160, y = 80 gives (2 + 2) & 3 = 0.
Bytes Picture640(int seed) {
  Bytes pixels(640 * 480);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>((seed == 0 ? (i % 640) / 160 : (i / 640) / 40 + (i % 640) / 80) & 3);
  const uint8_t rgb[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  return WritePicture640(pixels.data(), rgb);
}

Bytes Anim(int frames, int height, int planes) {
  AnimSource source;
  source.height = static_cast<uint16_t>(height);
  source.planes = static_cast<uint8_t>(planes);
  source.rgb.resize(3u << planes);
  for (size_t i = 0; i < source.rgb.size(); ++i) source.rgb[i] = static_cast<uint8_t>(i * 16);
  const int colours = 1 << planes;
  for (int f = 0; f < frames; ++f) {
    Bytes frame(320u * height);
    for (size_t i = 0; i < frame.size(); ++i) {
      int x = static_cast<int>(i % 320), y = static_cast<int>(i / 320);
      // The pattern moves one 16-pixel step per frame, but deltas after the first work from two
      // frames back: with 1 plane, frames f and f + 2 are equal and such a delta changes nothing;
      // with 2 planes only plane 1 changes.
      frame[i] = static_cast<uint8_t>(((x / 16 + f) ^ (y / 8)) % colours);
    }
    source.frames.push_back(frame);
  }
  return WriteAnim(source);
}

Bytes Fli(int frames, uint16_t speed, bool ring) {
  FliSource source;
  source.speed = speed;
  source.ringFrame = ring;
  for (int f = 0; f < frames; ++f) {
    Bytes frame(64000);
    for (size_t i = 0; i < frame.size(); ++i) {
      int x = static_cast<int>(i % 320), y = static_cast<int>(i / 320);
      // Frame 2 is all zero, so every pixel changes from frame 1; in the other frames the diagonal
      // bands move.
      frame[i] = static_cast<uint8_t>((x / 20 + y / 20 + f) * (f == 2 ? 0 : 1));
    }
    source.frames.push_back(frame);
    std::array<uint8_t, 768> palette{};
    // Values stay within 6 bits, and the shift of 5 per frame gives successive frames different
    // palettes.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>((i + f * 5) & 63);
    source.palettes.push_back(palette);
  }
  return WriteFli(source);
}

Bytes Mod(int channels, int samples) {
  ModSong song;
  song.title = "seed";
  song.channels = channels;
  for (int s = 0; s < samples; ++s) {
    song.samples[s].data.resize(64 + 32 * s);
    for (size_t i = 0; i < song.samples[s].data.size(); ++i)
      song.samples[s].data[i] = static_cast<int8_t>((i & 16) ? 60 : -60);
    if (s & 1) {
      // The loop covers bytes 16 to 47, one whole period of the square wave, and fits even the
      // shortest looped sample, s = 1 with 96 bytes.
      song.samples[s].loopStart = 16;
      song.samples[s].loopLength = 32;
    }
  }
  song.orders = {0, 1, 0};
  song.patterns.resize(2);
  for (auto& pattern : song.patterns) {
    pattern.resize(64 * channels);
    // Every fourth row gets a note, in the first channel only: a row's notes lie side by side, so
    // row * channels is its first.
    for (int row = 0; row < 64; row += 4)
      pattern[row * channels] = ModNote{ModPeriod(1, row % 12), static_cast<uint8_t>(1 + row % samples), 0, 0};
  }
  return WriteMod(song);
}

Bytes Prefixed(uint8_t first, const Bytes& rest) {
  Bytes out{first};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessaloc-fuzz-seeds DIR\n");
    return 2;
  }
  const fs::path dir = argv[1];

  Put(dir, "picture320", {Picture320(0), Picture320(1)});
  Put(dir, "picture640", {Picture640(0), Picture640(1)});

  const std::vector<Bytes> anims = {Anim(1, 200, 4), Anim(2, 20, 4), Anim(3, 50, 2), Anim(5, 16, 4),
                                    Anim(4, 8, 1)};
  std::vector<Bytes> animSeeds;
  // The player harness takes bit 0 of this byte as StopBit, so seeds 1 and 3 set it.
  for (size_t i = 0; i < anims.size(); ++i) animSeeds.push_back(Prefixed(static_cast<uint8_t>(i & 1), anims[i]));
  Put(dir, "anim_player", animSeeds);

  // Each ANIM's deltas, with the header the delta harness reads: planes - 1,
  // height, delta index, slot.
  std::vector<Bytes> deltaSeeds;
  const int deltaShapes[][3] = {{2, 20, 4}, {3, 50, 2}, {5, 16, 4}};
  for (const auto& shape : deltaShapes) {
    Bytes anim = Anim(shape[0], shape[1], shape[2]);
    // N frames make N + 1 deltas, so even the two-frame animation has indexes 0 to 2.
    for (uint8_t index = 0; index < 3; ++index) {
      // The harness takes the first byte % 4 and adds 1, hence planes - 1: shape {3, 50, 2} with
      // index 0 starts 1, 0, 50, 0, 1.
      Bytes seed = {static_cast<uint8_t>(shape[2] - 1), static_cast<uint8_t>(shape[1] >> 8),
                    static_cast<uint8_t>(shape[1] & 0xFF), index, static_cast<uint8_t>(index + 1)};
      seed.insert(seed.end(), anim.begin(), anim.end());
      deltaSeeds.push_back(seed);
    }
  }
  Put(dir, "anim_delta", deltaSeeds);

  Put(dir, "fli_player", {Fli(1, 1, false), Fli(3, 5, false), Fli(4, 0, true)});

  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  // A newline splits a seed into separate environment strings. The variants include names that
  // only resemble ULTRASND, empty fields and a number too large for 64 bits.
  Put(dir, "ultrasnd",
      {text("ULTRASND=240,1,1,5,5"), text("PATH=C:\\DOS\nULTRASND=220,3,3,2,2"), text("ULTRASND16=260,1,1,11"),
       text("XULTRASND=240,1,1,7,7\nULTRADIR=C:\\ULTRASND"), text("ULTRASND=99999999999999999999,,,;5")});

  Put(dir, "module_load", {Mod(4, 3), Mod(6, 2), Mod(8, 4)});

  // A record takes 4 bytes besides its blob, so the last seed, 3 bytes long, ends before a blob
  // could begin; the others include an empty blob and one of 32,768 equal bytes.
  Put(dir, "pack_reader",
      {WritePack({Picture320(0), Anim(2, 20, 4)}), WritePack({Bytes{}, Fli(1, 1, false), Bytes(32768, 0x11)}),
       WritePack({Bytes(5, 0)}), Bytes{0x10, 0, 0}});
  return 0;
}
