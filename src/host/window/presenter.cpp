#include "host/window/presenter.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace window {

namespace {

constexpr uint32_t MaxPrescale = 8;
constexpr unsigned GlRendererName = 0x1F01;  // GL_RENDERER

// Mesa's rasterisers that run on the CPU.
bool SoftwareOpenGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr || std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr || SDL_GL_GetCurrentContext() == nullptr) return false;
  const char* name = reinterpret_cast<const char*>(getString(GlRendererName));
  if (name == nullptr) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (std::strstr(name, soft) != nullptr) return true;
  return false;
}

inline uint32_t Xrgb(const uint8_t* p) {
  return 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// a and b mixed, b with weight w of 256, each channel rounded.
inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
  const uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w + 0x008000u) >> 8) & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

// Which weights an axis holds: whole pixels only, halves, or others.
constexpr uint32_t WholeWeights = 1, HalfWeights = 2, OtherWeights = 4;

#if defined(__SSE2__)
// Four pixels' channels (two registers of 16-bit lanes) mixed and packed.
inline __m128i Mix4(__m128i a, __m128i b, __m128i keepLo, __m128i keepHi, __m128i mixLo, __m128i mixHi) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i lo = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), keepLo),
                                  _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), mixLo)),
                    half),
      8);
  const __m128i hi = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), keepHi),
                                  _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), mixHi)),
                    half),
      8);
  return _mm_packus_epi16(lo, hi);
}
#endif

// out[x] = in[first[x]] mixed with in[second[x]], for the n output pixels.
void ScaleAcross(const uint32_t* in, const uint32_t* first, const uint32_t* second, const uint32_t* weight,
                 const uint16_t* keep, const uint16_t* mix, uint32_t kinds, uint32_t* out, uint32_t n) {
  uint32_t x = 0;
  if (kinds == WholeWeights) {
    for (; x < n; ++x) out[x] = in[first[x]];
    return;
  }
#if defined(__SSE2__)
  if ((kinds & ~(WholeWeights | HalfWeights)) == 0) {
    // Halves are the rounded average of the two (and a pixel with itself).
    for (; x + 4 <= n; x += 4) {
      const __m128i a = _mm_setr_epi32(static_cast<int>(in[first[x]]), static_cast<int>(in[first[x + 1]]),
                                       static_cast<int>(in[first[x + 2]]), static_cast<int>(in[first[x + 3]]));
      const __m128i b = _mm_setr_epi32(static_cast<int>(in[second[x]]), static_cast<int>(in[second[x + 1]]),
                                       static_cast<int>(in[second[x + 2]]), static_cast<int>(in[second[x + 3]]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_avg_epu8(a, b));
    }
  }
  for (; x + 4 <= n; x += 4) {
    const __m128i a = _mm_setr_epi32(static_cast<int>(in[first[x]]), static_cast<int>(in[first[x + 1]]),
                                     static_cast<int>(in[first[x + 2]]), static_cast<int>(in[first[x + 3]]));
    const __m128i b = _mm_setr_epi32(static_cast<int>(in[second[x]]), static_cast<int>(in[second[x + 1]]),
                                     static_cast<int>(in[second[x + 2]]), static_cast<int>(in[second[x + 3]]));
    const auto* k = reinterpret_cast<const __m128i*>(keep + x * 4);
    const auto* m = reinterpret_cast<const __m128i*>(mix + x * 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     Mix4(a, b, _mm_loadu_si128(k), _mm_loadu_si128(k + 1), _mm_loadu_si128(m), _mm_loadu_si128(m + 1)));
  }
#else
  (void)keep;
  (void)mix;
#endif
  for (; x < n; ++x) out[x] = Blend(in[first[x]], in[second[x]], weight[x]);
}

// out = a mixed with b, b with weight w of 256.
void BlendRows(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, uint32_t n) {
  uint32_t x = 0;
#if defined(__SSE2__)
  if (w == 128) {
    for (; x + 4 <= n; x += 4) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_avg_epu8(va, vb));
    }
  }
  const __m128i keep = _mm_set1_epi16(static_cast<short>(256 - w)), mix = _mm_set1_epi16(static_cast<short>(w));
  for (; x + 4 <= n; x += 4) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), Mix4(va, vb, keep, keep, mix, mix));
  }
