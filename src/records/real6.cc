#include "records/real6.h"

namespace tovra {
namespace {

constexpr int kBias = 129;
constexpr uint64_t kLeadingOne = uint64_t{1} << 39;  // of a 40-bit significand
constexpr uint64_t kFractionMask = kLeadingOne - 1;
constexpr int kGuardBits = 8;
constexpr uint64_t kTop48 = uint64_t{1} << 47;
constexpr uint64_t kCarry48 = uint64_t{1} << 48;

enum RealError : int {
  kDivisionByZero = 200,
  kFloatingPointOverflow = 205,
  kFloatingPointConversion = 207,
};

bool IsZero(const Real6& x) { return x.bytes[0] == 0; }
bool IsNegative(const Real6& x) { return (x.bytes[5] & 0x80) != 0; }
int Exponent(const Real6& x) { return x.bytes[0]; }

// The 40-bit significand of a non-zero real, leading 1 included.
uint64_t Significand(const Real6& x) {
  uint64_t f = 0;
  for (int i = 5; i >= 1; --i) f = (f << 8) | x.bytes[i];
  return kLeadingOne | (f & kFractionMask);
}

// The real of exponent byte `e` (1 to 255), a 40-bit significand with its
// top bit set, and `negative`.
Real6 Encode(int e, uint64_t significand, bool negative) {
  uint64_t f = significand & kFractionMask;
  Real6 r;
  r.bytes[0] = static_cast<uint8_t>(e);
  for (int i = 1; i <= 5; ++i) {
    r.bytes[i] = static_cast<uint8_t>(f & 0xFF);
    f >>= 8;
  }
  if (negative) r.bytes[5] |= 0x80;
  return r;
}

int BitLength(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

}  // namespace

Real6 RealFromInt(int32_t n) {
  Real6 r = RealFromUnsigned(n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n));
  if (n < 0) r.bytes[5] |= 0x80;
  return r;
}

Real6 RealFromUnsigned(uint32_t n) {
  if (n == 0) return Real6{};
  int k = BitLength(n) - 1;  // highest set bit, 0 to 31
  return Encode(kBias + k, uint64_t{n} << (39 - k), false);
}

Real6 RealDivide(Real6 x, Real6 y, Site site) {
  if (IsZero(y)) RunTimeError(kDivisionByZero, site);
  if (IsZero(x)) return Real6{};
  using u128 = unsigned __int128;
  const u128 sx = Significand(x);
  const u128 sy = Significand(y);
  // The ratio sx / sy lies in (1/2, 2). Scale it by 2^shift so that it lies
  // in [2^39, 2^40), then round: floor(q + 1/2) = floor((2 sx 2^shift + sy) / 2 sy).
  const int shift = sx >= sy ? 39 : 40;
  int e = Exponent(x) - Exponent(y) + kBias + (39 - shift);
  u128 s = ((sx << (shift + 1)) + sy) / (sy << 1);
  if (s == (u128{1} << 40)) {  // rounded up to the next power of two
    s >>= 1;
    ++e;
  }
  if (e > 255) RunTimeError(kFloatingPointOverflow, site);
  if (e <= 0) return Real6{};
  return Encode(e, static_cast<uint64_t>(s), IsNegative(x) != IsNegative(y));
}

int32_t RealRound(Real6 x, Site site) {
  const int e = Exponent(x);
  if (e < 128) return 0;  // below 0.5, zero included
  if (e > 159) RunTimeError(kFloatingPointConversion, site);
  // The significand's units are 2^(e - 168); `drop` bits lie below the point.
  const int drop = 168 - e;  // 9 to 40
  const uint64_t s = Significand(x);
  uint64_t t = s >> drop;
  if ((s >> (drop - 1)) & 1) ++t;  // the bit worth one half
  if (t >= (uint64_t{1} << 31)) RunTimeError(kFloatingPointConversion, site);
  const int64_t v = static_cast<int64_t>(t);
  return static_cast<int32_t>(IsNegative(x) ? -v : v);
}

Real6 RealAdd(Real6 a, Real6 b, Site site) {
  // 1. A zero operand gives the other one as it is.
  if (IsZero(b)) return a;
  if (IsZero(a)) return b;
  // 2. L has the larger exponent byte; S is shifted to L's exponent.
  const Real6& l = Exponent(a) >= Exponent(b) ? a : b;
  const Real6& s = Exponent(a) >= Exponent(b) ? b : a;
  const int d = Exponent(l) - Exponent(s);
  if (d >= 40) return l;
  // 3. 48-bit significands: leading 1, 39 fraction bits, 8 guard bits.
  const uint64_t sig_l = Significand(l) << kGuardBits;
  const uint64_t sig_s = (Significand(s) << kGuardBits) >> d;
  int e = Exponent(l);
  uint64_t sum;
  bool negative;
  if (IsNegative(l) == IsNegative(s)) {
    // 4. Same sign: add; a 49-bit sum loses its lowest bit.
    negative = IsNegative(l);
    sum = sig_l + sig_s;
    if (sum >= kCarry48) {
      sum >>= 1;
      ++e;
    }
    if (e > 255) RunTimeError(kFloatingPointOverflow, site);
  } else {
    // 5. Signs differ: the larger significand's sign; normalise.
    if (sig_l == sig_s) return Real6{};
    negative = sig_l > sig_s ? IsNegative(l) : IsNegative(s);
    sum = sig_l > sig_s ? sig_l - sig_s : sig_s - sig_l;
    while ((sum & kTop48) == 0) {
      sum <<= 1;
      if (--e == 0) return Real6{};
    }
  }
  // 6. Round by half a unit of the 40th significand bit.
  sum += uint64_t{1} << (kGuardBits - 1);
  if (sum >= kCarry48) {
    sum >>= 1;
    ++e;
  }
  // 7. Too large.
  if (e > 255) RunTimeError(kFloatingPointOverflow, site);
  // 8. Store without the guard bits.
  return Encode(e, sum >> kGuardBits, negative);
}

}  // namespace tovra
