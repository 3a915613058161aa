// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/common/indexed_crc.h"

#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

namespace {

// Reflected CRC-32 as zlib has it: x^0 is the top bit of a 32-bit word.
constexpr uint32_t Poly = 0xEDB88320u;
constexpr uint32_t One = 0x80000000u;

// Every value below N times x^shifts, the shifted-out bits reduced: with 8,
// the byte table of the CRC.
template <size_t N>
constexpr std::array<uint32_t, N> MakeReduceTable(int shifts) {
  std::array<uint32_t, N> table{};
  for (uint32_t i = 0; i < N; ++i) {
    uint32_t c = i;
    for (int k = 0; k < shifts; ++k) c = (c & 1) ? (c >> 1) ^ Poly : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> ByteTable = MakeReduceTable<256>(8);

// The register after a zero byte: a product with x^8.
constexpr uint32_t ZeroByte(uint32_t r) { return (r >> 8) ^ ByteTable[r & 0xFF]; }

// Bytes zero bytes at once: one table a byte of the register.
struct Shift {
  std::array<std::array<uint32_t, 256>, 4> table{};
  uint32_t operator()(uint32_t r) const {
    return table[0][r & 0xFF] ^ table[1][(r >> 8) & 0xFF] ^ table[2][(r >> 16) & 0xFF] ^ table[3][r >> 24];
  }
};
constexpr Shift MakeShift(int bytes) {
  Shift shift;
  for (uint32_t b = 0; b < 4; ++b) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << (8 * b);
      for (int k = 0; k < bytes; ++k) r = ZeroByte(r);
      shift.table[b][i] = r;
    }
  }
  return shift;
}
constexpr Shift PixelShift = MakeShift(3);
constexpr Shift FourPixelShift = MakeShift(12);
constexpr Shift PairShift = MakeShift(6);
constexpr Shift StepShift = MakeShift(48);  // sixteen pixels

// r * x^4 modulo the polynomial: the low four bits reduced by a table.
constexpr std::array<uint32_t, 16> TimesX4 = MakeReduceTable<16>(4);

// a * b modulo the polynomial, four bits of a at a time (Horner, from the
// highest powers of x, which are a's low bits).
uint32_t Multiply(uint32_t a, uint32_t b) {
  // b times every polynomial of degree below 4; bit 3 of the index is x^0.
  uint32_t powers[4] = {b};  // b * x^k
  for (int k = 1; k < 4; ++k) powers[k] = (powers[k - 1] & 1) ? (powers[k - 1] >> 1) ^ Poly : powers[k - 1] >> 1;
  uint32_t times[16] = {};
  for (uint32_t bit = 1, k = 3; bit < 16; bit <<= 1, --k) {
    for (uint32_t n = 0; n < bit; ++n) times[bit | n] = times[n] ^ powers[k];
  }
  uint32_t product = 0;
  for (int shift = 0; shift < 32; shift += 4) {
    product = (product >> 4) ^ TimesX4[product & 0xF] ^ times[(a >> shift) & 0xF];
  }
  return product;
}

// x^(8 * bytes): squares of x^8 for the bits of bytes.
uint32_t BytesShift(size_t bytes) {
  uint32_t power = One;
  for (uint32_t square = ZeroByte(One); bytes != 0; bytes >>= 1, square = Multiply(square, square)) {
    if (bytes & 1) power = Multiply(power, square);
  }
  return power;
}

// The register r after sixteen more pixels from at, by pairs' tables.
inline uint32_t Step(const uint32_t (&pairs)[8][256], uint32_t r, const uint8_t* at) {
#if defined(__SSE2__)
  // Byte j: pixels 2j and 2j + 1.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i joined = _mm_and_si128(_mm_or_si128(v, _mm_srli_epi16(v, 4)), _mm_set1_epi16(0x00FF));
  const uint64_t p = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(joined, joined)));
  return StepShift(r) ^ pairs[0][p & 0xFF] ^ pairs[1][(p >> 8) & 0xFF] ^ pairs[2][(p >> 16) & 0xFF] ^
         pairs[3][(p >> 24) & 0xFF] ^ pairs[4][(p >> 32) & 0xFF] ^ pairs[5][(p >> 40) & 0xFF] ^
         pairs[6][(p >> 48) & 0xFF] ^ pairs[7][p >> 56];
