// SPDX-License-Identifier: GPL-3.0-or-later
// VGA kernels with x86 vector instructions: the planes into indices,
// sixteen colours into RGB24, and mode 13h's stores into the planes; picked
// once by what the host CPU has (SSE2 on every x86-64, SSSE3 and AVX2 when
// present). The portable loops
// in vga_memory.cpp are the reference every kernel equals byte for byte;
// other CPUs and the page take them.
//
// Each hand-over kernel does whole blocks of its width from the start and
// returns how much it did; the caller finishes the rest with the portable
// loop. A store kernel does the whole store.
#include <array>
#include <cstring>

#include "platform/machine_internal.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define VGA_VECTOR_X86 1
#include <immintrin.h>
#define VGA_TARGET_SSSE3 __attribute__((target("ssse3")))
#define VGA_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VGA_VECTOR_X86 0
#endif

namespace machine {

namespace {

VectorPath BestVectorPath() {
#if VGA_VECTOR_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return VectorPathAvx2;
  if (__builtin_cpu_supports("ssse3")) return VectorPathSsse3;
  return VectorPathSse2;
#else
  return VectorPathPortable;
#endif
}

// A property of the host CPU, not of the emulated PC: kept over resets.
VectorPath vectorPath = BestVectorPath();

#if VGA_VECTOR_X86

// --- planar: eight pixels a plane byte --------------------------------------
//
// A quadword holds two columns c and c' as bytes r = 0..7: planes 3, 2, 1, 0
// of c, then of c'. Flipping that 8x8 bit matrix about its anti-diagonal
// (bit b of byte r to bit 7 - r of byte 7 - b) makes byte k pixel k of both:
// column c in the high nibble, c' in the low one. Each of the three swaps
// exchanges bit k of the row with the inverted bit k of the column.

inline __m128i SwapBits(__m128i x, int shift, long long mask) {
  const __m128i t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, shift)), _mm_set1_epi64x(mask));
  return _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi64(t, shift)));
}

inline __m128i FlipColumns(__m128i x) {
  x = SwapBits(x, 9, 0x0055005500550055);
  x = SwapBits(x, 18, 0x0000333300003333);
  return SwapBits(x, 36, 0x000000000F0F0F0F);
}

// Sixteen columns: 128 indices.
uint32_t SpreadSse2(uint32_t address, uint32_t columns, uint8_t* out) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  uint32_t done = 0;
  for (; done + 16 <= columns; done += 16, out += 128) {
    const auto load = [&](int plane) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[plane] + address + done));
    };
    const __m128i p0 = load(0), p1 = load(1), p2 = load(2), p3 = load(3);
    const __m128i u0 = _mm_unpacklo_epi8(p3, p2), u1 = _mm_unpackhi_epi8(p3, p2);
    const __m128i v0 = _mm_unpacklo_epi8(p1, p0), v1 = _mm_unpackhi_epi8(p1, p0);
    // A column's four planes a doubleword: columns 0-3, 4-7, 8-11, 12-15.
    const __m128i x0 = _mm_unpacklo_epi16(u0, v0), x1 = _mm_unpackhi_epi16(u0, v0);
    const __m128i x2 = _mm_unpacklo_epi16(u1, v1), x3 = _mm_unpackhi_epi16(u1, v1);
    // Columns c and c + 8 a quadword.
    const __m128i r[4] = {_mm_unpacklo_epi32(x0, x2), _mm_unpackhi_epi32(x0, x2), _mm_unpacklo_epi32(x1, x3),
                          _mm_unpackhi_epi32(x1, x3)};
    for (int k = 0; k < 4; ++k) {
      const __m128i t = FlipColumns(r[k]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k),
                       _mm_and_si128(_mm_srli_epi16(t, 4), nibble));                     // columns 2k, 2k + 1
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 64 + 16 * k), _mm_and_si128(t, nibble));  // + 8
    }
  }
  return done;
}

