// SPDX-License-Identifier: GPL-3.0-or-later
#include "images.h"

#include <dlfcn.h>
#include <libimagequant.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "files.h"

namespace packtool {

namespace {

// Its address is registered as libpng's error pointer, so it must stay in place as long as the png
// struct is in use.
struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[200] = "";
};

// libpng does not allow an error handler to return, hence the jump. The text is copied first, cut
// to 199 characters if longer, as the caller builds its message from it after the jump.
void PngError(png_structp png, png_const_charp text) {
  auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
  std::snprintf(read->message, sizeof read->message, "%s", text);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// libpng allocates what a chunk's length claims before it reads the chunk; a
// request above this bound is refused, so a text chunk that claims gigabytes
// is skipped as too large for memory. A real file asks for far less: its
// largest blocks are libpng's row buffers, 64 KiB at 8192 pixels of 16-bit
// RGBA; the picture itself is held in our own memory.
constexpr png_alloc_size_t MaxPngBlock = png_alloc_size_t{64} << 20;

png_voidp PngAllocate(png_structp, png_alloc_size_t size) { return size <= MaxPngBlock ? std::malloc(size) : nullptr; }

void PngFree(png_structp, png_voidp block) { std::free(block); }

// The three steps below run under libpng's error jump; each holds nothing a
// jump would have to release, and what it calls allocates nothing of ours.

bool ReadHeader(PngRead& r, FILE* file) {
  // Each step sets its own jump target, since jumping into a function that has already returned is
  // undefined.
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_init_io(r.png, file);
  // The size is checked against our own limit, with our own message.
  png_set_user_limits(r.png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(r.png, r.info);
  return true;
}

// 8-bit RGBA rows whatever the file holds, as an sRGB screen shows them.
bool AskForRgba(PngRead& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_structp png = r.png;
  png_infop info = r.info;
  png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  // The type is read from the file's header and does not follow the conversions requested below,
  // so each test is about the stored format. A 1-bit grey picture, for example, is widened to 8
  // bits, spread to three channels and given an opaque fourth byte.
  const png_byte type = png_get_color_type(png, info);
  png_set_scale_16(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    alpha = true;
  }
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Only for files with neither an alpha channel nor a tRNS chunk; a second alpha byte would break
  // the four bytes per pixel that the sinks step by.
  if (!alpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Rows are taken as the file gives them, one interlace pass after another:
  // no whole image is ever put together.
  png_read_update_info(png, info);
  return true;
}

// Receives count pixels of source row y, at x = firstX + i * stepX.
class RowSink {
 public:
  // With Adam7 the same y can come several times, each time with other columns, so a sink must not
  // treat one call as a complete row.
  virtual void Row(const uint8_t* rgba, uint32_t firstX, uint32_t stepX, uint32_t count, uint32_t y) = 0;

 protected:
  ~RowSink() = default;
};

void ReadEveryRow(png_structp png, png_infop info, uint8_t* row, RowSink& sink) {
  const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_ADAM7) {
    for (uint32_t y = 0; y < height; ++y) {
      png_read_row(png, row, nullptr);
      sink.Row(row, 0, 1, width, y);
    }
  } else {
    for (int pass = 0; pass < 7; ++pass) {
      // For a picture 8 pixels wide, pass 0 has one column at x = 0 and pass 1 one at x = 4, both
      // with step 8. At width 4, pass 1 has no columns, and reading a row for it would take data
      // of the next pass.
      const uint32_t columns = PNG_PASS_COLS(width, pass), rows = PNG_PASS_ROWS(height, pass);
      if (columns == 0 || rows == 0) continue;  // libpng skips empty passes too
      for (uint32_t j = 0; j < rows; ++j) {
        png_read_row(png, row, nullptr);
        sink.Row(row, PNG_PASS_START_COL(pass), PNG_PASS_COL_OFFSET(pass), columns, PNG_ROW_FROM_PASS_ROW(j, pass));
      }
    }
  }
  // Reads on to the end of the file, so damage after the last row also makes the picture fail.
  png_read_end(png, nullptr);
}

bool ReadPixels(PngRead& r, uint8_t* row, RowSink& sink) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  ReadEveryRow(r.png, r.info, row, sink);
  return true;
}

// Area averaging along one axis: the target pixels each source pixel
// covers, with the part of it in each.
class AxisShares {
 public:
  struct Share {
    uint32_t target;
    double weight;
  };

  // Shrinking 3 pixels to 2 gives step 1.5: source 0 puts 1 into target 0, source 1 puts 0.5 into
  // each, source 2 puts 1 into target 1, and both totals are 1.5. When enlarging, one source pixel
  // has shares in several targets.
  AxisShares(uint32_t from, uint32_t to) : first_(size_t{from} + 1), total_(to, 0.0) {
    // Target t averages the source span [t * step, (t + 1) * step).
    const double step = double(from) / to;
    for (uint32_t s = 0; s < from; ++s) {
      // The shares of all source pixels lie in one array, and first_[s] marks where those of s
      // begin. The extra entry after the loop gives the last pixel its end.
      first_[s] = static_cast<uint32_t>(shares_.size());
      uint32_t t = std::min(static_cast<uint32_t>(s / step), to - 1);
      // Starting one target early guards against a quotient rounded up; if that target does not
      // overlap the pixel, its width is zero or negative and is skipped below.
      if (t > 0) --t;  // whatever the rounding of s / step
      for (; t < to && t * step < s + 1.0; ++t) {
        double w = std::min<double>(s + 1.0, (t + 1) * step) - std::max<double>(s, t * step);
        if (w <= 0) continue;
        shares_.push_back({t, w});
        total_[t] += w;
      }
    }
    first_[from] = static_cast<uint32_t>(shares_.size());
  }

  const Share* begin(uint32_t s) const { return shares_.data() + first_[s]; }
  const Share* end(uint32_t s) const { return shares_.data() + first_[s + 1]; }
  double Total(uint32_t t) const { return total_[t]; }

 private:
  std::vector<uint32_t> first_;
  std::vector<Share> shares_;
  std::vector<double> total_;
};

// Sums of the source's colours over each target pixel, row by row; alpha
// is settled on black first, as the screen shows it.
class AreaScaler final : public RowSink {
 public:
  AreaScaler(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height)
      : width_(width), height_(height), across_(sourceWidth, width), down_(sourceHeight, height),
        row_(size_t{width} * 3), sums_(size_t{width} * height * 3) {}

  // Scales across into row_, then spreads that line over the target rows that y touches. Nothing
  // is divided yet, so the sums come out the same, apart from rounding, whether a row arrives
  // whole or in interlace passes.
  void Row(const uint8_t* rgba, uint32_t firstX, uint32_t stepX, uint32_t count, uint32_t y) override {
    std::fill(row_.begin(), row_.end(), 0.0);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* px = rgba + size_t{i} * 4;
      const uint32_t a = px[3];
      double c[3];
      // Transparent parts show the black of the screen.
      for (int k = 0; k < 3; ++k) c[k] = a == 255 ? px[k] : (px[k] * a + 127) / 255;
      const uint32_t x = firstX + i * stepX;
      for (const AxisShares::Share* s = across_.begin(x); s != across_.end(x); ++s)
        for (int k = 0; k < 3; ++k) row_[size_t{s->target} * 3 + k] += s->weight * c[k];
    }
    for (const AxisShares::Share* s = down_.begin(y); s != down_.end(y); ++s) {
      double* line = sums_.data() + size_t{s->target} * width_ * 3;
      for (size_t k = 0; k < row_.size(); ++k) line[k] += s->weight * row_[k];
    }
  }

  // The scaled picture at (left, top) of a black screenWidth x screenHeight screen.
  RgbaImage OnScreen(uint32_t screenWidth, uint32_t screenHeight, uint32_t left, uint32_t top) const {
    RgbaImage out;
    out.width = screenWidth;
    out.height = screenHeight;
    out.rgba.assign(size_t{screenWidth} * screenHeight * 4, 0);
    for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    for (uint32_t y = 0; y < height_; ++y)
      for (uint32_t x = 0; x < width_; ++x) {
        // The area of source pixels behind this target pixel, by which the sum becomes an average.
        // Halving both sides gives 2 * 2 = 4, the four pixels that were added up.
        const double weight = across_.Total(x) * down_.Total(y);
        const double* sum = sums_.data() + (size_t{y} * width_ + x) * 3;
        uint8_t* px = out.rgba.data() + (size_t{top + y} * screenWidth + left + x) * 4;
        for (int k = 0; k < 3; ++k)
          px[k] = static_cast<uint8_t>(std::clamp(weight > 0 ? sum[k] / weight : 0.0, 0.0, 255.0) + 0.5);
      }
    return out;
  }

 private:
  uint32_t width_, height_;
  AxisShares across_, down_;
  std::vector<double> row_;
  std::vector<double> sums_;
};

// A picture of the screen's own size, copied as it comes.
class ScreenCopy final : public RowSink {
 public:
  // Holds a reference and does not size the buffer: image must already have its dimensions and
  // width * height * 4 bytes.
  explicit ScreenCopy(RgbaImage& image) : image_(image) {}
  void Row(const uint8_t* rgba, uint32_t firstX, uint32_t stepX, uint32_t count, uint32_t y) override {
    uint8_t* line = image_.rgba.data() + size_t{y} * image_.width * 4;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* px = rgba + size_t{i} * 4;
      uint8_t* to = line + size_t{firstX + i * stepX} * 4;
      const uint32_t a = px[3];
      for (int k = 0; k < 3; ++k) to[k] = a == 255 ? px[k] : static_cast<uint8_t>((px[k] * a + 127) / 255);
      to[3] = 255;
    }
  }

