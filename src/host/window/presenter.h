// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the newest frame into the window, letterboxed at 4:3, with the
// chosen filter, and a short message over it when there is one.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/frame_image.h"
#include "host/common/sharp_scale.h"
#include "host/common/window_layout.h"
#include "host/window/frame_mailbox.h"

namespace window {

class Presenter {
 public:
  Presenter(SDL_Window* window, const host::WindowSettings& settings)
      : window_(window), settings_(settings), scaler_(settings.filter) {}
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  bool Open(std::string& error);
  // The picture must stay in place until the next Upload; textures are
  // filled only when the next Present needs them.
  void Upload(const FramePicture& picture);
  void Present();
  // The window lost what it showed (exposed, resized): the next Present
  // sends all of it again.
  void Exposed() { exposed_ = true; }
  // Where the picture lies in the window's output, in pixels.
  host::PictureRect Picture() const;
  // No OpenGL: pictures are drawn on the CPU (and may come as indices).
  bool DrawsOnCpu() const { return cpuScaling_; }
  // From the next Present on, text in the picture's top-left corner, in
  // window pixels (never in the frame); "" for none.
  void SetMessage(const std::string& text) { message_ = text; }

 private:
  // The texture to stretch into the picture rectangle, by the filter setting.
  SDL_Texture* Scaled(uint32_t width, uint32_t height);
  SDL_Texture* Source();
  // The picture's RGB for the textures.
  const uint8_t* Rgb() const { return image_->indexed ? expanded_.rgb.data() : image_->rgb.data(); }
  bool FillPrescaled();
  // A software rasteriser gains nothing from OpenGL: the picture is scaled
  // on the CPU once per changed frame straight into the window's surface.
  void PresentOnSurface();
  // The message's box and its glyph pixels' blocks inside picture.
  bool MessageLayout(const host::PictureRect& picture, SDL_Rect& box, std::vector<SDL_Rect>& blocks) const;
  void DrawMessageOnRenderer(const host::PictureRect& picture);
  // The surface as it was under the message goes back (it holds the
  // scaler's last draw again); then the message over the new one.
  void RestoreUnderMessage(SDL_Surface* surface);
  void DrawMessageOnSurface(SDL_Surface* surface, const host::PictureRect& picture);

  SDL_Window* window_;
  host::WindowSettings settings_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;
  SDL_Texture* prescaled_ = nullptr;
  const FramePicture* image_ = nullptr;
  host::RgbImage expanded_;  // RGB of a picture that came as indices
  uint32_t sourceWidth_ = 0, sourceHeight_ = 0;
  uint32_t kx_ = 0, ky_ = 0;
  uint32_t maxTexture_ = 0;
  bool targets_ = false;
  bool prescaleStale_ = true;
  bool dirty_ = false;        // the prescaled texture lags the image
  bool sourceDirty_ = false;  // the source texture lags the image
  bool cpuScaling_ = false;  // no renderer: the window's surface
  const SDL_Surface* surface_ = nullptr;
  int surfaceWidth_ = 0, surfaceHeight_ = 0;
  bool surfaceFresh_ = true;  // the surface does not hold the scaler's last draw
  bool exposed_ = true;
  uint64_t drawnIndices_ = 0;  // indicesNumber of the picture drawn last
  bool drawnIndexed_ = false;
  host::SurfaceScaler scaler_;
  std::vector<SDL_Rect> rects_;
  std::string message_;
  std::vector<SDL_Rect> blocks_;
  SDL_Rect under_{0, 0, 0, 0};         // the surface's pixels kept in underPixels_
  std::vector<uint32_t> underPixels_;
};

}  // namespace window
