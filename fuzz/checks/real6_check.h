// Six-byte reals on arbitrary bytes: RealFromInt, RealDivide, RealRound and
// RealAdd against the exact reference, and the stops 200, 205 and 207
// exactly when they are due.
//
// Input: two reals of six bytes each, then a 32-bit integer.
#ifndef TOVRA_FUZZ_CHECKS_REAL6_CHECK_H_
#define TOVRA_FUZZ_CHECKS_REAL6_CHECK_H_

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "../check.h"
#include "../input_bytes.h"
#include "../reference/real6.h"
#include "records/real6.h"

namespace tovra::fuzz {

inline std::string RealText(const Real6& x) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : x.bytes) {
    if (!out.empty()) out += ' ';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

inline void ExpectReal(const Real6& got, const Real6& expected, const std::string& what) {
  if (got != expected) {
    Fail(what + ": got " + RealText(got) + ", expected " + RealText(expected));
  }
}

inline void CheckFromInt(int32_t n) {
  Real6 x = RealFromInt(n);
  ExpectReal(x, RefEncode(RefFromInt(n)), "RealFromInt(" + std::to_string(n) + ")");
  Expect(x.bytes[1] == 0, "RealFromInt leaves fraction byte 1 at 0");
  Expect(RefValue(RefDecode(x)) == static_cast<long double>(n), "RealFromInt is exact");
}

inline void CheckRound(const Real6& x) {
  const std::string what = "RealRound(" + RealText(x) + ")";
  std::optional<int32_t> got;
  std::optional<Stop> stop = StopOf([&] { got = RealRound(x); });
  const long double rounded = std::round(RefValue(RefDecode(x)));  // halves away from zero
  if (std::fabs(rounded) > 2147483647.0L) {
    ExpectRunTimeError(stop, 207, what);
    return;
  }
  ExpectNoStop(stop, what);
  ExpectEqual(static_cast<long double>(*got), rounded, what);
}

inline void CheckDivide(const Real6& x, const Real6& y) {
  const std::string what = "RealDivide(" + RealText(x) + ", " + RealText(y) + ")";
  Real6 got;
  std::optional<Stop> stop = StopOf([&] { got = RealDivide(x, y); });
  if (y.bytes[0] == 0) {
    ExpectRunTimeError(stop, 200, what);
    return;
  }
  if (x.bytes[0] == 0) {
    ExpectNoStop(stop, what);
    ExpectReal(got, Real6{}, what);
    return;
  }
  RefReal q = RefQuotient(RefDecode(x), RefDecode(y));
  if (q.exponent > 255) {
    ExpectRunTimeError(stop, 205, what);
    return;
  }
  ExpectNoStop(stop, what);
  ExpectReal(got, q.exponent <= 0 ? Real6{} : RefEncode(q), what);
}

// Signs that differ: no exactness is promised, but the result lies within
// half a unit of its last place (and a little for the bits shifted out of
// the guard bits) of the true difference, with the true difference's sign.
inline void CheckDifference(const RefReal& a, const RefReal& b, const Real6& got,
                            const std::string& what) {
  const RefReal& l = a.exponent >= b.exponent ? a : b;
  const RefReal& s = a.exponent >= b.exponent ? b : a;
  const int d = l.exponent - s.exponent;
  // The true difference in units of 2^(s.exponent - 168).
  const U128 big = U128{l.significand} << d;
  const U128 small = s.significand;
  const U128 diff = big > small ? big - small : small - big;
  const bool negative = big > small ? l.negative : s.negative;
  RefReal r = RefDecode(got);
  if (diff == 0) {
    ExpectReal(got, Real6{}, what + " (equal magnitudes)");
    return;
  }
  if (r.exponent == 0) {
    // Only a difference below the smallest magnitude may vanish.
    Expect(s.exponent < 41 && diff < (U128{1} << (41 - s.exponent)),
           "a difference vanished that is not below the smallest magnitude");
    return;
  }
  Expect(r.negative == negative, "the difference has the wrong sign");
  Expect(r.exponent <= l.exponent && r.exponent >= l.exponent - 48,
         "the difference has an impossible exponent");
  // Compare in units of 2^(m - 168), m the smaller of the two exponents.
  const int m = std::min(s.exponent, r.exponent);
  const U128 exact = diff << (s.exponent - m);
  const U128 result = U128{r.significand} << (r.exponent - m);
  const U128 error = exact > result ? exact - result : result - exact;
  const U128 ulp = U128{1} << (r.exponent - m);
  Expect(error <= ulp, "the difference is off by more than a unit");
  Expect(error * 128 <= ulp * 65, "the difference is off by more than half a unit and 1/128");
}

inline void CheckAdd(const Real6& a, const Real6& b) {
  const std::string what = "RealAdd(" + RealText(a) + ", " + RealText(b) + ")";
  Real6 got;
  std::optional<Stop> stop = StopOf([&] { got = RealAdd(a, b); });
  if (b.bytes[0] == 0) {
    ExpectNoStop(stop, what);
    ExpectReal(got, a, what + " (second operand zero)");
    return;
  }
  if (a.bytes[0] == 0) {
    ExpectNoStop(stop, what);
    ExpectReal(got, b, what + " (first operand zero)");
    return;
  }
  const RefReal ra = RefDecode(a);
  const RefReal rb = RefDecode(b);
  const int gap = std::abs(ra.exponent - rb.exponent);
  if (gap >= 40) {
    ExpectNoStop(stop, what);
    ExpectReal(got, ra.exponent > rb.exponent ? a : b, what + " (gap of 40 or more)");
    return;
  }
  if (ra.negative == rb.negative) {
    RefReal sum = RefSameSignSum(ra, rb);
    if (sum.exponent > 255) {
      ExpectRunTimeError(stop, 205, what);
      return;
    }
    ExpectNoStop(stop, what);
    ExpectReal(got, RefEncode(sum), what);
    return;
  }
  ExpectNoStop(stop, what);
  CheckDifference(ra, rb, got, what);
}

// The program's own chain: bytes to blocks of 128, blocks of 128 bytes to
// kilobytes, each rounded to the nearest, halves away from zero.
inline void CheckBlocks(int32_t bytes) {
  const int64_t magnitude = bytes < 0 ? -int64_t{bytes} : bytes;
  const int64_t blocks = (magnitude + 64) / 128;
  const int32_t got = RealRound(RealDivide(RealFromInt(bytes), kReal128));
  ExpectEqual<int64_t>(got, bytes < 0 ? -blocks : blocks, "bytes to blocks");
  const int64_t scaled = int64_t{got} * 128;
  if (scaled > INT32_MAX || scaled < -INT32_MAX) return;
  const int64_t kbytes = (blocks + 4) / 8;
  ExpectEqual<int64_t>(RealRound(RealDivide(RealFromInt(static_cast<int32_t>(scaled)), kReal1024)),
                       bytes < 0 ? -kbytes : kbytes, "blocks to kilobytes");
}

inline void CheckReal6(const uint8_t* data, size_t size) {
  InputBytes in(data, size);
  Real6 a, b;
  for (uint8_t& byte : a.bytes) byte = in.Byte();
  for (uint8_t& byte : b.bytes) byte = in.Byte();
  const int32_t n = static_cast<int32_t>(in.Long());

  CheckFromInt(n);
  CheckRound(a);
  CheckDivide(a, b);
  CheckDivide(a, kReal128);
  CheckDivide(a, kReal1024);
  CheckAdd(a, b);
  CheckAdd(b, a);
  CheckAdd(RealFromInt(n & 0xFFFF), a);  // the crediting of a run's kilobytes
  CheckBlocks(n);
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_REAL6_CHECK_H_