VGA_TARGET_AVX2 inline __m256i Load256(const uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
VGA_TARGET_AVX2 inline void Store256(uint8_t* at, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
}

VGA_TARGET_AVX2 inline __m256i SwapBits(__m256i x, int shift, long long mask) {
  const __m256i t = _mm256_and_si256(_mm256_xor_si256(x, _mm256_srli_epi64(x, shift)), _mm256_set1_epi64x(mask));
  return _mm256_xor_si256(x, _mm256_xor_si256(t, _mm256_slli_epi64(t, shift)));
}

VGA_TARGET_AVX2 inline __m256i FlipColumns(__m256i x) {
  x = SwapBits(x, 9, 0x0055005500550055);
  x = SwapBits(x, 18, 0x0000333300003333);
  return SwapBits(x, 36, 0x000000000F0F0F0F);
}

// Thirty-two columns: 256 indices. Each 128-bit half works as SpreadSse2 on
// sixteen columns; the halves are put in order at the stores.
VGA_TARGET_AVX2 inline __m256i BothHalves(const uint8_t* at) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

VGA_TARGET_AVX2 uint32_t SpreadAvx2(uint32_t address, uint32_t columns, uint8_t* out) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  uint32_t done = 0;
  for (; done + 32 <= columns; done += 32, out += 256) {
    const uint32_t at = address + done;
    const __m256i p0 = Load256(planes[0] + at), p1 = Load256(planes[1] + at), p2 = Load256(planes[2] + at),
                  p3 = Load256(planes[3] + at);
    const __m256i u0 = _mm256_unpacklo_epi8(p3, p2), u1 = _mm256_unpackhi_epi8(p3, p2);
    const __m256i v0 = _mm256_unpacklo_epi8(p1, p0), v1 = _mm256_unpackhi_epi8(p1, p0);
    const __m256i x0 = _mm256_unpacklo_epi16(u0, v0), x1 = _mm256_unpackhi_epi16(u0, v0);
    const __m256i x2 = _mm256_unpacklo_epi16(u1, v1), x3 = _mm256_unpackhi_epi16(u1, v1);
    const __m256i r[4] = {_mm256_unpacklo_epi32(x0, x2), _mm256_unpackhi_epi32(x0, x2),
                          _mm256_unpacklo_epi32(x1, x3), _mm256_unpackhi_epi32(x1, x3)};
    __m256i high[4], low[4];
    for (int k = 0; k < 4; ++k) {
      const __m256i t = FlipColumns(r[k]);
      high[k] = _mm256_and_si256(_mm256_srli_epi16(t, 4), nibble);
      low[k] = _mm256_and_si256(t, nibble);
    }
    // Half h holds columns 16h + 2k, + 1 (high) and 16h + 8 + 2k, + 1 (low).
    Store256(out + 0, _mm256_permute2x128_si256(high[0], high[1], 0x20));
    Store256(out + 32, _mm256_permute2x128_si256(high[2], high[3], 0x20));
    Store256(out + 64, _mm256_permute2x128_si256(low[0], low[1], 0x20));
    Store256(out + 96, _mm256_permute2x128_si256(low[2], low[3], 0x20));
    Store256(out + 128, _mm256_permute2x128_si256(high[0], high[1], 0x31));
    Store256(out + 160, _mm256_permute2x128_si256(high[2], high[3], 0x31));
    Store256(out + 192, _mm256_permute2x128_si256(low[0], low[1], 0x31));
    Store256(out + 224, _mm256_permute2x128_si256(low[2], low[3], 0x31));
  }
  return done;
}

// --- mode 13h: the four planes' bytes interleaved, plane 0 first ----------

uint32_t InterleaveSse2(uint32_t address, uint32_t quads, uint8_t* out) {
  uint32_t done = 0;
  for (; done + 16 <= quads; done += 16, out += 64) {
    const auto load = [&](int plane) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[plane] + address + done));
    };
    const __m128i p0 = load(0), p1 = load(1), p2 = load(2), p3 = load(3);
    const __m128i low01 = _mm_unpacklo_epi8(p0, p1), high01 = _mm_unpackhi_epi8(p0, p1);
    const __m128i low23 = _mm_unpacklo_epi8(p2, p3), high23 = _mm_unpackhi_epi8(p2, p3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low01, low23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(low01, low23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(high01, high23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(high01, high23));
  }
  return done;
}

