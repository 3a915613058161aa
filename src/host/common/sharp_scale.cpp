// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/sharp_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/common/window_layout.h"

namespace host {

namespace {

// Resizes pictures on the CPU in two ways. ScaleSharp computes each output pixel in floating point
// from four texels and rounds once. SurfaceScaler::Draw works in 256ths: MapAxis turns each axis
// into index and weight tables, FindChanges marks the source rows that differ from the kept copy,
// and the output loop then scales across, mixes down and records the rows it wrote. The row
// kernels have SSE2 loops, with scalar loops that finish the pixels left over. Tables, kept
// picture and row caches persist in the object, so one scaler must stay with one output buffer
// unless fresh is passed.
constexpr uint32_t MaxPrescale = 8;

// Where output pixel i of n samples a source of size m: texel-centre
// mapping, as the GPU's linear filter does.
struct Tap {
  // Sample a * (1 - f) + b * f; a and b are the same texel at the far edge.
  uint32_t a, b;
  double f;
};

Tap TapFor(uint32_t i, uint32_t n, uint32_t m) {
  double at = (i + 0.5) * m / n - 0.5;
  at = std::clamp(at, 0.0, static_cast<double>(m - 1));
  const uint32_t a = static_cast<uint32_t>(at);
  return {a, std::min(a + 1, m - 1), at - a};
}

inline uint32_t Xrgb(const uint8_t* p) {
  return 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// a and b mixed, b with weight w of 256, each channel rounded.
inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) {
  // Red and blue share one multiplication because they sit 16 bits apart: a channel reaches at
  // most 255 * 256 + 128 = 65408, which cannot carry into its neighbour. This relies on w being at
  // most 256.
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
  const uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w + 0x008000u) >> 8) & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

// The rounded average of each byte: Blend at half weight.
inline uint32_t Average(uint32_t a, uint32_t b) { return (a | b) - (((a ^ b) & 0xFEFEFEFEu) >> 1); }

// Which weights an axis holds: whole pixels only, halves, or others.
constexpr uint32_t WholeWeights = 1, HalfWeights = 2, OtherWeights = 4;

#if defined(__SSE2__)
// Four pixels' channels (two registers of 16-bit lanes) mixed and packed.
inline __m128i Mix4(__m128i a, __m128i b, __m128i keepLo, __m128i keepHi, __m128i mixLo, __m128i mixHi) {
  // The weights of a lane add up to 256, so a sum is at most 65408 and fits an unsigned 16-bit
  // lane. The shift must be the logical one, as an arithmetic shift would take sums from 32768 up
  // as negative.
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
  // Each lane is at most 255 by now, so the saturating pack changes nothing.
  return _mm_packus_epi16(lo, hi);
}

// Unaligned access, because rows start wherever the vectors or the caller's pitch put them.
inline __m128i Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// Lanes i, j of a and k, l of b.
template <int i, int j, int k, int l>
inline __m128i Pick(__m128i a, __m128i b) {
  // The float casts only relabel the bits; shuffle_ps is used because it can take lanes from two
  // registers.
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(l, k, j, i)));
}
#endif

