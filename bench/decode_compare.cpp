// Decoder to decoder: the show's FLI and ANIM decoders on the emulated PC
// against libavcodec's on the same frames, both working from memory.
//
// The project plays a file that just fits in the BlobBuffer for STEPS frame
// steps, looping as the show does (ANIM: each step is the main loop's frame
// step plus the VGA's scan-out of the frame, since libavcodec's ANIM decoder
// returns a whole chunky picture). libavcodec decodes the same frames
// repeated as one long file: libavformat splits it into packets before the
// clock starts, then only avcodec_send_packet/avcodec_receive_frame are
// timed, one thread.
//
//   bench_decode_compare [STEPS [RUNS]]   (3000 and 5 by default)
//
// One line per format and side with min and median per frame over the runs,
// then libavcodec/project (higher: the project is faster).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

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

// Seconds per frame step of the show's decoder on blob.
double PlayProject(const Bytes& blob, bool fli, long steps, bool scanOut = true) {
  machine::Reset(machine::Config{});
  ResetProgramState();
  AllocateBuffers();
  ScreenWindow = VideoWindowAt(0xA0000);
  std::memcpy(BlobBuffer, blob.data(), blob.size());
  blobLength = static_cast<uint32_t>(blob.size());
  machine::VgaFrame frame;
  std::vector<uint8_t> rgb;
  std::chrono::steady_clock::time_point start;
  if (fli) {
    SetVideoMode(0x13);
    StartFli();
    start = std::chrono::steady_clock::now();
    for (long i = 0; i < steps; ++i) DecodeFliFrame();
  } else {
    StartAnim();
    if (animState.rejected) {
      std::fprintf(stderr, "bench_decode_compare: the ANIM player rejected the comparison file\n");
      std::exit(1);
    }
    start = std::chrono::steady_clock::now();
    // The main loop's frame step (show the other page, draw, build the next),
    // then the picture as the VGA scans it out.
    for (long i = 0; i < steps; ++i) {
      DrawPage = ScreenWindow + ((animState.frameIndex & 1) ? 0u : 0x8000u);
      ++animState.frameIndex;
      BlitAnimFrame();
      PrepareNextAnimFrame();
      if (scanOut) machine::RenderFrame(frame, rgb);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(steps);
}

struct Packets {
  std::vector<AVPacket*> packets;
  AVCodecParameters* parameters = nullptr;
  ~Packets() {
    for (AVPacket*& p : packets) av_packet_free(&p);
    avcodec_parameters_free(&parameters);
  }
};

// The long file's video packets, in memory.
bool Demux(const std::string& path, Packets& out) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0) {
    std::fprintf(stderr, "bench_decode_compare: libavformat cannot read %s\n", path.c_str());
    avformat_close_input(&format);
    return false;
  }
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) {
    avformat_close_input(&format);
    return false;
  }
  out.parameters = avcodec_parameters_alloc();
  avcodec_parameters_copy(out.parameters, format->streams[stream]->codecpar);
  for (AVPacket* packet = av_packet_alloc(); av_read_frame(format, packet) >= 0; packet = av_packet_alloc()) {
    if (packet->stream_index == stream) {
      out.packets.push_back(packet);
    } else {
      av_packet_free(&packet);
    }
  }
  avformat_close_input(&format);
  return !out.packets.empty();
}

// Seconds per decoded frame of libavcodec over every packet; frames counts them.
double DecodeLibav(const Packets& in, long& frames) {
  const AVCodec* codec = avcodec_find_decoder(in.parameters->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, in.parameters);
  context->thread_count = 1;
  if (codec == nullptr || avcodec_open2(context, codec, nullptr) < 0) {
    std::fprintf(stderr, "bench_decode_compare: libavcodec has no decoder for the comparison file\n");
    std::exit(1);
  }
  AVFrame* picture = av_frame_alloc();
  frames = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const AVPacket* packet : in.packets) {
    if (avcodec_send_packet(context, packet) < 0) continue;
    while (avcodec_receive_frame(context, picture) == 0) ++frames;
  }
  avcodec_send_packet(context, nullptr);
  while (avcodec_receive_frame(context, picture) == 0) ++frames;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  av_frame_free(&picture);
  avcodec_free_context(&context);
  return frames > 0 ? seconds / double(frames) : 0;
}

struct Figures {
  double min = 0, median = 0;
};

Figures Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2};
}

}  // namespace

int main(int argc, char** argv) {
  const long steps = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 3000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (steps <= 0 || runs <= 0 || argc > 3) {
    std::fprintf(stderr, "usage: bench_decode_compare [STEPS [RUNS]]\n");
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("tessaloc-compare-" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  std::printf("%s; %d runs each, per frame: min / median\n", LIBAVCODEC_IDENT, runs);
  int status = 0;
  for (const bool fli : {true, false}) {
    const std::vector<Bytes> frames =
        fli ? LargestFitting(FliFrames, WriteFliOf, 4) : LargestFitting(AnimFrames, WriteAnimOf, 8);
    const Bytes blob = fli ? WriteFliOf(frames) : WriteAnimOf(frames);
    const std::string longPath = (work / (fli ? "long.fli" : "long.anim")).string();
    if (!WriteFile(longPath, fli ? WriteFliOf(Repeated(frames)) : WriteAnimOf(Repeated(frames)))) return 1;
    Packets packets;
    if (!Demux(longPath, packets)) {
      status = 1;
      continue;
    }
    std::vector<double> own, theirs, stepOnly;
    long decoded = 0;
    for (int run = 0; run < runs; ++run) {
      own.push_back(PlayProject(blob, fli, steps));
      theirs.push_back(DecodeLibav(packets, decoded));
      if (!fli) stepOnly.push_back(PlayProject(blob, fli, steps, false));
    }
    const Figures a = Of(own), b = Of(theirs);
    const char* kind = fli ? "fli " : "anim";
    std::printf("%s project   %6.1f / %6.1f us  (%ld steps of a %zu-byte file, %zu frames%s)\n", kind, a.min * 1e6,
                a.median * 1e6, steps, blob.size(), frames.size(), fli ? "" : ", step + scan-out");
    std::printf("%s libavcodec %6.1f / %6.1f us  (%ld frames from %zu packets in memory)\n", kind, b.min * 1e6,
                b.median * 1e6, decoded, packets.packets.size());
    std::printf("%s libavcodec/project: %.2fx (min), %.2fx (median)\n", kind, b.min / a.min, b.median / a.median);
    if (!fli) {
      const Figures c = Of(stepOnly);
      std::printf("anim (the step alone, without the scan-out: %.1f / %.1f us, %.2fx)\n", c.min * 1e6, c.median * 1e6,
                  b.median / c.median);
    }
  }
  std::filesystem::remove_all(work);
  return status;
}
