// Six-byte reals: the floating-point form in which the BBS keeps a user's
// uploaded kilobytes, with the four operations the program applies to it.
//
// Layout, bytes b0 to b5 in storage order:
//   b0        exponent e, biased by 129; e = 0 is the value zero whatever
//             the other bytes hold
//   b1 .. b4  fraction bits 0-31, least significant first
//   b5 0-6    fraction bits 32-38 (most significant)
//   b5 7      sign, 1 = negative
// Value (e != 0): (-1)^sign * (1 + f / 2^39) * 2^(e - 129), a 40-bit
// significand whose leading 1 is not stored. Magnitudes run from 2^-128 to
// (2 - 2^-39) * 2^126; every integer up to 2^40 is exact. There are no
// infinities, no not-a-number values and no unnormalised numbers.
//
// A result that does not fit stops the program with a run-time error: 200
// for a zero divisor, 205 for a magnitude beyond the largest, 207 for a
// rounded value outside the 32-bit range.
#ifndef TOVRA_RECORDS_REAL6_H_
#define TOVRA_RECORDS_REAL6_H_

#include <array>
#include <cstdint>
#include <source_location>

#include "dos/stop.h"

namespace tovra {

struct Real6 {
  std::array<uint8_t, 6> bytes{};

  bool operator==(const Real6&) const = default;
};

/// 128.0 and 1024.0, the divisors that turn bytes into blocks and blocks of
/// 128 bytes into kilobytes.
inline constexpr Real6 kReal128{{0x88, 0, 0, 0, 0, 0}};
inline constexpr Real6 kReal1024{{0x8B, 0, 0, 0, 0, 0}};

/// `n` exactly; 0 gives six zero bytes.
Real6 RealFromInt(int32_t n);
/// `n` taken without sign, exactly (a 32-bit count, such as a run's
/// kilobytes).
Real6 RealFromUnsigned(uint32_t n);

/// `x / y`: the exact quotient rounded to the nearest six-byte real, halves
/// away from zero; negative when exactly one operand is. Zero `x` gives six
/// zero bytes, as does a quotient whose exponent comes out 0 or less. Stops
/// with 200 when `y` is zero and with 205 when the quotient is too large.
Real6 RealDivide(Real6 x, Real6 y, Site site = std::source_location::current());

/// `x` rounded to the nearest integer, halves away from zero (2.5 gives 3,
/// -0.5 gives -1). Stops with 207 unless the result lies in -2147483647 to
/// 2147483647.
int32_t RealRound(Real6 x, Site site = std::source_location::current());

/// `a + b`. A zero operand (exponent byte 0) gives the other operand's six
/// bytes as they are, as does an exponent difference of 40 or more (the
/// larger operand). Otherwise the significands, with 8 guard bits and the
/// smaller one's bits shifted past them dropped, are added or subtracted,
/// normalised and rounded by adding half a unit: for operands of one sign
/// the true sum rounded to nearest, halves away from zero. A difference that
/// falls below the smallest magnitude is zero. Stops with 205 when the sum
/// is too large.
Real6 RealAdd(Real6 a, Real6 b, Site site = std::source_location::current());

}  // namespace tovra

#endif  // TOVRA_RECORDS_REAL6_H_
