// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/window/presenter.h"

#include <algorithm>
#include <cstring>

#include "host/common/bitmap_font.h"

namespace window {

namespace {

// Puts pictures into an SDL window by one of two routes that Open chooses: textures on an SDL
// renderer, or, when OpenGL itself runs on the CPU, pixels written straight into the window's
// surface. Upload only remembers the picture and marks what is stale; Present moves the pixels, so
// several Uploads before one Present cost a single transfer. On the renderer route Scaled picks
// the texture, and Source or FillPrescaled fills it. On the surface route the scaler draws, and
// rects_ gathers the areas to send. Both place the message through MessageLayout. Open must
// succeed before anything is uploaded or presented.
constexpr uint32_t MaxPrescale = 8;
// A font pixel is a block of the picture's height over this, so the text
// keeps its size against the picture, fullscreen too.
constexpr int32_t MessageRowsPerBlock = 200;
// What the box leaves of the picture under it: 3/8 (alpha 160 of 255).
constexpr uint8_t MessageBoxAlpha = 160;
constexpr unsigned GlRendererName = 0x1F01;  // GL_RENDERER

// Mesa's rasterisers that run on the CPU.
bool SoftwareOpenGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  // Six characters are compared, so SDL's "opengles2" driver matches as well as "opengl".
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr || std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  // glGetString answers only with a context current on this thread; without one the renderer is
  // kept as if it were hardware.
  if (getString == nullptr || SDL_GL_GetCurrentContext() == nullptr) return false;
  const char* name = reinterpret_cast<const char*>(getString(GlRendererName));
  if (name == nullptr) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (std::strstr(name, soft) != nullptr) return true;
  return false;
}

}  // namespace

// Textures go before the renderer, because destroying a renderer frees its textures too and their
// pointers would then dangle. The window is not destroyed here.
Presenter::~Presenter() {
  if (source_ != nullptr) SDL_DestroyTexture(source_);
  if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
}

bool Presenter::Open(std::string& error) {
  const Uint32 vsync = settings_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  // From the most wanted to the least: accelerated with target textures, then whatever SDL picks,
  // then SDL's own software renderer. Only when all three fail does error get SDL's reason.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | vsync);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, vsync);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    error = SDL_GetError();
    return false;
  }
  if (SoftwareOpenGl(renderer_)) {
    // A window cannot serve a renderer and its own surface at once, so the renderer goes before
    // the surface is asked for.
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    // The window's own surface goes to the display as it is (X11: shared
    // memory), not through yet another OpenGL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The hint above has to be set before this call, which creates the surface. The surface is
    // taken only as 32-bit pixels with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7,
    // because the message code reads and writes whole uint32_t pixels in that layout.
    const SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface != nullptr && surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000u &&
        surface->format->Gmask == 0x00FF00u && surface->format->Bmask == 0x0000FFu) {
      cpuScaling_ = true;
      return true;
    }
    // The surface has another layout, so a renderer is made again and kept, whatever it runs on.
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

// An empty picture changes nothing, so the last one stays on show. Only the pointer is kept, and
// later Presents read through it.
void Presenter::Upload(const FramePicture& image) {
  if (image.Empty()) return;
  image_ = &image;
  if (cpuScaling_) {
    sourceWidth_ = image.width;
    sourceHeight_ = image.height;
    dirty_ = true;
    return;
  }
  // The textures need RGB, so indices are expanded once here and Rgb() hands out the result. The
  // CPU route returned above, since its scaler takes indices as they are.
  if (image.indexed) expanded_ = image.Rgb();
  if (source_ == nullptr || image.width != sourceWidth_ || image.height != sourceHeight_) {
    if (source_ != nullptr) SDL_DestroyTexture(source_);
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                static_cast<int>(image.width), static_cast<int>(image.height));
    sourceWidth_ = image.width;
    sourceHeight_ = image.height;
    // The prescaled texture was sized for the old picture, so Scaled has to make a new one even if
    // both factors stay the same.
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
  // Without a texture or with an empty rectangle, the whole output is cleared to black.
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
  if (!message_.empty()) DrawMessageOnRenderer(rect);
  SDL_RenderPresent(renderer_);
}