VGA_TARGET_AVX2 uint32_t InterleaveAvx2(uint32_t address, uint32_t quads, uint8_t* out) {
  uint32_t done = 0;
  for (; done + 32 <= quads; done += 32, out += 128) {
    const uint32_t at = address + done;
    const __m256i p0 = Load256(planes[0] + at), p1 = Load256(planes[1] + at), p2 = Load256(planes[2] + at),
                  p3 = Load256(planes[3] + at);
    const __m256i low01 = _mm256_unpacklo_epi8(p0, p1), high01 = _mm256_unpackhi_epi8(p0, p1);
    const __m256i low23 = _mm256_unpacklo_epi8(p2, p3), high23 = _mm256_unpackhi_epi8(p2, p3);
    // Half h: addresses 16h + 0-3, 4-7, 8-11, 12-15.
    const __m256i q0 = _mm256_unpacklo_epi16(low01, low23), q1 = _mm256_unpackhi_epi16(low01, low23);
    const __m256i q2 = _mm256_unpacklo_epi16(high01, high23), q3 = _mm256_unpackhi_epi16(high01, high23);
    Store256(out + 0, _mm256_permute2x128_si256(q0, q1, 0x20));
    Store256(out + 32, _mm256_permute2x128_si256(q2, q3, 0x20));
    Store256(out + 64, _mm256_permute2x128_si256(q0, q1, 0x31));
    Store256(out + 96, _mm256_permute2x128_si256(q2, q3, 0x31));
  }
  return done;
}

// --- mode 13h stores: window bytes into the four planes -------------------
//
// Window byte w goes to plane w & 3 at w >> 2. A block's bytes are taken
// apart by their place modulo 4 in it; the bytes of place k, from window
// offset w + k on, go to plane (w + k) & 3 from (w + k) >> 2 on. The last
// block of a store overlaps the one before instead of leaving a rest, so a
// store is a few blocks and no loop over its ends: short pieces of rows are
// the common case.

// Where place k of a block from a window offset that is r modulo 4 goes,
// from the planes' start and the block's first group: plane (r + k) & 3,
// one group on when r + k passes 3.
constexpr auto PlaceOffsets = [] {
  std::array<std::array<uint32_t, 4>, 4> table{};
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t k = 0; k < 4; ++k) table[r][k] = ((r + k) & 3) * PlaneSize + ((r + k) >> 2);
  return table;
}();

// Where the bytes of each place of a block from window offset w go.
struct BlockPlaces {
  uint8_t* to[4];
  explicit BlockPlaces(uint32_t w) {
    uint8_t* const group = planes[0] + (w >> 2);
    const auto& offsets = PlaceOffsets[w & 3];
    for (uint32_t k = 0; k < 4; ++k) to[k] = group + offsets[k];
  }
  // The next block, groups on.
  void Advance(uint32_t groups) {
    for (uint8_t*& at : to) at += groups;
  }
};

inline __m128i Load128(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Two, four or eight bytes of each place: places 0 and 1 in the low and high
// quadwords of places01, 2 and 3 of places23 (two and four: the low
// doublewords of four in a row).
inline void StoreTwoEach(const BlockPlaces& at, __m128i split) {
  const uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(split));
  const uint32_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(split, 4)));
  const uint16_t pair[4] = {static_cast<uint16_t>(low), static_cast<uint16_t>(low >> 16),
                            static_cast<uint16_t>(high), static_cast<uint16_t>(high >> 16)};
  for (int k = 0; k < 4; ++k) std::memcpy(at.to[k], &pair[k], 2);
}

inline void StoreFourEach(const BlockPlaces& at, __m128i split) {
  _mm_storeu_si32(at.to[0], split);
  _mm_storeu_si32(at.to[1], _mm_srli_si128(split, 4));
  _mm_storeu_si32(at.to[2], _mm_srli_si128(split, 8));
  _mm_storeu_si32(at.to[3], _mm_srli_si128(split, 12));
}

inline void StoreEightEach(const BlockPlaces& at, __m128i places01, __m128i places23) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at.to[0]), places01);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at.to[1]), _mm_unpackhi_epi64(places01, places01));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at.to[2]), places23);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at.to[3]), _mm_unpackhi_epi64(places23, places23));
}

// Fewer than eight bytes.
inline void StoreBytes(uint32_t o, const uint8_t* source, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i, ++o) planes[o & 3][o >> 2] = source[i];
}

