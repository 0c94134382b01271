// Reference six-byte real arithmetic, written apart from the program's: a
// value is an exact integer times a power of two, results are rounded once,
// to the nearest 40-bit significand, halves away from zero.
//
// Value of bytes b0..b5 with b0 != 0: (-1)^sign * s * 2^(b0 - 168), s the
// 40-bit significand 2^39 + fraction.
#ifndef TOVRA_FUZZ_REFERENCE_REAL6_H_
#define TOVRA_FUZZ_REFERENCE_REAL6_H_

#include <cmath>
#include <cstdint>

#include "records/real6.h"

namespace tovra::fuzz {

using U128 = unsigned __int128;

struct RefReal {
  bool negative = false;
  int exponent = 0;          // the exponent byte; 0 is zero
  uint64_t significand = 0;  // 40 bits, top bit set, when not zero
};

inline RefReal RefDecode(const Real6& x) {
  RefReal r;
  r.exponent = x.bytes[0];
  if (r.exponent == 0) return r;
  r.negative = (x.bytes[5] & 0x80) != 0;
  uint64_t fraction = uint64_t{x.bytes[5] & 0x7Fu} << 32;
  for (int i = 1; i <= 4; ++i) fraction |= uint64_t{x.bytes[i]} << (8 * (i - 1));
  r.significand = (uint64_t{1} << 39) + fraction;
  return r;
}

inline Real6 RefEncode(const RefReal& r) {
  Real6 x;
  if (r.exponent == 0) return x;
  uint64_t fraction = r.significand - (uint64_t{1} << 39);
  x.bytes[0] = static_cast<uint8_t>(r.exponent);
  for (int i = 1; i <= 4; ++i) x.bytes[i] = static_cast<uint8_t>(fraction >> (8 * (i - 1)));
  x.bytes[5] = static_cast<uint8_t>((fraction >> 32) | (r.negative ? 0x80 : 0));
  return x;
}

inline int BitLength(U128 m) {
  int n = 0;
  while (m != 0) {
    m >>= 1;
    ++n;
  }
  return n;
}

/// m * 2^exp2 (m > 0) rounded to 40 significant bits, halves away from
/// zero. The exponent byte it would take may lie outside 1 to 255.
inline RefReal RefRound40(U128 m, int exp2, bool negative) {
  int length = BitLength(m);
  int shift = length - 40;
  U128 s;
  if (shift > 0) {
    s = ((m >> (shift - 1)) + 1) >> 1;
    if (s == (U128{1} << 40)) {
      s >>= 1;
      ++shift;
    }
  } else {
    s = m << -shift;
  }
  RefReal r;
  r.negative = negative;
  r.exponent = exp2 + shift + 168;
  r.significand = static_cast<uint64_t>(s);
  return r;
}

/// The exact value n as a real.
inline RefReal RefFromInt(int32_t n) {
  if (n == 0) return RefReal{};
  int64_t wide = n;
  return RefRound40(static_cast<U128>(wide < 0 ? -wide : wide), 0, wide < 0);
}

/// The sum of two non-zero reals of one sign, exact, then rounded.
inline RefReal RefSameSignSum(const RefReal& a, const RefReal& b) {
  const RefReal& l = a.exponent >= b.exponent ? a : b;
  const RefReal& s = a.exponent >= b.exponent ? b : a;
  int d = l.exponent - s.exponent;
  U128 m = (U128{l.significand} << d) + s.significand;
  return RefRound40(m, s.exponent - 168, a.negative);
}

/// x / y for non-zero reals, the exact quotient rounded.
inline RefReal RefQuotient(const RefReal& x, const RefReal& y) {
  // floor(x / y * 2^80) carries every bit that the rounding looks at.
  U128 q = (U128{x.significand} << 80) / y.significand;
  return RefRound40(q, x.exponent - y.exponent - 80, x.negative != y.negative);
}

/// The value of a real as a long double (exact: 40 bits fit its 64).
inline long double RefValue(const RefReal& r) {
  if (r.exponent == 0) return 0.0L;
  long double v = std::ldexp(static_cast<long double>(r.significand), r.exponent - 168);
  return r.negative ? -v : v;
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_REFERENCE_REAL6_H_