#endif
  for (; x < n; ++x) out[x] = Blend(a[x], b[x], w);
}

}  // namespace

Presenter::~Presenter() {
  if (source_ != nullptr) SDL_DestroyTexture(source_);
  if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
}

bool Presenter::Open(std::string& error) {
  const Uint32 vsync = settings_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | vsync);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, vsync);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    error = SDL_GetError();
    return false;
  }
  if (SoftwareOpenGl(renderer_)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    // The window's own surface goes to the display as it is (X11: shared
    // memory), not through yet another OpenGL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface != nullptr && surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000u &&
        surface->format->Gmask == 0x00FF00u && surface->format->Bmask == 0x0000FFu) {
      cpuScaling_ = true;
      return true;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, vsync);
    if (renderer_ == nullptr) {
      error = SDL_GetError();
      return false;
    }
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    targets_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    maxTexture_ = info.max_texture_width > 0 ? static_cast<uint32_t>(info.max_texture_width) : 0;
  }
  return true;
}

void Presenter::Upload(const host::RgbImage& image) {
  if (image.width == 0 || image.height == 0) return;
  image_ = &image;
  if (cpuScaling_) {
    sourceWidth_ = image.width;
    sourceHeight_ = image.height;
    dirty_ = true;
    return;
  }
  if (source_ == nullptr || image.width != sourceWidth_ || image.height != sourceHeight_) {
    if (source_ != nullptr) SDL_DestroyTexture(source_);
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                static_cast<int>(image.width), static_cast<int>(image.height));
    sourceWidth_ = image.width;
    sourceHeight_ = image.height;
    prescaleStale_ = true;
    if (source_ == nullptr) return;
  }
  sourceDirty_ = true;
  dirty_ = true;
}

void Presenter::Present() {
  if (cpuScaling_) {
    PresentOnSurface();
    return;
  }
  int outWidth = 0, outHeight = 0;
  SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
  const host::PictureRect rect = host::LetterboxRect(outWidth, outHeight);
  SDL_SetRenderTarget(renderer_, nullptr);
  const bool drawn = source_ != nullptr && rect.width > 0 && rect.height > 0;
  // Only the bars need black: a picture that fills the output covers every pixel.
  if (!drawn || rect.x != 0 || rect.y != 0 || rect.width != outWidth || rect.height != outHeight) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  if (drawn) {
    const SDL_Rect dst{rect.x, rect.y, rect.width, rect.height};
    SDL_Texture* shown = Scaled(static_cast<uint32_t>(rect.width), static_cast<uint32_t>(rect.height));
    SDL_RenderCopy(renderer_, shown, nullptr, &dst);
  }
  SDL_RenderPresent(renderer_);
}

host::PictureRect Presenter::Picture() const {
  int outWidth = 0, outHeight = 0;
  if (cpuScaling_) {
    SDL_GetWindowSizeInPixels(window_, &outWidth, &outHeight);
  } else {
    SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
  }
  return host::LetterboxRect(outWidth, outHeight);
}