// SSE2: the places of each 32-bit lane apart by shifts, then packed.
inline __m128i LaneByte(__m128i x, int shift) {
  return _mm_and_si128(_mm_srli_epi32(x, shift), _mm_set1_epi32(0xFF));
}

// Places 0, 1, 2, 3 of sixteen bytes, four each (of eight, the low two).
inline __m128i Sse2Places(__m128i a) {
  return _mm_packus_epi16(_mm_packs_epi32(LaneByte(a, 0), LaneByte(a, 8)),
                          _mm_packs_epi32(LaneByte(a, 16), _mm_srli_epi32(a, 24)));
}

inline void Sse2Block8(const BlockPlaces& at, const uint8_t* from) {
  // Place k's two bytes land at bytes 4k and 4k + 1.
  const __m128i split = Sse2Places(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
  alignas(16) uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), split);
  for (int k = 0; k < 4; ++k) std::memcpy(at.to[k], bytes + 4 * k, 2);
}

inline void Sse2Block16(const BlockPlaces& at, const uint8_t* from) { StoreFourEach(at, Sse2Places(Load128(from))); }

inline void Sse2Block32(const BlockPlaces& at, const uint8_t* from) {
  const __m128i a = Load128(from), b = Load128(from + 16);
  const __m128i p0 = _mm_packs_epi32(LaneByte(a, 0), LaneByte(b, 0));
  const __m128i p1 = _mm_packs_epi32(LaneByte(a, 8), LaneByte(b, 8));
  const __m128i p2 = _mm_packs_epi32(LaneByte(a, 16), LaneByte(b, 16));
  const __m128i p3 = _mm_packs_epi32(_mm_srli_epi32(a, 24), _mm_srli_epi32(b, 24));
  StoreEightEach(at, _mm_packus_epi16(p0, p1), _mm_packus_epi16(p2, p3));
}

void CopyChain4Sse2(uint32_t o, const uint8_t* source, uint32_t n) {
  if (n >= 32) {
    BlockPlaces at(o);
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32, at.Advance(8)) Sse2Block32(at, source + i);
    if (i < n) Sse2Block32(BlockPlaces(o + n - 32), source + n - 32);
  } else if (n >= 16) {
    Sse2Block16(BlockPlaces(o), source);
    Sse2Block16(BlockPlaces(o + n - 16), source + n - 16);
  } else if (n >= 8) {
    Sse2Block8(BlockPlaces(o), source);
    Sse2Block8(BlockPlaces(o + n - 8), source + n - 8);
  } else {
    StoreBytes(o, source, n);
  }
}

// SSSE3 and AVX2: one shuffle a 128-bit lane puts its sixteen bytes in
// order of place, four of place 0, then of 1, 2, 3; the low half of the
// second row does the same for eight bytes, two a place.
alignas(16) constexpr uint8_t PlaceOrder[2][16] = {{0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
                                                   {0, 4, 1, 5, 2, 6, 3, 7}};

inline __m128i Order(int row) { return _mm_load_si128(reinterpret_cast<const __m128i*>(PlaceOrder[row])); }

VGA_TARGET_SSSE3 inline void Ssse3Block8(const BlockPlaces& at, const uint8_t* from) {
  StoreTwoEach(at, _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)), Order(1)));
}

VGA_TARGET_SSSE3 inline void Ssse3Block16(const BlockPlaces& at, const uint8_t* from) {
  StoreFourEach(at, _mm_shuffle_epi8(Load128(from), Order(0)));
}

VGA_TARGET_SSSE3 inline void Ssse3Block32(const BlockPlaces& at, const uint8_t* from) {
  const __m128i a = _mm_shuffle_epi8(Load128(from), Order(0)), b = _mm_shuffle_epi8(Load128(from + 16), Order(0));
  StoreEightEach(at, _mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
}

VGA_TARGET_SSSE3 void CopyChain4Ssse3(uint32_t o, const uint8_t* source, uint32_t n) {
  if (n >= 32) {
    BlockPlaces at(o);
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32, at.Advance(8)) Ssse3Block32(at, source + i);
    if (i < n) Ssse3Block32(BlockPlaces(o + n - 32), source + n - 32);
  } else if (n >= 16) {
    Ssse3Block16(BlockPlaces(o), source);
    Ssse3Block16(BlockPlaces(o + n - 16), source + n - 16);
  } else if (n >= 8) {
    Ssse3Block8(BlockPlaces(o), source);
    Ssse3Block8(BlockPlaces(o + n - 8), source + n - 8);
  } else {
    StoreBytes(o, source, n);
  }
}