// out[x] = in[first[x]] mixed with in[second[x]], for the n output pixels.
void ScaleAcross(const uint32_t* in, const SurfaceScaler::Axis& axis, uint32_t* out) {
  const uint32_t* first = axis.first.data();
  const uint32_t* second = axis.second.data();
  const uint32_t n = axis.target;
  uint32_t x = 0;
  // The kinds are flags, so equality means that every weight is 0 and second can be ignored.
  if (axis.kinds == WholeWeights) {
    for (; x < n; ++x) out[x] = in[first[x]];
    return;
  }
#if defined(__SSE2__)
  // With w = 128, Blend gives (128a + 128b + 128) >> 8, which is (a + b + 1) >> 1, exactly what
  // _mm_avg_epu8 computes. At most three pixels remain after this loop, so the general loop below
  // is passed over and Blend finishes them.
  if ((axis.kinds & ~(WholeWeights | HalfWeights)) == 0) {
    // Halves are the rounded average of the two (and a pixel with itself).
    for (; x + 4 <= n; x += 4) {
      const __m128i a = _mm_setr_epi32(static_cast<int>(in[first[x]]), static_cast<int>(in[first[x + 1]]),
                                       static_cast<int>(in[first[x + 2]]), static_cast<int>(in[first[x + 3]]));
      const __m128i b = _mm_setr_epi32(static_cast<int>(in[second[x]]), static_cast<int>(in[second[x + 1]]),
                                       static_cast<int>(in[second[x + 2]]), static_cast<int>(in[second[x + 3]]));
      Store(out + x, _mm_avg_epu8(a, b));
    }
  }
  for (; x + 4 <= n; x += 4) {
    const __m128i a = _mm_setr_epi32(static_cast<int>(in[first[x]]), static_cast<int>(in[first[x + 1]]),
                                     static_cast<int>(in[first[x + 2]]), static_cast<int>(in[first[x + 3]]));
    const __m128i b = _mm_setr_epi32(static_cast<int>(in[second[x]]), static_cast<int>(in[second[x + 1]]),
                                     static_cast<int>(in[second[x + 2]]), static_cast<int>(in[second[x + 3]]));
    // Four pixels have sixteen 16-bit weights, one per channel, which fill two registers: k for
    // the low two pixels and k + 1 for the high two.
    const auto* k = reinterpret_cast<const __m128i*>(axis.keep.data() + x * 4);
    const auto* m = reinterpret_cast<const __m128i*>(axis.mix.data() + x * 4);
    Store(out + x, Mix4(a, b, _mm_loadu_si128(k), _mm_loadu_si128(k + 1), _mm_loadu_si128(m), _mm_loadu_si128(m + 1)));
  }
#endif
  for (; x < n; ++x) out[x] = Blend(in[first[x]], in[second[x]], axis.weight[x]);
}