 private:
  RgbaImage& image_;
};

// libpng reports errors as text alone, so the wording decides whether the user hears of a lack of
// memory or of a bad file.
bool OutOfMemory(const char* message) { return std::strstr(message, "memory") != nullptr; }

}  // namespace

// On a 320x200 screen a 1920x1080 source has aspect 1.78, wider than 4:3, so it keeps width 320
// and gets height 200 * 1.333 / 1.778 = 150, with top = 25. A 100x100 source keeps height 200 and
// gets width 240, with left = 40. A source of exactly the screen's size is left unscaled, though
// 320x200 is itself not 4:3.
Fit FitSize(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height, bool stretch) {
  uint32_t w = width, h = height;
  if (!stretch && (sourceWidth != width || sourceHeight != height)) {
    // Square source pixels on a 4:3 display.
    double aspect = double(sourceWidth) / sourceHeight;
    if (aspect > 4.0 / 3.0)
      h = static_cast<uint32_t>(std::lround(height * (4.0 / 3.0) / aspect));
    else
      w = static_cast<uint32_t>(std::lround(width * aspect / (4.0 / 3.0)));
    // Very long or thin sources would round to zero: 10000x1 gives height 0.03, which is raised to
    // 1.
    w = std::clamp<uint32_t>(w, 1, width);
    h = std::clamp<uint32_t>(h, 1, height);
  }
  return Fit{w, h, (width - w) / 2, (height - h) / 2};
}

