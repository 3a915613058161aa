// Helper of bench/compare: writes one FLI and one ANIM that fit in the
// BlobBuffer, the same frames repeated as long files for an independent
// decoder, and times the show's own decoders playing a file frame step by
// frame step on the emulated PC.
//
//   bench_decode_compare make DIR          DIR/blob.fli long.fli blob.anim long.anim
//   bench_decode_compare play FILE STEPS   one line: FORMAT STEPS SECONDS NS_PER_STEP
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/anim_writer.h"
#include "authoring/fli_writer.h"
#include "codecs/anim.h"
#include "codecs/fli.h"
#include "pack/data_pack.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "screen/video.h"
#include "show/show.h"

namespace {

constexpr int LongFrames = 2400;

using Bytes = std::vector<uint8_t>;

// 256 colours: a ring of plasma turning over a still gradient, so each LC
// delta rewrites a fifth of the screen and leaves the rest.
std::vector<Bytes> FliFrames(int count) {
  std::vector<Bytes> frames;
  for (int f = 0; f < count; ++f) {
    Bytes pixels(64000);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const int dx = x - 160, dy = y - 100, r2 = dx * dx + dy * dy;
        uint8_t v = static_cast<uint8_t>(x / 5 + y / 4);
        if (r2 > 40 * 40 && r2 < 80 * 80) v = static_cast<uint8_t>(128 + (((dx * 3 + dy * 5) / 8 + f * 9) & 127));
        pixels[y * 320 + x] = v;
      }
    frames.push_back(std::move(pixels));
  }
  return frames;
}

Bytes WriteFliOf(const std::vector<Bytes>& frames) {
  FliSource source;
  source.speed = 1;
  source.frames = frames;
  std::array<uint8_t, 768> palette{};
  for (uint32_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>((i / 3 + (i % 3) * 21) & 63);
  source.palettes.push_back(palette);
  return WriteFli(source);
}

// 16 colours: a block drifting over diagonal stripes with dither changing
// inside it.
std::vector<Bytes> AnimFrames(int count) {
  std::vector<Bytes> frames;
  for (int f = 0; f < count; ++f) {
    Bytes pixels(64000);
    const int bx = (f * 7) % 256, by = (f * 3) % 152;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        int v = ((x + y) / 12) & 7;
        if (x >= bx && x < bx + 64 && y >= by && y < by + 48) v = 8 + (((x ^ y) + f) & 7);
        pixels[y * 320 + x] = static_cast<uint8_t>(v);
      }
    frames.push_back(std::move(pixels));
  }
  return frames;
}

Bytes WriteAnimOf(const std::vector<Bytes>& frames) {
  AnimSource source;
  for (int i = 0; i < 48; ++i) source.rgb.push_back(static_cast<uint8_t>(i * 5));
  source.frames = frames;
  return WriteAnim(source);
}

// Frames repeated to at least LongFrames.
std::vector<Bytes> Repeated(const std::vector<Bytes>& frames) {
  std::vector<Bytes> out;
  while (out.size() < static_cast<size_t>(LongFrames)) out.insert(out.end(), frames.begin(), frames.end());
  return out;
}

bool WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!file) {
    std::fprintf(stderr, "bench_decode_compare: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool ReadFile(const std::string& path, Bytes& data) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "bench_decode_compare: cannot read %s\n", path.c_str());
    return false;
  }
  data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// The most frames of a kind whose file still fits in the BlobBuffer.
template <typename MakeFrames, typename Write>
std::vector<Bytes> LargestFitting(MakeFrames make, Write write, int step) {
  std::vector<Bytes> best;
  for (int count = step;; count += step) {
    std::vector<Bytes> frames = make(count);
    if (write(frames).size() > BlobBufferSize) break;
    best = std::move(frames);
  }
  return best;
}

int Make(const std::string& dir) {
  const std::vector<Bytes> fli = LargestFitting(FliFrames, WriteFliOf, 4);
  const std::vector<Bytes> anim = LargestFitting(AnimFrames, WriteAnimOf, 8);
  const Bytes fliBlob = WriteFliOf(fli), animBlob = WriteAnimOf(anim);
  const std::vector<Bytes> fliLong = Repeated(fli), animLong = Repeated(anim);
  if (!WriteFile(dir + "/blob.fli", fliBlob) || !WriteFile(dir + "/long.fli", WriteFliOf(fliLong)) ||
      !WriteFile(dir + "/blob.anim", animBlob) || !WriteFile(dir + "/long.anim", WriteAnimOf(animLong)))
    return 1;
  // Frames ffmpeg decodes: an ANIM of N frames holds N + 1 deltas after its
  // first frame; the two closing ones lead back to frames 0 and 1.
  std::printf("fli blob %zu frames %zu bytes, long %zu frames\n", fli.size(), fliBlob.size(), fliLong.size());
  std::printf("anim blob %zu frames %zu bytes, long %zu frames\n", anim.size(), animBlob.size(), animLong.size());
  return 0;
}

int Play(const std::string& path, long steps) {
  Bytes file;
  if (!ReadFile(path, file)) return 1;
  if (file.size() > BlobBufferSize) {
    std::fprintf(stderr, "bench_decode_compare: %s: %zu bytes, more than the BlobBuffer's %u\n", path.c_str(),
                 file.size(), BlobBufferSize);
    return 1;
  }
  const bool isFli = file.size() >= 128 && file[4] == 0x11 && file[5] == 0xAF;
  const bool isAnim = file.size() >= 12 && std::memcmp(file.data() + 8, "ANIM", 4) == 0;
  if (!isFli && !isAnim) {
    std::fprintf(stderr, "bench_decode_compare: %s: neither an FLI nor an IFF ANIM\n", path.c_str());
    return 1;
  }
  machine::Reset(machine::Config{});
  ResetProgramState();
  AllocateBuffers();
  ScreenWindow = VideoWindowAt(0xA0000);
  std::memcpy(BlobBuffer, file.data(), file.size());
  blobLength = static_cast<uint32_t>(file.size());
  const auto start = std::chrono::steady_clock::now();
  if (isFli) {
    SetVideoMode(0x13);
    StartFli();
    for (long i = 0; i < steps; ++i) DecodeFliFrame();
  } else {
    StartAnim();
    if (animState.rejected) {
      std::fprintf(stderr, "bench_decode_compare: %s: the ANIM player rejected it\n", path.c_str());
      return 1;
    }
    // The main loop's frame step: show the other page, draw, build the next.
    for (long i = 0; i < steps; ++i) {
      DrawPage = ScreenWindow + ((animState.frameIndex & 1) ? 0u : 0x8000u);
      ++animState.frameIndex;
      BlitAnimFrame();
      PrepareNextAnimFrame();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %ld %.6f %.1f\n", isFli ? "fli" : "anim", steps, seconds, seconds * 1e9 / double(steps));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "make") == 0) return Make(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "play") == 0) {
    char* end = nullptr;
    const long steps = std::strtol(argv[3], &end, 10);
    if (end != nullptr && *end == '\0' && steps > 0) return Play(argv[2], steps);
  }
  std::fprintf(stderr,
               "usage: bench_decode_compare make DIR\n"
               "       bench_decode_compare play FILE STEPS\n");
  return 2;
}