// Each of the n pixels of in k times.
void Repeat(const uint32_t* in, uint32_t n, uint32_t k, uint32_t* out) {
  // x and out advance together in the vector loops, so the scalar loop carries on from where they
  // stop; it also does all the work for any other k.
  uint32_t x = 0;
#if defined(__SSE2__)
  if (k == 2) {
    for (; x + 4 <= n; x += 4, out += 8) {
      const __m128i v = Load(in + x);
      Store(out, _mm_unpacklo_epi32(v, v));
      Store(out + 4, _mm_unpackhi_epi32(v, v));
    }
  } else if (k == 3) {
    for (; x + 4 <= n; x += 4, out += 12) {
      const __m128i v = Load(in + x);
      // _MM_SHUFFLE lists lanes from the highest down, so the three stores hold p0 p0 p0 p1, then
      // p1 p1 p2 p2, then p2 p3 p3 p3.
      Store(out, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
      Store(out + 4, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
      Store(out + 8, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
    }
  } else if (k == 4) {
    for (; x + 4 <= n; x += 4, out += 16) {
      const __m128i v = Load(in + x);
      Store(out, _mm_shuffle_epi32(v, 0x00));
      Store(out + 4, _mm_shuffle_epi32(v, 0x55));
      Store(out + 8, _mm_shuffle_epi32(v, 0xAA));
      Store(out + 12, _mm_shuffle_epi32(v, 0xFF));
    }
  }
#endif
  for (; x < n; ++x)
    for (uint32_t i = 0; i < k; ++i) *out++ = in[x];
}

// Pairs a, b of in as a, the average of a and b, b.
void ThreeHalves(const uint32_t* in, uint32_t pairs, uint32_t* out) {
  uint32_t j = 0;
#if defined(__SSE2__)
  // Eight pixels (p0..p7) to twelve.
  for (; j + 4 <= pairs; j += 4, in += 8, out += 12) {
    const __m128i a = Load(in), b = Load(in + 4);
    const __m128i ma = _mm_avg_epu8(a, _mm_srli_si128(a, 4));  // m01 m12 m23 -
    const __m128i mb = _mm_avg_epu8(b, _mm_srli_si128(b, 4));  // m45 m56 m67 -
    Store(out, Pick<0, 1, 1, 2>(_mm_unpacklo_epi32(a, ma), a));                           // p0 m01 p1 p2
    Store(out + 4, Pick<1, 2, 0, 1>(_mm_unpackhi_epi32(a, ma), _mm_unpacklo_epi32(b, mb)));  // m23 p3 p4 m45
    Store(out + 8, Pick<1, 2, 1, 2>(b, _mm_unpackhi_epi32(b, mb)));                       // p5 p6 m67 p7
  }
#endif
  // in and out have already moved past the vector groups, so they are indexed from 0 here.
  for (; j < pairs; ++j, in += 2, out += 3) {
    out[0] = in[0];
    out[1] = Average(in[0], in[1]);
    out[2] = in[1];
  }
}

// out = a mixed with b, b with weight w of 256.
void BlendRows(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, uint32_t n) {
  uint32_t x = 0;
#if defined(__SSE2__)
  // An even mix takes the cheaper average, which rounds as Blend does; the loop below then finds
  // fewer than four pixels left.
  if (w == 128) {
    for (; x + 4 <= n; x += 4) Store(out + x, _mm_avg_epu8(Load(a + x), Load(b + x)));
  }
  const __m128i keep = _mm_set1_epi16(static_cast<short>(256 - w)), mix = _mm_set1_epi16(static_cast<short>(w));
  for (; x + 4 <= n; x += 4) Store(out + x, Mix4(Load(a + x), Load(b + x), keep, keep, mix, mix));
#endif
  for (; x < n; ++x) out[x] = Blend(a[x], b[x], w);
}

}  // namespace

// A zero size on either side gives an empty image. The pre-scaled picture is never built: its size
// only sets the sampling positions, and texel divides them back to source pixels.
RgbImage ScaleSharp(const RgbImage& image, uint32_t width, uint32_t height) {
  RgbImage out;
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return out;
  const uint32_t kx = PrescaleFactor(image.width, width, MaxPrescale);
  const uint32_t ky = PrescaleFactor(image.height, height, MaxPrescale);
  const uint32_t pw = image.width * kx, ph = image.height * ky;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * height * 3);
  // A texel of the pre-scaled picture is source pixel (x / kx, y / ky).
  auto texel = [&](uint32_t x, uint32_t y, int c) {
    return static_cast<double>(image.rgb[(static_cast<size_t>(y / ky) * image.width + x / kx) * 3 + c]);
  };
  for (uint32_t y = 0; y < height; ++y) {
    const Tap ty = TapFor(y, height, ph);
    for (uint32_t x = 0; x < width; ++x) {
      const Tap tx = TapFor(x, width, pw);
      for (int c = 0; c < 3; ++c) {
        // Mixes across within both rows first, then down between the two results, and rounds only
        // at the end.
        const double top = texel(tx.a, ty.a, c) + (texel(tx.b, ty.a, c) - texel(tx.a, ty.a, c)) * tx.f;
        const double bottom = texel(tx.a, ty.b, c) + (texel(tx.b, ty.b, c) - texel(tx.a, ty.b, c)) * tx.f;
        out.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>(std::lround(top + (bottom - top) * ty.f));
      }
    }
  }
  return out;
}

void SurfaceScaler::MapAxis(Axis& axis, uint32_t source, uint32_t target) const {
  // The tables depend on the two sizes and on filter_, which is set only at construction, so equal
  // sizes mean the tables still hold.
  if (axis.source == source && axis.target == target) return;
  axis.source = source;
  axis.target = target;
  axis.first.resize(target);
  axis.second.resize(target);
  axis.weight.assign(target, 0);
  uint32_t k = 1;
  if (filter_ == WindowFilterSharp) k = PrescaleFactor(source, target, MaxPrescale);
  const uint32_t texels = source * k;
  for (uint32_t i = 0; i < target; ++i) {
    if (filter_ == WindowFilterNearest) {
      // The output pixel's centre in integer form, (i + 0.5) * source / target with both sides
      // doubled; 64 bits keep the product from overflowing. Two pixels to three gives 2/6, 6/6 and
      // 10/6, so pixels 0, 1 and 1.
      const uint32_t s = static_cast<uint32_t>((uint64_t{2} * i + 1) * source / (uint64_t{2} * target));
      axis.first[i] = axis.second[i] = s < source ? s : source - 1;
      continue;
    }
    // Positions are in pre-scaled texels. With source 2, target 3 and k = 2 there are four texels,
    // and the positions are 0.17, 1.5 and 2.83. Only the middle one spans texels of different
    // source pixels (1 and 2), so the result is a, an even mix, b.
    double u = (i + 0.5) * texels / target - 0.5;
    if (u < 0) u = 0;
    uint32_t t0 = static_cast<uint32_t>(u);
    double f = u - t0;
    // Past the last texel's centre there is nothing to mix with, so the edge texel is used alone.
    if (t0 >= texels - 1) {
      t0 = texels - 1;
      f = 0;
    }
    const uint32_t t1 = t0 + 1 < texels ? t0 + 1 : t0;
    axis.first[i] = t0 / k;
    axis.second[i] = t1 / k;
    // Two texels of the same source pixel have the same colour, so the weight stays 0 and the
    // output counts as a whole pixel.
    if (axis.first[i] != axis.second[i]) axis.weight[i] = static_cast<uint32_t>(f * 256 + 0.5);
    // A weight that rounds to a whole pixel is that pixel alone.
    if (axis.weight[i] == 256) axis.first[i] = axis.second[i];
    // Weight 0 always goes with second equal to first. The averaging loop in ScaleAcross depends
    // on this, as it averages whole pixels with themselves.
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
      // Stored four times per pixel so that ScaleAcross can load the weights straight into the
      // channel lanes.
      axis.keep[i * 4 + c] = static_cast<uint16_t>(256 - axis.weight[i]);
      axis.mix[i * 4 + c] = static_cast<uint16_t>(axis.weight[i]);
    }
  // The shapes that have kernels of their own, read off the taps.
  axis.repeat = 0;
  // A whole ratio is not enough: the taps are also checked against i / r, since the kernels for
  // repeat never look at first. Equal sizes give a repeat of 1, a plain copy.
  if (axis.kinds == WholeWeights && target % source == 0) {
    const uint32_t r = target / source;
    bool all = true;
    for (uint32_t i = 0; i < target && all; ++i) all = axis.first[i] == i / r;
    if (all) axis.repeat = r;
  }
  axis.threeHalves = axis.kinds == (WholeWeights | HalfWeights) && source % 2 == 0 && target * 2 == source * 3;
  // Checks each group of three outputs for the a, a:b, b pattern, because ThreeHalves and pairs_
  // assume it without reading the tables.
  for (uint32_t j = 0; axis.threeHalves && j < source / 2; ++j) {
    const uint32_t* f = axis.first.data() + 3 * j;
    const uint32_t* s = axis.second.data() + 3 * j;
    axis.threeHalves = f[0] == 2 * j && s[0] == 2 * j && f[1] == 2 * j && s[1] == 2 * j + 1 &&
                       axis.weight[3 * j + 1] == 128 && f[2] == 2 * j + 1 && s[2] == 2 * j + 1;
  }
}

void SurfaceScaler::FindChanges(const PictureSource& picture, bool all) {
  const uint32_t width = picture.width, height = picture.height;
  const bool indexed = picture.indices != nullptr;
  const size_t rowBytes = indexed ? width : size_t{width} * 3;
  const uint8_t* data = indexed ? picture.indices : picture.rgb;
  // A change of format or size makes the kept bytes impossible to compare, so it is handled like a
  // full redraw.
  all_ = all || indexed != keptIndexed_ || width != keptWidth_ || height != keptHeight_;
  changed_.assign(height, all_ ? 1 : 0);
  if (all_) {
    kept_.assign(data, data + rowBytes * height);
    if (indexed) std::memcpy(keptPalette_, picture.palette, sizeof keptPalette_);
    keptIndexed_ = indexed;
    keptWidth_ = width;
    keptHeight_ = height;
    // The index sets are only marked unknown here; they are built when a palette change first
    // needs them.
    uses_.assign(size_t{height} * 4, 0);
    usesKnown_.assign(height, 0);
    return;
  }
  // With sameIndices set the rows are not compared at all, so the flag must be true only when the
  // indices really are those drawn last.
  if (!indexed || !picture.sameIndices) {
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* kept = kept_.data() + rowBytes * y;
      const uint8_t* row = data + rowBytes * y;
      if (std::memcmp(kept, row, rowBytes) == 0) continue;
      std::memcpy(kept, row, rowBytes);
      changed_[y] = 1;
      // The row's indices have changed, so its recorded set no longer describes it.
      usesKnown_[y] = 0;
    }
  }
  if (!indexed || std::memcmp(keptPalette_, picture.palette, sizeof keptPalette_) == 0) return;
  // New colours change the rows that hold their indices.
  uint64_t colours[4] = {};
  // A 256-bit set of the indices whose colour changed: index 70 is bit 6 of word 1.
  for (uint32_t i = 0; i < 256; ++i)
    if (std::memcmp(keptPalette_ + i * 3, picture.palette + i * 3, 3) != 0) colours[i >> 6] |= uint64_t{1} << (i & 63);
  std::memcpy(keptPalette_, picture.palette, sizeof keptPalette_);
  for (uint32_t y = 0; y < height; ++y) {
    // Rows already marked are redrawn anyway, so their index sets can wait.
    if (changed_[y]) continue;
    uint64_t* uses = uses_.data() + size_t{y} * 4;
    if (!usesKnown_[y]) {
      uses[0] = uses[1] = uses[2] = uses[3] = 0;
      const uint8_t* row = kept_.data() + rowBytes * y;
      for (uint32_t x = 0; x < width; ++x) uses[row[x] >> 6] |= uint64_t{1} << (row[x] & 63);
      usesKnown_[y] = 1;
    }
    // The row is redrawn only if the two sets meet: a row holding indices 0 to 3 is left alone
    // when only colour 5 changes.
    changed_[y] = ((uses[0] & colours[0]) | (uses[1] & colours[1]) | (uses[2] & colours[2]) | (uses[3] & colours[3])) != 0;
  }
}

