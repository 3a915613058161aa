// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of bench/show: two shows built from a show folder (the default one)
// with one entry each replaced by a file that is slow to play however the
// show is written, each just within the 510,000-byte BlobBuffer.
//
//   bench_hostile_packs SHOW_DIR OUT_DIR
//
// OUT_DIR/colours: entry 11's FLI is one 320x200 frame of 662 COLOR packets
//   of 256 entries each (508,000 DAC writes a frame, every frame).
// OUT_DIR/padding: entry 14's ANIM has 40 deltas, each DLTA behind a chunk of
//   'D' bytes, the file padded so to about 510,000 bytes (every candidate
//   start of a tag search is a 'D').
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/anim_writer.h"
#include "authoring/fli_writer.h"
#include "authoring/iff_writer.h"
#include "authoring/pack_writer.h"
#include "pack/data_pack.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t FliEntry = 11;
constexpr uint32_t AnimEntry = 14;
constexpr uint32_t ColorPackets = 662;
constexpr uint32_t AnimDeltas = 40;

bool ReadFile(const std::filesystem::path& path, Bytes& data) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::filesystem::path& path, const Bytes& data) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(file);
}

uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

uint32_t Be32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

void PutLe(Bytes& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The pack's blobs, in order.
bool Records(const Bytes& pack, std::vector<Bytes>& blobs) {
  for (size_t at = 0; at < pack.size();) {
    if (pack.size() - at < 4) return false;
    const uint32_t length = Le32(pack, at);
    if (pack.size() - at - 4 < length) return false;
    blobs.emplace_back(pack.begin() + static_cast<long>(at + 4), pack.begin() + static_cast<long>(at + 4 + length));
    at += 4 + length;
  }
  return true;
}

// The FLI writer's header for one frame at the old entry's speed, then a
// frame of nothing but colour packets.
Bytes ColourFli(const Bytes& old) {
  FliSource source;
  source.speed = old.size() >= 18 ? static_cast<uint16_t>(old[16] | old[17] << 8) : 5;
  source.frames.emplace_back(64000, 0);
  source.palettes.push_back({});
  Bytes fli = WriteFli(source);
  fli.resize(128);
  Bytes chunk;
  PutLe(chunk, 0, 4);
  PutLe(chunk, 11, 2);  // COLOR, six-bit values
  PutLe(chunk, ColorPackets, 2);
  for (uint32_t p = 0; p < ColorPackets; ++p) {
    chunk.push_back(0);  // skip nothing
    chunk.push_back(0);  // 256 entries
    for (uint32_t i = 0; i < 768; ++i) chunk.push_back(static_cast<uint8_t>((i + p * 7) & 63));
  }
  const uint32_t chunkSize = static_cast<uint32_t>(chunk.size());
  for (int i = 0; i < 4; ++i) chunk[i] = static_cast<uint8_t>(chunkSize >> (8 * i));
  Bytes frame;
  PutLe(frame, 16 + chunkSize, 4);
  PutLe(frame, 0xF1FA, 2);
  PutLe(frame, 1, 2);
  frame.resize(16, 0);
  frame.insert(frame.end(), chunk.begin(), chunk.end());
  fli.insert(fli.end(), frame.begin(), frame.end());
  const uint32_t size = static_cast<uint32_t>(fli.size());
  for (int i = 0; i < 4; ++i) fli[i] = static_cast<uint8_t>(size >> (8 * i));
  return fli;
}

// 40 deltas of a block moving over stripes, each delta FORM with a chunk of
// 'D' bytes before its DLTA; the pads share what is left of the BlobBuffer.
Bytes PaddedAnim() {
  AnimSource source;
  for (int i = 0; i < 48; ++i) source.rgb.push_back(static_cast<uint8_t>(i * 5));
  for (uint32_t f = 0; f + 1 < AnimDeltas; ++f) {
    Bytes pixels(64000);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        int v = ((x + y) / 12) & 7;
        if (x >= int(f * 6) && x < int(f * 6) + 64 && y >= 60 && y < 120) v = 8 + ((x ^ y) & 7);
        pixels[y * 320 + x] = static_cast<uint8_t>(v);
      }
    source.frames.push_back(std::move(pixels));
  }
  const Bytes plain = WriteAnim(source);
  // The FORMs inside FORM ANIM: the first frame, then one per delta.
  std::vector<Bytes> forms;
  for (size_t at = 12; at + 8 <= plain.size();) {
    const uint32_t length = Be32(plain, at + 4);
    forms.emplace_back(plain.begin() + static_cast<long>(at), plain.begin() + static_cast<long>(at + 8 + length));
    at += 8 + length + (length & 1);
  }
  const size_t padded = forms.size() - 1;
  const size_t room = BlobBufferSize - plain.size() - padded * 8 - 64;
  const size_t pad = room / padded & ~size_t{1};
  Bytes out = WrapIffForm("ILBM", Bytes(forms[0].begin() + 12, forms[0].end()));
  for (size_t k = 1; k < forms.size(); ++k) {
    const Bytes& form = forms[k];
    Bytes inner;
    for (size_t at = 12; at + 8 <= form.size();) {
      const uint32_t length = Be32(form, at + 4);
      if (std::memcmp(form.data() + at, "DLTA", 4) == 0) AppendIffChunk(inner, "DDDD", Bytes(pad, 'D'));
      inner.insert(inner.end(), form.begin() + static_cast<long>(at),
                   form.begin() + static_cast<long>(at + 8 + length + (length & 1)));
      at += 8 + length + (length & 1);
    }
    const Bytes wrapped = WrapIffForm("ILBM", inner);
    out.insert(out.end(), wrapped.begin(), wrapped.end());
  }
  return WrapIffForm("ANIM", out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_hostile_packs SHOW_DIR OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path show = argv[1], out = argv[2];
  Bytes pack, music;
  std::vector<Bytes> blobs;
  if (!ReadFile(show / "VELTRA.DAT", pack) || !ReadFile(show / "MURANE.MOD", music) || !Records(pack, blobs) ||
      blobs.size() <= AnimEntry) {
    std::fprintf(stderr, "bench_hostile_packs: %s holds no readable show\n", argv[1]);
    return 1;
  }
  struct Variant {
    const char* name;
    uint32_t entry;
    Bytes blob;
  };
  const Variant variants[] = {{"colours", FliEntry, ColourFli(blobs[FliEntry])}, {"padding", AnimEntry, PaddedAnim()}};
  for (const Variant& v : variants) {
    if (v.blob.size() > BlobBufferSize) {
      std::fprintf(stderr, "bench_hostile_packs: %s: %zu bytes, more than the BlobBuffer\n", v.name, v.blob.size());
      return 1;
    }
    std::vector<Bytes> replaced = blobs;
    replaced[v.entry] = v.blob;
    std::error_code ec;
    std::filesystem::create_directories(out / v.name, ec);
    if (!WriteFile(out / v.name / "VELTRA.DAT", WritePack(replaced)) || !WriteFile(out / v.name / "MURANE.MOD", music)) {
      std::fprintf(stderr, "bench_hostile_packs: cannot write into %s\n", (out / v.name).c_str());
      return 1;
    }
    std::printf("%s: entry %u replaced by %zu bytes\n", v.name, v.entry, v.blob.size());
  }
  return 0;
}