bool ReadFittedPng(InputFile& file, uint32_t width, uint32_t height, bool stretch, RgbaImage& image,
                   uint32_t& sourceWidth, uint32_t& sourceHeight, std::string& error) {
  const std::string& path = file.Path();
  int fd = dup(file.Fd());
  FILE* stream = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (stream == nullptr) {
    if (fd >= 0) close(fd);
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> streamOwner(stream, std::fclose);
  PngRead r;
  r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &r, PngError, PngWarning, nullptr, PngAllocate, PngFree);
  if (r.png != nullptr) r.info = png_create_info_struct(r.png);
  auto release = [](PngRead* p) { png_destroy_read_struct(&p->png, p->info ? &p->info : nullptr, nullptr); };
  std::unique_ptr<PngRead, decltype(release)> pngOwner(&r, release);
  if (r.info == nullptr) throw std::bad_alloc();

  if (!ReadHeader(r, stream)) {
    error = path + (OutOfMemory(r.message) ? ": out of memory while reading it"
                                            : ": not a readable PNG (" + std::string(r.message) + ")");
    return false;
  }
  sourceWidth = png_get_image_width(r.png, r.info);
  sourceHeight = png_get_image_height(r.png, r.info);
  if (sourceWidth > MaxPngSide || sourceHeight > MaxPngSide) {
    error = path + ": " + std::to_string(sourceWidth) + "x" + std::to_string(sourceHeight) + ", larger than the " +
            std::to_string(MaxPngSide) + "x" + std::to_string(MaxPngSide) + " tessaloc-pack reads";
    return false;
  }
  if (!AskForRgba(r) || png_get_rowbytes(r.png, r.info) != size_t{sourceWidth} * 4) {
    error = path + ": damaged PNG (" + (r.message[0] ? std::string(r.message) : "an unusual pixel layout") + ")";
    return false;
  }
  std::vector<uint8_t> row(size_t{sourceWidth} * 4);
  bool read;
  if (sourceWidth == width && sourceHeight == height) {
    image.width = width;
    image.height = height;
    image.rgba.assign(size_t{width} * height * 4, 0);
    ScreenCopy copy(image);
    read = ReadPixels(r, row.data(), copy);
  } else {
    Fit fit = FitSize(sourceWidth, sourceHeight, width, height, stretch);
    AreaScaler scaler(sourceWidth, sourceHeight, fit.width, fit.height);
    read = ReadPixels(r, row.data(), scaler);
    if (read) image = scaler.OnScreen(width, height, fit.left, fit.top);
  }
  if (!read)
    error = path + (OutOfMemory(r.message) ? ": out of memory while reading it"
                                            : ": damaged PNG (" + std::string(r.message) + ")");
  return read;
}