void SurfaceScaler::SourceRow(uint32_t y, uint32_t* out) const {
  const uint32_t width = picture_.width;
  if (picture_.indices != nullptr) {
    const uint8_t* row = picture_.indices + size_t{y} * width;
    for (uint32_t x = 0; x < width; ++x) out[x] = lut_[row[x]];
    return;
  }
  const uint8_t* row = picture_.rgb + size_t{y} * width * 3;
  // Four bytes read per pixel, so the row's last pixel the byte way.
  uint32_t x = 0;
  for (; x + 1 < width; ++x) {
    uint32_t v;
    // The bytes R G B and the next pixel's R load as a little-endian word; the swap puts R on top
    // and the shift drops the extra byte.
    std::memcpy(&v, row + x * 3, 4);
    out[x] = 0xFF000000u | (__builtin_bswap32(v) >> 8);
  }
  for (; x < width; ++x) out[x] = Xrgb(row + x * 3);
}

void SurfaceScaler::ScaleRow(uint32_t y, uint32_t* out) {
  const uint32_t width = picture_.width;
  if (picture_.indices != nullptr) {
    const uint8_t* row = picture_.indices + size_t{y} * width;
#if defined(__SSE2__)
    // Each pixel's colour stored four times, k apart, each store but the
    // last overlapping the next.
    if (across_.repeat >= 2 && across_.repeat <= 4) {
      const uint32_t k = across_.repeat;
      // Each store writes four pixels but only k of them count. Leaving the last source pixel to
      // the loop below keeps the stores inside the row.
      for (uint32_t x = 0; x + 1 < width; ++x, out += k) Store(out, _mm_set1_epi32(static_cast<int>(lut_[row[x]])));
      for (uint32_t i = 0; i < k; ++i) out[i] = lut_[row[width - 1]];
      return;
    }
#endif
    if (across_.threeHalves && picture_.sixteen) {
      // Eight pixels a read; byte 2j of (v | v >> 4) is pair j.
      const uint32_t pairs = width / 2;
      uint32_t j = 0;
      // The fourth store covers out + 9 to out + 12, one pixel beyond the group, so the strict
      // comparison keeps at least one more pair to follow and overwrite it.
      for (; j + 4 < pairs; j += 4, out += 12) {
        uint64_t v;
        std::memcpy(&v, row + 2 * j, 8);
        // Shifting by 4 brings each odd byte's index into the high half of the byte before it:
        // indices 3 and 5 make 0x53, whose entry in pairs_ starts with colour 3 and ends with
        // colour 5. This needs every index below 16.
        const uint64_t codes = v | v >> 4;
        std::memcpy(out, pairs_[codes & 0xFF], 16);
        std::memcpy(out + 3, pairs_[(codes >> 16) & 0xFF], 16);
        std::memcpy(out + 6, pairs_[(codes >> 32) & 0xFF], 16);
        std::memcpy(out + 9, pairs_[(codes >> 48) & 0xFF], 16);
      }
      // The last pairs without stores past the row.
      for (; j < pairs; ++j, out += 3) std::memcpy(out, pairs_[(row[2 * j] | row[2 * j + 1] << 4) & 0xFF], 12);
      return;
    }
  }
  if (across_.repeat == 1) {
    SourceRow(y, out);
    return;
  }
  SourceRow(y, sourceRow_.data());
  if (across_.repeat != 0) {
    Repeat(sourceRow_.data(), across_.source, across_.repeat, out);
  } else if (across_.threeHalves) {
    ThreeHalves(sourceRow_.data(), across_.source / 2, out);
  } else {
    ScaleAcross(sourceRow_.data(), across_, out);
  }
}

