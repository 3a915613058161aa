// SPDX-License-Identifier: GPL-3.0-or-later
// Decoder to decoder: the show's FLI and ANIM players on the emulated PC
// against libavcodec's decoders, on the same file's same frames.
//
// Each format is one file that just fits in the BlobBuffer. The project
// plays it from the BlobBuffer as the show does; libavformat splits the same
// file into packets before the clock starts, and libavcodec (one thread,
// avcodec_send_packet/avcodec_receive_frame only) decodes them in the order
// the show plays their frames, so both sides make the same pictures in the
// same order. Before the runs both sides' pictures are checked against the
// frames the file was made of.
//
// What is timed per frame, side by side:
//   fli (decode): DecodeFliFrame into mode 13h's memory and the DAC, against
//     the flic decoder into its PAL8 frame.
//   fli (decode + indices): and the VGA's hand-over of the picture as 8-bit
//     indices at a retrace (what the window takes).
//   anim (step + indices): the main loop's frame step for an ANIM (show the
//     page drawn last, wait for the retrace, where the VGA hands the frame
//     over as 8-bit indices, then copy the next frame into the other page
//     and decode the delta after it), against the ANIM decoder's PAL8 frame.
//   anim (step + RGB): the same step with the frame handed over as RGB24
//     (what the capture takes), against the PAL8 frame coloured into RGB24
//     by a plain 256-entry table loop (the one the VGA uses for 256 colours).
//
//   bench_decode_compare [STEPS [RUNS]]   (3000 and 5 by default)
//
// Min and median per frame over the runs, then libavcodec/project (higher:
// the project is faster).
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
#include "show/show_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int Width = 320, Height = 200;