// Each 128-bit lane in order of place, then the lanes' doublewords gathered:
// eight bytes of place 0, 1, 2, 3.
VGA_TARGET_AVX2 inline __m256i PlaceOrdered(const uint8_t* from) {
  return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(Load256(from), _mm256_broadcastsi128_si256(Order(0))),
                                     _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

VGA_TARGET_AVX2 inline void Avx2Block32(const BlockPlaces& at, const uint8_t* from) {
  const __m256i a = PlaceOrdered(from);
  StoreEightEach(at, _mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
}

// Sixteen bytes a place.
VGA_TARGET_AVX2 inline void Avx2Block64(const BlockPlaces& at, const uint8_t* from) {
  const __m256i a = PlaceOrdered(from), b = PlaceOrdered(from + 32);
  const __m256i places02 = _mm256_unpacklo_epi64(a, b), places13 = _mm256_unpackhi_epi64(a, b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at.to[0]), _mm256_castsi256_si128(places02));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at.to[1]), _mm256_castsi256_si128(places13));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at.to[2]), _mm256_extracti128_si256(places02, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at.to[3]), _mm256_extracti128_si256(places13, 1));
}

VGA_TARGET_AVX2 void CopyChain4Avx2(uint32_t o, const uint8_t* source, uint32_t n) {
  if (n >= 64) {
    BlockPlaces at(o);
    uint32_t i = 0;
    for (; i + 64 <= n; i += 64, at.Advance(16)) Avx2Block64(at, source + i);
    if (i < n) Avx2Block64(BlockPlaces(o + n - 64), source + n - 64);
  } else if (n >= 32) {
    Avx2Block32(BlockPlaces(o), source);
    Avx2Block32(BlockPlaces(o + n - 32), source + n - 32);
  } else if (n >= 16) {
    Ssse3Block16(BlockPlaces(o), source);
    Ssse3Block16(BlockPlaces(o + n - 16), source + n - 16);
  } else if (n >= 8) {
    Ssse3Block8(BlockPlaces(o), source);
    Ssse3Block8(BlockPlaces(o + n - 8), source + n - 8);
  } else {
    StoreBytes(o, source, n);
  }
}

// --- sixteen colours into RGB24 --------------------------------------------
//
// Each component of the sixteen colours is one byte table a shuffle looks up;
// three more shuffles a store put the components of sixteen pixels in RGB
// order over 48 bytes.

struct ColourTables {
  uint8_t component[3][16];
  // For output block v (bytes 16v..16v+15 of 48) and component c: which
  // pixel each byte takes c of, or 0x80 (none).
  uint8_t pick[3][3][16];
};

ColourTables MakeColourTables(const uint8_t* palette) {
  ColourTables tables{};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) tables.component[c][i] = palette[3 * i + c];
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 3; ++c)
      for (int b = 0; b < 16; ++b) {
        const int at = 16 * v + b;
        tables.pick[v][c][b] = at % 3 == c ? static_cast<uint8_t>(at / 3) : 0x80;
      }
  return tables;
}

VGA_TARGET_SSSE3 size_t ColourSsse3(const uint8_t* indices, size_t pixels, const uint8_t* palette, uint8_t* out) {
  const ColourTables tables = MakeColourTables(palette);
  const auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const __m128i component[3] = {load(tables.component[0]), load(tables.component[1]), load(tables.component[2])};
  __m128i pick[3][3];
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 3; ++c) pick[v][c] = load(tables.pick[v][c]);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  size_t done = 0;
  for (; done + 16 <= pixels; done += 16, out += 48) {
    const __m128i index = _mm_and_si128(load(indices + done), nibble);
    const __m128i values[3] = {_mm_shuffle_epi8(component[0], index), _mm_shuffle_epi8(component[1], index),
                               _mm_shuffle_epi8(component[2], index)};
    for (int v = 0; v < 3; ++v) {
      const __m128i rgb = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(values[0], pick[v][0]),
                                                    _mm_shuffle_epi8(values[1], pick[v][1])),
                                       _mm_shuffle_epi8(values[2], pick[v][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * v), rgb);
    }
  }
  return done;
}