const uint32_t* SurfaceScaler::Unscaled(uint32_t y) {
  const uint32_t slot = y & 1;
  // Owners are reset to -1 at each Draw, so a row from an earlier picture is not reused. The two
  // rows of a mix are neighbours, so they differ in parity and cannot evict each other.
  if (unscaledOwner_[slot] != y) {
    SourceRow(y, unscaled_[slot].data());
    unscaledOwner_[slot] = y;
  }
  return unscaled_[slot].data();
}

const uint32_t* SurfaceScaler::Scaled(uint32_t y, uint8_t* out, size_t pitch) {
  // A row is scaled at most once while its storage lasts, though several output rows may use it.
  if (rowAt_[y] != nullptr) return rowAt_[y];
  uint32_t* at;
  if (home_[y] >= 0) {
    // Unchanged, its own row still holds it from a Draw before.
    at = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(home_[y]) * pitch);
    if (changed_[y]) ScaleRow(y, at);
  } else {
    // Rows are visited in order and mix neighbours: one spare each for
    // even and odd source rows.
    const uint32_t slot = y & 1;
    // The previous owner's pixels are about to be overwritten, so its cached pointer must go
    // first.
    if (spareOwner_[slot] >= 0) rowAt_[static_cast<size_t>(spareOwner_[slot])] = nullptr;
    spareOwner_[slot] = y;
    at = spare_[slot].data();
    ScaleRow(y, at);
  }
  rowAt_[y] = at;
  return at;
}