// 256 colours: a ring of plasma turning over a still gradient, so each LC
// delta rewrites a fifth of the screen and leaves the rest.
std::vector<Bytes> FliFrames(int count) {
  std::vector<Bytes> frames;
  for (int f = 0; f < count; ++f) {
    Bytes pixels(Width * Height);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        const int dx = x - 160, dy = y - 100, r2 = dx * dx + dy * dy;
        uint8_t v = static_cast<uint8_t>(x / 5 + y / 4);
        if (r2 > 40 * 40 && r2 < 80 * 80) v = static_cast<uint8_t>(128 + (((dx * 3 + dy * 5) / 8 + f * 9) & 127));
        pixels[y * Width + x] = v;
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
    Bytes pixels(Width * Height);
    const int bx = (f * 7) % 256, by = (f * 3) % 152;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        int v = ((x + y) / 12) & 7;
        if (x >= bx && x < bx + 64 && y >= by && y < by + 48) v = 8 + (((x ^ y) + f) & 7);
        pixels[y * Width + x] = static_cast<uint8_t>(v);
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

// The front end of the project's side: takes each frame the VGA hands over,
// as indices or as RGB, and keeps a copy of the indices only when asked.
class PictureHost : public machine::Host {
 public:
  bool WantsPicture(uint64_t number) override {
    (void)number;
    return picture;
  }
  bool WantsRgb(const machine::VgaFrame& frame) override {
    (void)frame;
    return rgb;
  }
  void Frame(const machine::VgaFrame& frame) override {
    ++frames;
    if (keep && frame.indices != nullptr) kept.emplace_back(frame.indices, frame.indices + frame.width * frame.height);
  }
  bool picture = true, rgb = false, keep = false;
  uint64_t frames = 0;
  std::vector<Bytes> kept;
};

PictureHost host;

enum Handover : uint8_t { HandoverNone, HandoverIndices, HandoverRgb };

void PowerOnWith(const Bytes& blob, Handover handover, bool keep) {
  machine::Reset(machine::Config{});
  host = PictureHost{};
  host.picture = handover != HandoverNone;
  host.rgb = handover == HandoverRgb;
  host.keep = keep;
  machine::SetHost(&host);
  ResetProgramState();
  if (!AllocateBuffers()) {
    std::fprintf(stderr, "bench_decode_compare: the emulated PC has no room for the show's buffers\n");
    std::exit(1);
  }
  ScreenWindow = VideoWindowAt(0xA0000);
  std::memcpy(BlobBuffer, blob.data(), blob.size());
  blobLength = static_cast<uint32_t>(blob.size());
}

// Seconds per frame of the show's player on blob over steps frames.
// FLI: each frame decoded, then (unless HandoverNone) a retrace that hands
// it over. ANIM: the main loop's frame step, which waits for a retrace.
double PlayProject(const Bytes& blob, bool fli, Handover handover, long steps, bool keep = false) {
  PowerOnWith(blob, handover, keep);
  std::chrono::steady_clock::time_point start;
  if (fli) {
    StartFli();
    start = std::chrono::steady_clock::now();
    for (long i = 0; i < steps; ++i) {
      DecodeFliFrame();
      if (handover != HandoverNone) WaitRetrace();
    }
  } else {
    StartAnim();
    if (animState.rejected) {
      std::fprintf(stderr, "bench_decode_compare: the ANIM player rejected the comparison file\n");
      std::exit(1);
    }
    showState.showMode = ModeAnim;
    start = std::chrono::steady_clock::now();
    for (long i = 0; i < steps; ++i) {
      DisplayFrameStep();
      AnimFrameStep();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  machine::SetHost(nullptr);
  return seconds / double(steps);
}

struct Packets {
  std::vector<AVPacket*> packets;
  AVCodecParameters* parameters = nullptr;
  ~Packets() {
    for (AVPacket*& p : packets) av_packet_free(&p);
    avcodec_parameters_free(&parameters);
  }
};

// The file's video packets, in memory.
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
    std::fprintf(stderr, "bench_decode_compare: libavformat finds no video in %s\n", path.c_str());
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
  if (out.packets.empty()) std::fprintf(stderr, "bench_decode_compare: %s gives no packets\n", path.c_str());
  return !out.packets.empty();
}

// The order in which the show plays the file's packets, for count frames
// after the untimed ones: an FLI from its first frame again after its last;
// an ANIM (first frame, delta to frame 1, deltas to frames 2 to N-1, and two
// closing deltas back to frames 0 and 1) from the delta to frame 2 again.
// untimed: how many the project's player decodes before its first step.
std::vector<size_t> PlayOrder(bool fli, size_t packets, long count, size_t& untimed) {
  untimed = fli ? 0 : 2;
  const size_t loopStart = fli ? 0 : 2;
  std::vector<size_t> order;
  for (size_t i = 0; i < untimed; ++i) order.push_back(i);
  for (size_t p = untimed; order.size() < untimed + static_cast<size_t>(count); p = p + 1 < packets ? p + 1 : loopStart)
    order.push_back(p);
  return order;
}

// The PAL8 frame as packed RGB24 through its palette: the VGA's loop for
// 256 colours (four-byte stores from a padded table, each overlapping the
// next pixel, which is written after).
void ColourPal8(const AVFrame* picture, Bytes& rgb) {
  uint8_t wide[256][4];
  const uint8_t* palette = picture->data[1];
  for (int k = 0; k < 256; ++k) {
    uint32_t argb;
    std::memcpy(&argb, palette + 4 * k, 4);
    wide[k][0] = static_cast<uint8_t>(argb >> 16);
    wide[k][1] = static_cast<uint8_t>(argb >> 8);
    wide[k][2] = static_cast<uint8_t>(argb);
    wide[k][3] = 0;
  }
  const int width = picture->width, height = picture->height;
  rgb.resize(static_cast<size_t>(width) * height * 3);
  uint8_t* out = rgb.data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0];
    int x = 0;
    for (; x + 4 < width; x += 4, out += 12) {
      std::memcpy(out, wide[in[x]], 4);
      std::memcpy(out + 3, wide[in[x + 1]], 4);
      std::memcpy(out + 6, wide[in[x + 2]], 4);
      std::memcpy(out + 9, wide[in[x + 3]], 4);
    }
    for (; x < width; ++x, out += 3) std::memcpy(out, wide[in[x]], 3);
  }
}

// Seconds per frame of libavcodec over the packets in order, the first
// untimed of them before the clock starts; each frame coloured into RGB24
// when rgb. kept, when given, receives each frame's indices.
double DecodeLibav(const Packets& in, const std::vector<size_t>& order, size_t untimed, bool rgb,
                   std::vector<Bytes>* kept = nullptr) {
  const AVCodec* codec = avcodec_find_decoder(in.parameters->codec_id);
  AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (context == nullptr || avcodec_parameters_to_context(context, in.parameters) < 0) {
    std::fprintf(stderr, "bench_decode_compare: libavcodec has no decoder for the comparison file\n");
    std::exit(1);
  }
  context->thread_count = 1;
  if (avcodec_open2(context, codec, nullptr) < 0) {
    std::fprintf(stderr, "bench_decode_compare: libavcodec cannot open its %s decoder\n", codec->name);
    std::exit(1);
  }
  AVFrame* picture = av_frame_alloc();
  Bytes colours;
  long frames = 0;
  bool pal8 = true;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < order.size(); ++i) {
    if (i == untimed) start = std::chrono::steady_clock::now();
    if (avcodec_send_packet(context, in.packets[order[i]]) < 0) continue;
    while (avcodec_receive_frame(context, picture) == 0) {
      ++frames;
      pal8 = pal8 && picture->format == AV_PIX_FMT_PAL8;
      if (rgb && pal8) ColourPal8(picture, colours);
      if (kept != nullptr && pal8) {
        Bytes indices(static_cast<size_t>(picture->width) * picture->height);
        for (int y = 0; y < picture->height; ++y)
          std::memcpy(indices.data() + static_cast<size_t>(y) * picture->width,
                      picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0], picture->width);
        kept->push_back(std::move(indices));
      }
      // Done with the frame: the decoder's reference is its only one again.
      av_frame_unref(picture);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  av_frame_free(&picture);
  avcodec_free_context(&context);
  const long timed = static_cast<long>(order.size() - untimed);
  if (!pal8 || frames != static_cast<long>(order.size())) {
    std::fprintf(stderr, "bench_decode_compare: libavcodec made %ld %s frames of %zu packets\n", frames,
                 pal8 ? "PAL8" : "non-PAL8", order.size());
    std::exit(1);
  }
  return seconds / double(timed);
}

// Whether pictures, from the first on, are the frames the file was made of
// in the order shown (frames[first], frames[first + 1], ... looping as the
// player loops); names the first that is not.
bool SameFrames(const char* side, const std::vector<Bytes>& pictures, const std::vector<Bytes>& frames,
                size_t first) {
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Bytes& want = frames[(first + i) % frames.size()];
    if (pictures[i] != want) {
      std::fprintf(stderr, "bench_decode_compare: %s's picture %zu is not frame %zu of the file\n", side, i,
                   (first + i) % frames.size());
      return false;
    }
  }
  return true;
}