SDL_Texture* Presenter::Scaled(uint32_t width, uint32_t height) {
  if (settings_.filter == host::WindowFilterNearest) {
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    return Source();
  }
  if (settings_.filter == host::WindowFilterLinear || !targets_) {
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeLinear);
    return Source();
  }
  uint32_t limit = MaxPrescale;
  const uint32_t kx = host::PrescaleFactor(sourceWidth_, width, limit);
  const uint32_t ky = host::PrescaleFactor(sourceHeight_, height, limit);
  if (sourceWidth_ * kx == width && sourceHeight_ * ky == height) {
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    return Source();
  }
  if (maxTexture_ != 0 && (sourceWidth_ * kx > maxTexture_ || sourceHeight_ * ky > maxTexture_)) {
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeLinear);
    return Source();
  }
  if (prescaled_ == nullptr || prescaleStale_ || kx != kx_ || ky != ky_) {
    if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
    // Bytes in R, G, B, A order go up as they are; other orders cost a
    // software driver a swizzle of every texel.
    prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                   static_cast<int>(sourceWidth_ * kx), static_cast<int>(sourceHeight_ * ky));
    kx_ = kx;
    ky_ = ky;
    prescaleStale_ = false;
    dirty_ = true;
    if (prescaled_ == nullptr) {
      SDL_SetTextureScaleMode(source_, SDL_ScaleModeLinear);
      return Source();
    }
    SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
    // Every texel is opaque: blending would only read back the window.
    SDL_SetTextureBlendMode(prescaled_, SDL_BLENDMODE_NONE);
  }
  if (dirty_ && image_ != nullptr && !FillPrescaled()) {
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeLinear);
    return Source();
  }
  dirty_ = false;
  return prescaled_;
}

SDL_Texture* Presenter::Source() {
  if (sourceDirty_ && image_ != nullptr) {
    SDL_UpdateTexture(source_, nullptr, image_->rgb.data(), static_cast<int>(image_->width * 3));
    sourceDirty_ = false;
  }
  return source_;
}

// Whole-pixel replication on the CPU is the same picture a nearest-filtered
// render pass would give, at a fraction of a software rasteriser's cost.
bool Presenter::FillPrescaled() {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(prescaled_, nullptr, &pixels, &pitch) != 0) return false;
  const uint32_t outWidth = sourceWidth_ * kx_;
  const uint8_t* in = image_->rgb.data();
  auto* out = static_cast<uint8_t*>(pixels);
  for (uint32_t y = 0; y < sourceHeight_; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(out);
    for (uint32_t x = 0; x < sourceWidth_; ++x, in += 3) {
      const uint32_t abgr = 0xFF000000u | static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[0];
      for (uint32_t i = 0; i < kx_; ++i) *row++ = abgr;
    }
    for (uint32_t i = 1; i < ky_; ++i) std::memcpy(out + static_cast<size_t>(i) * pitch, out, outWidth * 4);
    out += static_cast<size_t>(ky_) * pitch;
  }
  SDL_UnlockTexture(prescaled_);
  return true;
}

void Presenter::PresentOnSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  const host::PictureRect rect = host::LetterboxRect(surface->w, surface->h);
  const bool drawn = image_ != nullptr && rect.width > 0 && rect.height > 0;
  // A new surface (first frame, resize) starts black: the bars stay so.
  if (surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_) {
    SDL_FillRect(surface, nullptr, 0);
    surface_ = surface;
    surfaceWidth_ = surface->w;
    surfaceHeight_ = surface->h;
    scaledStale_ = true;
  }
  if (drawn && (scaledStale_ || dirty_)) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    FillScaled(static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(rect.y) * surface->pitch + rect.x * 4u,
               surface->pitch, static_cast<uint32_t>(rect.width), static_cast<uint32_t>(rect.height));
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    scaledStale_ = false;
    dirty_ = false;
  }
  SDL_UpdateWindowSurface(window_);
}