void SurfaceScaler::Draw(const PictureSource& picture, uint8_t* out, size_t pitch, uint32_t width, uint32_t height,
                         bool fresh) {
  // Cleared before the early return, so an empty picture or output reports no rows.
  drawn_.clear();
  if (picture.width == 0 || picture.height == 0 || width == 0 || height == 0) return;
  const bool resized = !drawnBefore_ || across_.source != picture.width || across_.target != width ||
                       down_.source != picture.height || down_.target != height;
  if (resized) {
    MapAxis(across_, picture.width, width);
    MapAxis(down_, picture.height, height);
    home_.assign(picture.height, -1);
    for (uint32_t y = 0; y < height; ++y)
      if (down_.weight[y] == 0 && home_[down_.first[y]] < 0) home_[down_.first[y]] = y;
  }
  // Must follow the resize test: after new tables the old output rows are no use, so every row
  // counts as changed.
  FindChanges(picture, fresh || resized);
  drawnBefore_ = true;
  picture_ = picture;
  if (picture.indices != nullptr) {
    for (uint32_t i = 0; i < 256; ++i) lut_[i] = Xrgb(picture.palette + i * 3);
    if (picture.sixteen && across_.threeHalves) {
      for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t a = lut_[i & 15], b = lut_[i >> 4];
        pairs_[i][0] = a;
        pairs_[i][1] = Average(a, b);
        // Mixed in advance with the same rounding as ThreeHalves, so both paths give equal pixels.
        pairs_[i][2] = b;
        pairs_[i][3] = b;
      }
    }
  }
  rowAt_.assign(picture.height, nullptr);
  spareOwner_[0] = spareOwner_[1] = unscaledOwner_[0] = unscaledOwner_[1] = -1;
  sourceRow_.resize(picture.width);
  mixed_.resize(picture.width);
  for (auto& spare : spare_) spare.resize(width);
  for (auto& row : unscaled_) row.resize(picture.width);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t s0 = down_.first[y], s1 = down_.second[y], w = down_.weight[y];
    // The second source row matters only when it has weight; otherwise the output row still shows
    // the right pixels.
    if (!changed_[s0] && (w == 0 || !changed_[s1])) continue;
    auto* row = reinterpret_cast<uint32_t*>(out + size_t{y} * pitch);
    if (w == 0) {
      const uint32_t* scaled = Scaled(s0, out, pitch);
      // If output rows 10 and 11 both show source row 5, row 10 is its home and is scaled in
      // place, and row 11 is copied from it.
      if (scaled != row) std::memcpy(row, scaled, size_t{width} * 4);
    } else if (across_.repeat != 0) {
      // Whole pixels across: the rows mixed before they are repeated.
      const uint32_t* above = Unscaled(s0);
      const uint32_t* below = Unscaled(s1);
      if (across_.repeat == 1) {
        BlendRows(above, below, w, row, width);
      } else {
        // Mixing before repeating gives the same pixels as the reverse, with k times fewer mixes.
        BlendRows(above, below, w, mixed_.data(), picture.width);
        Repeat(mixed_.data(), picture.width, across_.repeat, row);
      }
    } else {
      const uint32_t* above = Scaled(s0, out, pitch);
      // A mixed output row is never a home row, so writing it cannot destroy a cached source row.
      BlendRows(above, Scaled(s1, out, pitch), w, row, width);
    }
    // Extends the last span when this row follows it directly: rows 4, 5 and 6 become first 4,
    // count 3.
    if (!drawn_.empty() && drawn_.back().first + drawn_.back().count == y) {
      ++drawn_.back().count;
    } else {
      drawn_.push_back({y, 1});
    }
  }
}

}  // namespace host