// Drawn smaller, then cut, when it is too wide for the picture.
bool Presenter::MessageLayout(const host::PictureRect& picture, SDL_Rect& box, std::vector<SDL_Rect>& blocks) const {
  blocks.clear();
  // False means there is nothing to draw, and callers must then leave box alone.
  if (message_.empty() || picture.width <= 0 || picture.height <= 0) return false;
  std::string text = message_;
  // A character the font lacks is a question mark, not a gap.
  for (char& ch : text)
    if (!host::FontHasGlyph(ch)) ch = '?';
  // A picture 960 pixels high gives blocks of 960 / 200 = 4 pixels; below 400 the block is 1, the
  // least that can be seen.
  int32_t block = std::max<int32_t>(1, picture.height / MessageRowsPerBlock);
  // The 14 blocks are the margin of 4 and the padding of 3, on both sides.
  const auto fits = [&](int32_t size) { return host::FontTextWidth(text, size) + 14 * size <= picture.width; };
  while (block > 1 && !fits(block)) --block;
  while (text.size() > 1 && !fits(block)) text.pop_back();
  const int32_t margin = 4 * block, padding = 3 * block;
  box = {picture.x + margin, picture.y + margin, host::FontTextWidth(text, block) + 2 * padding,
         host::FontGlyphRows * block + 2 * padding};
  // Even one character may not fit a tiny picture. The surface route writes through raw pointers
  // with no clipping, so a box reaching outside the picture must never be returned.
  if (box.x + box.w > picture.x + picture.width || box.y + box.h > picture.y + picture.height) return false;
  host::DrawFontText(text, box.x + padding, box.y + padding, block,
                     [&](int32_t x, int32_t y, int32_t size) { blocks.push_back({x, y, size, size}); });
  return true;
}

void Presenter::DrawMessageOnRenderer(const host::PictureRect& picture) {
  SDL_Rect box;
  if (!MessageLayout(picture, box, blocks_)) return;
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, MessageBoxAlpha);
  SDL_RenderFillRect(renderer_, &box);
  // Blending is needed only for the dark box; the glyph blocks are opaque white.
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
  if (!blocks_.empty()) SDL_RenderFillRects(renderer_, blocks_.data(), static_cast<int>(blocks_.size()));
}

void Presenter::RestoreUnderMessage(SDL_Surface* surface) {
  // A width of zero marks that nothing is saved.
  if (under_.w <= 0) return;
  auto* pixels = static_cast<uint8_t*>(surface->pixels);
  for (int32_t y = 0; y < under_.h; ++y) {
    // Surface rows are pitch bytes apart, while the saved rows are packed at under_.w pixels each.
    std::memcpy(pixels + static_cast<size_t>(under_.y + y) * surface->pitch + static_cast<size_t>(under_.x) * 4,
                underPixels_.data() + static_cast<size_t>(y) * under_.w, static_cast<size_t>(under_.w) * 4);
  }
  // The display still shows the message here, so the area must be sent even if no new message or
  // picture covers it.
  rects_.push_back(under_);
  under_ = {0, 0, 0, 0};
}

void Presenter::DrawMessageOnSurface(SDL_Surface* surface, const host::PictureRect& picture) {
  SDL_Rect box;
  if (!MessageLayout(picture, box, blocks_)) return;
  auto* pixels = static_cast<uint8_t*>(surface->pixels);
  underPixels_.resize(static_cast<size_t>(box.w) * box.h);
  for (int32_t y = 0; y < box.h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(box.y + y) * surface->pitch) + box.x;
    // Saved before the row is darkened, or RestoreUnderMessage would bring back the dark box. The
    // masks below drop bits shifted in from the neighbouring channel: a channel of 200 becomes 50
    // + 25 = 75.
    std::memcpy(underPixels_.data() + static_cast<size_t>(y) * box.w, row, static_cast<size_t>(box.w) * 4);
    // 3/8 of each channel: what the renderer's blend leaves.
    for (int32_t x = 0; x < box.w; ++x) row[x] = ((row[x] >> 2) & 0x3F3F3Fu) + ((row[x] >> 3) & 0x1F1F1Fu);
  }
  for (const SDL_Rect& block : blocks_) {
    for (int32_t y = block.y; y < block.y + block.h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * surface->pitch);
      std::fill(row + block.x, row + block.x + block.w, 0xFFFFFFu);
    }
  }
  under_ = box;
  rects_.push_back(box);
}