// The texel rule of a linear-filtered draw of the picture pre-scaled by
// whole pixels (the sharp filter), of the picture itself (linear), or the
// source pixel under each output pixel's centre (nearest).
void Presenter::MapAxis(Axis& axis, uint32_t source, uint32_t target) const {
  if (axis.source == source && axis.target == target) return;
  axis.source = source;
  axis.target = target;
  axis.first.resize(target);
  axis.second.resize(target);
  axis.weight.assign(target, 0);
  uint32_t k = 1;
  if (settings_.filter == host::WindowFilterSharp) k = host::PrescaleFactor(source, target, MaxPrescale);
  const uint32_t texels = source * k;
  for (uint32_t i = 0; i < target; ++i) {
    if (settings_.filter == host::WindowFilterNearest) {
      const uint32_t s = static_cast<uint32_t>((uint64_t{2} * i + 1) * source / (uint64_t{2} * target));
      axis.first[i] = axis.second[i] = s < source ? s : source - 1;
      continue;
    }
    double u = (i + 0.5) * texels / target - 0.5;
    if (u < 0) u = 0;
    uint32_t t0 = static_cast<uint32_t>(u);
    double f = u - t0;
    if (t0 >= texels - 1) {
      t0 = texels - 1;
      f = 0;
    }
    const uint32_t t1 = t0 + 1 < texels ? t0 + 1 : t0;
    axis.first[i] = t0 / k;
    axis.second[i] = t1 / k;
    if (axis.first[i] != axis.second[i]) axis.weight[i] = static_cast<uint32_t>(f * 256 + 0.5);
    // A weight that rounds to a whole pixel is that pixel alone.
    if (axis.weight[i] == 256) axis.first[i] = axis.second[i];
    if (axis.weight[i] == 0 || axis.weight[i] == 256) {
      axis.second[i] = axis.first[i];
      axis.weight[i] = 0;
    }
  }
  axis.kinds = 0;
  for (uint32_t w : axis.weight) axis.kinds |= w == 0 ? WholeWeights : w == 128 ? HalfWeights : OtherWeights;
  axis.keep.resize(size_t{target} * 4);
  axis.mix.resize(size_t{target} * 4);
  for (uint32_t i = 0; i < target; ++i)
    for (uint32_t c = 0; c < 4; ++c) {
      axis.keep[i * 4 + c] = static_cast<uint16_t>(256 - axis.weight[i]);
      axis.mix[i * 4 + c] = static_cast<uint16_t>(axis.weight[i]);
    }
}

void Presenter::FillScaled(uint8_t* out, int pitch, uint32_t width, uint32_t height) {
  MapAxis(across_, sourceWidth_, width);
  MapAxis(down_, sourceHeight_, height);
  sourceRow_.resize(sourceWidth_);
  rowAbove_.resize(width);
  rowBelow_.resize(width);
  // A source row scaled across, kept while output rows use it.
  auto scaleRow = [&](uint32_t y, uint32_t* to) {
    const uint8_t* row = image_->rgb.data() + static_cast<size_t>(y) * sourceWidth_ * 3;
    uint32_t* in = sourceRow_.data();
    // Four bytes read per pixel, so the row's last pixel the byte way.
    uint32_t x = 0;
    for (; x + 1 < sourceWidth_; ++x) {
      uint32_t v;
      std::memcpy(&v, row + x * 3, 4);
      in[x] = 0xFF000000u | (__builtin_bswap32(v) >> 8);
    }
    for (; x < sourceWidth_; ++x) in[x] = Xrgb(row + x * 3);
    ScaleAcross(in, across_.first.data(), across_.second.data(), across_.weight.data(), across_.keep.data(),
                across_.mix.data(), across_.kinds, to, width);
  };
  int64_t above = -1, below = -1;  // source rows in rowAbove_ and rowBelow_
  for (uint32_t y = 0; y < height; ++y, out += pitch) {
    const uint32_t s0 = down_.first[y], s1 = down_.second[y], w = down_.weight[y];
    if (s0 != above) {
      if (s0 == below) {
        rowAbove_.swap(rowBelow_);
        std::swap(above, below);
      } else {
        scaleRow(s0, rowAbove_.data());
        above = s0;
      }
    }
    auto* row = reinterpret_cast<uint32_t*>(out);
    if (w == 0) {
      std::memcpy(row, rowAbove_.data(), width * 4);
      continue;
    }
    if (s1 != below) {
      scaleRow(s1, rowBelow_.data());
      below = s1;
    }
    BlendRows(rowAbove_.data(), rowBelow_.data(), w, row, width);
  }
}

}  // namespace window
