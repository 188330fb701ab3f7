// The CRC-16 of long runs by carry-less multiplication, on processors that
// have it (x86-64 with PCLMULQDQ): sixteen bytes per step instead of one
// table look-up per byte.
//
// The CRC-16 with polynomial P = x^16 + x^15 + x^2 + 1 is the upper half of
// the 32-bit CRC with Q = P * x^16, since (M * x^32) mod (P * x^16) is
// x^16 * ((M * x^16) mod P). The run is taken as one polynomial, the first
// byte's top bit the highest power; 16-byte blocks are folded into a
// 128-bit remainder that stays congruent to the run modulo Q, four of them
// side by side, and the remainder is reduced to 32 bits at the end.
#include "zub/crc16.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define UNZUB_CRC_FOLD 1
#include <immintrin.h>
#endif

namespace zub::detail {

#ifdef UNZUB_CRC_FOLD

namespace {

constexpr std::uint64_t kQ = 0x1'8005'0000ULL;  // P * x^16, degree 32

// x^n mod Q.
constexpr std::uint64_t XPowerModQ(int n) {
  std::uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if ((r & (std::uint64_t{1} << 32)) != 0) r ^= kQ;
  }
  return r;
}

// floor(x^64 / Q), for the final reduction, by long division. Its first
// step is done by hand (x^64 minus Q * x^32 leaves x^63 + x^50 + x^48), so
// that the rest fits in 64 bits.
constexpr std::uint64_t BarrettConstant() {
  std::uint64_t quotient = std::uint64_t{1} << 32;
  std::uint64_t rest = (kQ & 0xFFFFFFFFULL) << 32;
  for (int bit = 63; bit >= 32; --bit) {
    if (((rest >> bit) & 1) != 0) {
      quotient |= std::uint64_t{1} << (bit - 32);
      rest ^= kQ << (bit - 32);
    }
  }
  return quotient;
}

constexpr std::uint64_t kFold512High = XPowerModQ(512 + 64);
constexpr std::uint64_t kFold512Low = XPowerModQ(512);
constexpr std::uint64_t kFold128High = XPowerModQ(128 + 64);
constexpr std::uint64_t kFold128Low = XPowerModQ(128);
constexpr std::uint64_t kX96 = XPowerModQ(96);
constexpr std::uint64_t kX64 = XPowerModQ(64);
constexpr std::uint64_t kMu = BarrettConstant();
static_assert(kMu >> 32 == 1, "the quotient of x^64 by a polynomial of degree 32 has degree 32");

#define UNZUB_FOLD_TARGET __attribute__((target("pclmul,ssse3,sse4.1")))

UNZUB_FOLD_TARGET inline __m128i LoadBlock(const std::uint8_t* at, __m128i reverse) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reverse);
}

// x * x^n + next (mod Q), with the constants (x^(n+64), x^n) mod Q.
UNZUB_FOLD_TARGET inline __m128i Fold(__m128i x, __m128i constants, __m128i next) {
  const __m128i high = _mm_clmulepi64_si128(x, constants, 0x11);
  const __m128i low = _mm_clmulepi64_si128(x, constants, 0x00);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

UNZUB_FOLD_TARGET inline std::uint64_t Multiply64(std::uint64_t a, std::uint64_t b) {
  const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(a)),
                                               _mm_cvtsi64_si128(static_cast<long long>(b)), 0x00);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}

UNZUB_FOLD_TARGET std::uint16_t Fold16(std::uint16_t crc, const std::uint8_t* data, std::size_t blocks) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));

  // The CRC so far meets the run's first 16 bits.
  __m128i x = _mm_xor_si128(LoadBlock(data, reverse),
                            _mm_set_epi64x(static_cast<long long>(std::uint64_t{crc} << 48), 0));
  std::size_t at = 1;
  if (blocks >= 8) {
    __m128i x1 = LoadBlock(data + 16, reverse);
    __m128i x2 = LoadBlock(data + 32, reverse);
    __m128i x3 = LoadBlock(data + 48, reverse);
    for (at = 4; at + 4 <= blocks; at += 4) {
      const std::uint8_t* next = data + 16 * at;
      x = Fold(x, by512, LoadBlock(next, reverse));
      x1 = Fold(x1, by512, LoadBlock(next + 16, reverse));
      x2 = Fold(x2, by512, LoadBlock(next + 32, reverse));
      x3 = Fold(x3, by512, LoadBlock(next + 48, reverse));
    }
    x = Fold(x, by128, x1);
    x = Fold(x, by128, x2);
    x = Fold(x, by128, x3);
  }
  for (; at < blocks; ++at) x = Fold(x, by128, LoadBlock(data + 16 * at, reverse));

  // (x * x^32) mod Q: x = a * x^64 + b gives a * (x^96 mod Q) + b * x^32,
  // 96 bits; its top 32 bits c give c * (x^64 mod Q) + the low 64 bits.
  const auto a = static_cast<std::uint64_t>(_mm_extract_epi64(x, 1));
  const auto b = static_cast<std::uint64_t>(_mm_cvtsi128_si64(x));
  const __m128i u = _mm_xor_si128(
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(a)), _mm_cvtsi64_si128(static_cast<long long>(kX96)),
                           0x00),
      _mm_set_epi64x(static_cast<long long>(b >> 32), static_cast<long long>(b << 32)));
  const auto c = static_cast<std::uint64_t>(_mm_extract_epi64(u, 1));
  const std::uint64_t v = Multiply64(c, kX64) ^ static_cast<std::uint64_t>(_mm_cvtsi128_si64(u));
  // Barrett: the quotient of v by Q from v's top half, then the remainder.
  const std::uint64_t quotient = Multiply64(v >> 32, kMu) >> 32;
  const std::uint64_t remainder = (v ^ Multiply64(quotient, kQ)) & 0xFFFFFFFFULL;
  return static_cast<std::uint16_t>(remainder >> 16);
}

}  // namespace

std::size_t CrcFoldBlocks(std::uint16_t& crc, const std::uint8_t* data, std::size_t size) {
  static const bool kCanFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  const std::size_t blocks = size / 16;
  if (!kCanFold || blocks < 8) return 0;
  crc = Fold16(crc, data, blocks);
  return blocks * 16;
}

#else

std::size_t CrcFoldBlocks(std::uint16_t&, const std::uint8_t*, std::size_t) { return 0; }

#endif

}  // namespace zub::detail