namespace {

// The quantizer's OpenMP threads cost more than they gain on pictures of a
// screen's size (200 frames: 6.2 s on 15 threads, 1.25 s on one), and each
// reserves address space a memory limit may not leave. The call is looked up
// because the quantizer, not this program, links the OpenMP runtime.
void QuantizeOnOneThread() {
  static bool done = false;
  if (done) return;
  done = true;
  // A null result means that no loaded library offers the call, and then nothing needs setting.
  if (auto set = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
}

}  // namespace

SharedPalette::SharedPalette(uint32_t colours, bool dither) : colours_(colours), dither_(dither) {
  QuantizeOnOneThread();
  attr_ = liq_attr_create();
  histogram_ = attr_ != nullptr ? liq_histogram_create(attr_) : nullptr;
  if (histogram_ == nullptr) {
    // A constructor that throws gets no destructor call, so attr_ has to be released by hand.
    if (attr_ != nullptr) liq_attr_destroy(attr_);
    throw std::bad_alloc();
  }
  liq_set_max_colors(attr_, static_cast<int>(colours));
  // The DAC keeps six bits of each channel.
  liq_set_min_posterization(attr_, 2);
}

SharedPalette::~SharedPalette() {
  if (result_ != nullptr) liq_result_destroy(result_);
  liq_histogram_destroy(histogram_);
  liq_attr_destroy(attr_);
}

namespace {

std::string QuantizerFailure(liq_error e) {
  return e == LIQ_OUT_OF_MEMORY ? "out of memory in the colour quantizer" : "the colour quantizer failed";
}

}  // namespace

// Only the colour statistics go into the histogram. The liq_image refers to the caller's pixels
// without owning them and is destroyed before returning, so image need not outlive the call.
bool SharedPalette::Add(const RgbaImage& image, std::string& error) {
  liq_image* li = liq_image_create_rgba(attr_, image.rgba.data(), static_cast<int>(image.width),
                                        static_cast<int>(image.height), 0);
  liq_error e = li != nullptr ? liq_histogram_add_image(histogram_, attr_, li) : LIQ_OUT_OF_MEMORY;
  if (li != nullptr) liq_image_destroy(li);
  if (e != LIQ_OK) error = QuantizerFailure(e);
  return e == LIQ_OK;
}

// Needs the histogram that Add has filled, and creates the result_ that Remap depends on.
bool SharedPalette::Quantize(std::string& error) {
  liq_error e = liq_histogram_quantize(histogram_, attr_, &result_);
  if (e != LIQ_OK) {
    result_ = nullptr;
    error = QuantizerFailure(e);
    return false;
  }
  liq_set_dithering_level(result_, dither_ ? 1.0f : 0.0f);
  const liq_palette* palette = liq_get_palette(result_);
  used_ = palette->count;
  // Sized for all requested colours, not just those found, so the unused entries at the end are
  // black.
  rgb_.assign(size_t{colours_} * 3, 0);
  for (uint32_t i = 0; i < palette->count && i < colours_; ++i) {
    rgb_[i * 3] = palette->entries[i].r;
    rgb_[i * 3 + 1] = palette->entries[i].g;
    rgb_[i * 3 + 2] = palette->entries[i].b;
  }
  return true;
}

void SharedPalette::SetDither(bool dither) {
  dither_ = dither;
  if (result_ != nullptr) liq_set_dithering_level(result_, dither ? 1.0f : 0.0f);
}

bool SharedPalette::Fewer(uint32_t colours, std::vector<uint8_t>& rgb, std::string& error) {
  // The histogram is spent by Quantize; the palette's own entries stand for
  // the pictures, which it already covers where they have most pixels.
  std::vector<uint8_t> entries(size_t{used_} * 4);
  for (uint32_t i = 0; i < used_; ++i) {
    for (int c = 0; c < 3; ++c) entries[i * 4 + c] = rgb_[i * 3 + c];
    entries[i * 4 + 3] = 255;
  }
  liq_attr* attr = liq_attr_copy(attr_);
  if (attr == nullptr) throw std::bad_alloc();
  liq_set_max_colors(attr, static_cast<int>(colours));
  liq_image* image = liq_image_create_rgba(attr, entries.data(), static_cast<int>(used_), 1, 0);
  liq_result* result = nullptr;
  liq_error e = image != nullptr ? liq_image_quantize(image, attr, &result) : LIQ_OUT_OF_MEMORY;
  if (e == LIQ_OK) {
    const liq_palette* palette = liq_get_palette(result);
    rgb.assign(size_t{colours} * 3, 0);
    for (uint32_t i = 0; i < palette->count && i < colours; ++i) {
      rgb[i * 3] = palette->entries[i].r;
      rgb[i * 3 + 1] = palette->entries[i].g;
      rgb[i * 3 + 2] = palette->entries[i].b;
    }
    liq_result_destroy(result);
  } else {
    error = QuantizerFailure(e);
  }
  if (image != nullptr) liq_image_destroy(image);
  liq_attr_destroy(attr);
  return e == LIQ_OK;
}

// Writes one palette index per pixel, row after row, using the palette from Quantize, so indices
// mean the same colours in each picture. On failure the contents of pixels are not to be used.
bool SharedPalette::Remap(const RgbaImage& image, std::vector<uint8_t>& pixels, std::string& error) {
  liq_image* li = liq_image_create_rgba(attr_, image.rgba.data(), static_cast<int>(image.width),
                                        static_cast<int>(image.height), 0);
  pixels.resize(size_t{image.width} * image.height);
  liq_error e = li != nullptr ? liq_write_remapped_image(result_, li, pixels.data(), pixels.size()) : LIQ_OUT_OF_MEMORY;
  if (li != nullptr) liq_image_destroy(li);
  if (e != LIQ_OK) error = QuantizerFailure(e);
  return e == LIQ_OK;
}

}  // namespace packtool