// Thirty-two pixels: each 128-bit half as ColourSsse3, put in order at the
// stores.
VGA_TARGET_AVX2 size_t ColourAvx2(const uint8_t* indices, size_t pixels, const uint8_t* palette, uint8_t* out) {
  const ColourTables tables = MakeColourTables(palette);
  const __m256i component[3] = {BothHalves(tables.component[0]), BothHalves(tables.component[1]), BothHalves(tables.component[2])};
  __m256i pick[3][3];
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 3; ++c) pick[v][c] = BothHalves(tables.pick[v][c]);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  size_t done = 0;
  for (; done + 32 <= pixels; done += 32, out += 96) {
    const __m256i index =
        _mm256_and_si256(Load256(indices + done), nibble);
    const __m256i values[3] = {_mm256_shuffle_epi8(component[0], index), _mm256_shuffle_epi8(component[1], index),
                               _mm256_shuffle_epi8(component[2], index)};
    __m256i rgb[3];
    for (int v = 0; v < 3; ++v) {
      rgb[v] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(values[0], pick[v][0]),
                                               _mm256_shuffle_epi8(values[1], pick[v][1])),
                               _mm256_shuffle_epi8(values[2], pick[v][2]));
    }
    Store256(out + 0, _mm256_permute2x128_si256(rgb[0], rgb[1], 0x20));
    Store256(out + 32, _mm256_permute2x128_si256(rgb[2], rgb[0], 0x30));
    Store256(out + 64, _mm256_permute2x128_si256(rgb[1], rgb[2], 0x31));
  }
  return done;
}

#endif  // VGA_VECTOR_X86

Chain4Store Chain4StoreOf(VectorPath path) {
#if VGA_VECTOR_X86
  if (path == VectorPathAvx2) return CopyChain4Avx2;
  if (path == VectorPathSsse3) return CopyChain4Ssse3;
  if (path == VectorPathSse2) return CopyChain4Sse2;
#else
  (void)path;
#endif
  return StoreChain4Portable;
}

}  // namespace

// Called through a pointer: a store's own cost is a few nanoseconds, the
// path's branches would be a good part of it.
Chain4Store storeChain4 = Chain4StoreOf(vectorPath);

bool VectorPathSupported(VectorPath path) {
  if (path == VectorPathPortable) return true;
#if VGA_VECTOR_X86
  if (path == VectorPathSse2) return true;
  if (path == VectorPathSsse3) return __builtin_cpu_supports("ssse3");
  if (path == VectorPathAvx2) return __builtin_cpu_supports("avx2");
#endif
  return false;
}

VectorPath CurrentVectorPath() { return vectorPath; }

bool SetVectorPath(VectorPath path) {
  if (!VectorPathSupported(path)) return false;
  vectorPath = path;
  storeChain4 = Chain4StoreOf(path);
  return true;
}

uint32_t SpreadPlaneColumns(uint32_t address, uint32_t columns, uint8_t* out) {
#if VGA_VECTOR_X86
  if (vectorPath == VectorPathAvx2) return SpreadAvx2(address, columns, out);
  if (vectorPath != VectorPathPortable) return SpreadSse2(address, columns, out);
#else
  (void)address, (void)columns, (void)out;
#endif
  return 0;
}

uint32_t InterleavePlanes(uint32_t address, uint32_t quads, uint8_t* out) {
#if VGA_VECTOR_X86
  if (vectorPath == VectorPathAvx2) return InterleaveAvx2(address, quads, out);
  if (vectorPath != VectorPathPortable) return InterleaveSse2(address, quads, out);
#else
  (void)address, (void)quads, (void)out;
#endif
  return 0;
}

size_t ColourSixteen(const uint8_t* indices, size_t pixels, const uint8_t* palette, uint8_t* out) {
#if VGA_VECTOR_X86
  if (vectorPath == VectorPathAvx2) return ColourAvx2(indices, pixels, palette, out);
  if (vectorPath == VectorPathSsse3) return ColourSsse3(indices, pixels, palette, out);
#else
  (void)indices, (void)pixels, (void)palette, (void)out;
#endif
  return 0;
}

}  // namespace machine