#else
  uint64_t a, b;
  std::memcpy(&a, at, 8);
  std::memcpy(&b, at + 8, 8);
  // Byte 2j: pixels 2j and 2j + 1 of each half.
  a = (a | a >> 4) & 0x00FF00FF00FF00FFull;
  b = (b | b >> 4) & 0x00FF00FF00FF00FFull;
  return StepShift(r) ^ pairs[0][a & 0xFF] ^ pairs[1][(a >> 16) & 0xFF] ^ pairs[2][(a >> 32) & 0xFF] ^
         pairs[3][a >> 48] ^ pairs[4][b & 0xFF] ^ pairs[5][(b >> 16) & 0xFF] ^ pairs[6][(b >> 32) & 0xFF] ^
         pairs[7][b >> 48];
#endif
}

// The register from zero after three bytes.
uint32_t Raw3(const uint8_t* bytes) {
  uint32_t r = 0;
  for (int i = 0; i < 3; ++i) r = (r >> 8) ^ ByteTable[(r ^ bytes[i]) & 0xFF];
  return r;
}

}  // namespace

void IndexedCrc::Prepare(const uint8_t* indices, size_t pixels) {
  // From the last pixel back: pixel p is followed by 3 * (pixels - 1 - p)
  // bytes. Four chains of four-pixel steps, each summing into its own table,
  // so that no step waits on the one before.
  uint32_t lane[4][256] = {};
  uint32_t at[4] = {One, PixelShift(One), 0, 0};
  at[2] = PixelShift(at[1]);
  at[3] = PixelShift(at[2]);
  size_t p = pixels;
  for (; p >= 4; p -= 4) {
    lane[0][indices[p - 1]] ^= at[0];
    lane[1][indices[p - 2]] ^= at[1];
    lane[2][indices[p - 3]] ^= at[2];
    lane[3][indices[p - 4]] ^= at[3];
    for (uint32_t& a : at) a = FourPixelShift(a);
  }
  // at[0] now belongs to pixel p - 1.
  for (uint32_t single = at[0]; p > 0; --p, single = PixelShift(single)) lane[0][indices[p - 1]] ^= single;
  for (int v = 0; v < 256; ++v) shifts_[v] = lane[0][v] ^ lane[1][v] ^ lane[2][v] ^ lane[3][v];
  if (zerosPixels_ != pixels) {
    // The CRC of that many zero bytes: from all ones, then inverted.
    uint32_t r = 0xFFFFFFFFu;
    for (size_t i = 0; i < pixels; ++i) r = PixelShift(r);
    zeros_ = ~r;
    zerosPixels_ = pixels;
  }
  prepared_ = true;
}

uint32_t IndexedCrc::Crc(const uint8_t* palette) const {
  uint32_t crc = zeros_;
  for (int v = 0; v < 256; ++v) {
    if (shifts_[v] != 0) crc ^= Multiply(shifts_[v], Raw3(palette + 3 * v));
  }
  return crc;
}

uint32_t IndexedCrc::CrcOfSixteenColours(const uint8_t* indices, size_t pixels, const uint8_t* palette) {
  if (!pairsMade_ || std::memcmp(pairColours_, palette, sizeof pairColours_) != 0) {
    std::memcpy(pairColours_, palette, sizeof pairColours_);
    for (uint32_t pair = 0; pair < 256; ++pair) {
      // Low nibble first, as the pixels come.
      uint32_t r = Raw3(palette + 3 * (pair & 0x0F));
      r = PixelShift(r);
      r ^= Raw3(palette + 3 * (pair >> 4));
      for (int k = 7; k >= 0; --k) {
        pairs_[k][pair] = r;
        r = PairShift(r);
      }
    }
    pairsMade_ = true;
  }
  // Four runs of as many whole steps each, every one its own register (the
  // first from all ones, the others from zero), so that no step waits on
  // another run's; joined after, each moved over the runs that follow it.
  const size_t run = pixels / 64 * 16;  // pixels in each run
  uint32_t r[4] = {0xFFFFFFFFu, 0, 0, 0};
  for (size_t i = 0; i < run; i += 16) {
    for (int k = 0; k < 4; ++k) r[k] = Step(pairs_, r[k], indices + k * run + i);
  }
  uint32_t crc = r[0];
  if (run > 0) {
    if (runPixels_ != run) {
      runShift_ = BytesShift(3 * run);
      runPixels_ = run;
    }
    for (int k = 1; k < 4; ++k) crc = Multiply(crc, runShift_) ^ r[k];
  }
  size_t i = 4 * run;
  for (; i + 16 <= pixels; i += 16) crc = Step(pairs_, crc, indices + i);
  for (; i < pixels; ++i) crc = PixelShift(crc) ^ Raw3(palette + 3 * (indices[i] & 0x0F));
  return ~crc;
}

}  // namespace host