// Uses the same LetterboxRect as drawing does, so the answer matches where the picture is put.
host::PictureRect Presenter::Picture() const {
  int outWidth = 0, outHeight = 0;
  if (cpuScaling_) {
    SDL_GetWindowSizeInPixels(window_, &outWidth, &outHeight);
  } else {
    SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
  }
  return host::LetterboxRect(outWidth, outHeight);
}

// Returns the texture with its scale mode set. The sharp filter enlarges by whole factors first
// and leaves only the remaining fraction to linear filtering; where that is not possible, it falls
// back to plain linear.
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
  // The factors alone reach the target, so nearest filtering is already exact: 320x200 with
  // factors 5 and 6 fills 1600x1200.
  if (sourceWidth_ * kx == width && sourceHeight_ * ky == height) {
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    return Source();
  }
  // Zero means the renderer gave no limit.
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
    // The new texture holds no picture yet, so it must be filled even when the image has not
    // changed.
    dirty_ = true;
    if (prescaled_ == nullptr) {
      SDL_SetTextureScaleMode(source_, SDL_ScaleModeLinear);
      return Source();
    }
    SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
    // Every texel is opaque: blending would only read back the window.
    SDL_SetTextureBlendMode(prescaled_, SDL_BLENDMODE_NONE);
  }
  // On failure dirty_ stays set, so the next Present tries the fill again.
  if (dirty_ && image_ != nullptr && !FillPrescaled()) {
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeLinear);
    return Source();
  }
  dirty_ = false;
  return prescaled_;
}

// Fills the source texture only when it is really going to be shown; while the prescaled one is
// used, sourceDirty_ just stays set. Rows are packed, three bytes a pixel.
SDL_Texture* Presenter::Source() {
  if (sourceDirty_ && image_ != nullptr) {
    SDL_UpdateTexture(source_, nullptr, Rgb(), static_cast<int>(image_->width * 3));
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
  const uint8_t* in = Rgb();
  auto* out = static_cast<uint8_t*>(pixels);
  for (uint32_t y = 0; y < sourceHeight_; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(out);
    for (uint32_t x = 0; x < sourceWidth_; ++x, in += 3) {
      // R, G, B of 10, 20, 30 become 0xFF1E140A. With kx_ 3 and ky_ 2 it is written three times,
      // and the finished row is then copied once below.
      const uint32_t abgr = 0xFF000000u | static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[0];
      for (uint32_t i = 0; i < kx_; ++i) *row++ = abgr;
    }
    for (uint32_t i = 1; i < ky_; ++i) std::memcpy(out + static_cast<size_t>(i) * pitch, out, outWidth * 4);
    // Steps by pitch, not by row width, since the locked rows may be padded.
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
    // Stays set until a picture is really drawn, so the first one after a resize is drawn in full.
    surfaceFresh_ = true;
    exposed_ = true;
    // Nothing of the last message is left on it.
    under_ = {0, 0, 0, 0};
  }
  rects_.clear();
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  // Must come before the scaler, which may rewrite only some rows: the others would keep the dark
  // box, and restoring later would put old pixels over new ones.
  RestoreUnderMessage(surface);
  if (drawn && (surfaceFresh_ || dirty_)) {
    host::PictureSource picture = image_->Source();
    // Equal numbers count only if the last drawn picture was indexed as well; otherwise
    // drawnIndices_ does not describe what the scaler drew.
    picture.sameIndices = image_->indexed && drawnIndexed_ && image_->indicesNumber == drawnIndices_;
    scaler_.Draw(picture,
                 static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(rect.y) * surface->pitch + rect.x * 4u,
                 static_cast<size_t>(surface->pitch), static_cast<uint32_t>(rect.width),
                 static_cast<uint32_t>(rect.height), surfaceFresh_);
    surfaceFresh_ = false;
    dirty_ = false;
    drawnIndexed_ = image_->indexed;
    drawnIndices_ = image_->indicesNumber;
    for (const host::RowSpan& span : scaler_.Drawn())
      rects_.push_back({rect.x, rect.y + static_cast<int>(span.first), rect.width, static_cast<int>(span.count)});
  }
  if (!message_.empty()) DrawMessageOnSurface(surface, rect);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  // Only the rows drawn go to the display, unless it lost the window.
  if (exposed_) {
    SDL_UpdateWindowSurface(window_);
    exposed_ = false;
  } else if (!rects_.empty()) {
    // With no new picture and no message, old or new, the list is empty and nothing is sent.
    SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  }
}

}  // namespace window