struct Figures {
  double min = 0, median = 0;
};

Figures Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2};
}

// One comparison: the two sides' figures and their ratio.
void Print(const char* kind, const char* what, const char* ours, const char* theirs, const Figures& a,
           const Figures& b) {
  std::printf("%s project    %6.2f / %6.2f us  %s\n", kind, a.min * 1e6, a.median * 1e6, ours);
  std::printf("%s libavcodec %6.2f / %6.2f us  %s\n", kind, b.min * 1e6, b.median * 1e6, theirs);
  std::printf("%s libavcodec/project (%s): %.2fx (min), %.2fx (median)\n", kind, what, b.min / a.min,
              b.median / a.median);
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
  std::printf("%s; %ld frames a run, %d runs each side, alternating; per frame: min / median\n", LIBAVCODEC_IDENT,
              steps, runs);
  int status = 0;
  for (const bool fli : {true, false}) {
    const char* kind = fli ? "fli " : "anim";
    const std::vector<Bytes> frames =
        fli ? LargestFitting(FliFrames, WriteFliOf, 4) : LargestFitting(AnimFrames, WriteAnimOf, 8);
    const Bytes blob = fli ? WriteFliOf(frames) : WriteAnimOf(frames);
    const std::string path = (work / (fli ? "compare.fli" : "compare.anim")).string();
    Packets packets;
    if (!WriteFile(path, blob) || !Demux(path, packets)) {
      status = 1;
      continue;
    }
    const size_t wantPackets = fli ? frames.size() : frames.size() + 2;
    if (packets.packets.size() != wantPackets) {
      std::fprintf(stderr, "bench_decode_compare: libavformat splits the %zu-frame %s into %zu packets, not %zu\n",
                   frames.size(), fli ? "FLI" : "ANIM", packets.packets.size(), wantPackets);
      status = 1;
      continue;
    }
    size_t untimed = 0;
    const std::vector<size_t> order = PlayOrder(fli, packets.packets.size(), steps, untimed);

    // Both sides make the file's frames, over two loops and a bit. The
    // project's ANIM shows frame 1 first, at its third step: the start
    // address written before a retrace is latched at it, for the frame
    // after, and the first step draws frame 1.
    const long checkSteps = static_cast<long>(2 * frames.size() + 3);
    std::vector<Bytes> theirPictures;
    size_t checkUntimed = 0;
    DecodeLibav(packets, PlayOrder(fli, packets.packets.size(), checkSteps, checkUntimed), 0, false, &theirPictures);
    PlayProject(blob, fli, HandoverIndices, checkSteps, true);
    std::vector<Bytes> ourPictures = std::move(host.kept);
    if (!fli) ourPictures.erase(ourPictures.begin(), ourPictures.begin() + std::min<size_t>(2, ourPictures.size()));
    if (!SameFrames("libavcodec", theirPictures, frames, 0) ||
        !SameFrames("the project", ourPictures, frames, fli ? 0 : 1)) {
      status = 1;
      continue;
    }
    std::printf("%s file: %zu frames, %zu bytes; both sides make its frames in the show's loop order\n", kind,
                frames.size(), blob.size());

    std::vector<double> ownPlain, ownIndices, ownRgb, theirPlain, theirRgb;
    for (int run = 0; run < runs; ++run) {
      ownPlain.push_back(PlayProject(blob, fli, HandoverNone, steps));
      theirPlain.push_back(DecodeLibav(packets, order, untimed, false));
      ownIndices.push_back(PlayProject(blob, fli, HandoverIndices, steps));
      if (!fli) {
        ownRgb.push_back(PlayProject(blob, fli, HandoverRgb, steps));
        theirRgb.push_back(DecodeLibav(packets, order, untimed, true));
      }
    }
    const Figures plain = Of(ownPlain), indices = Of(ownIndices), theirs = Of(theirPlain);
    if (fli) {
      Print(kind, "decode", "(each frame into mode 13h's memory and the DAC)", "(each packet into its PAL8 frame)",
            plain, theirs);
      Print(kind, "decode + indices", "(and the frame handed over at a retrace as 8-bit indices)",
            "(each packet into its PAL8 frame)", indices, theirs);
    } else {
      Print(kind, "step + indices", "(frame step, the frame handed over at the retrace as 8-bit indices)",
            "(each packet into its PAL8 frame)", indices, theirs);
      Print(kind, "step + RGB", "(frame step, the frame handed over at the retrace as RGB24)",
            "(each packet into its PAL8 frame, coloured into RGB24)", Of(ownRgb), Of(theirRgb));
      std::printf("anim (the frame step with no picture taken at the retrace: %.2f / %.2f us)\n", plain.min * 1e6,
                  plain.median * 1e6);
    }
  }
  std::filesystem::remove_all(work);
  return status;
}
