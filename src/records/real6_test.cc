/*
 * Checks the six-byte real operations byte for byte, against hand-worked cases and exact integer
 * arithmetic on random operands. Helpers build and decode reals separately from the code under
 * test, so an encoding error there need not cancel itself out. Rounding and division are
 * recomputed within their tests in 128-bit integers, while sums go through ExactSum, which rounds
 * by way of Nearest. Stops are caught and reduced to their error number. Each random test seeds
 * its own generator with a fixed number.
 */
#include "records/real6.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>

namespace tovra {
namespace {

using u128 = unsigned __int128;

// The tests build and judge reals on their own, from the layout alone:
// exponent byte, 40-bit significand (leading 1 included) and sign.
Real6 Make(bool negative, int e, uint64_t significand) {
  Real6 r;
  r.bytes[0] = static_cast<uint8_t>(e);
  // Drops the leading 1 and everything above it, so a caller may pass a whole random 64-bit word.
  uint64_t f = significand & ((uint64_t{1} << 39) - 1);
  for (int i = 1; i <= 5; ++i, f >>= 8) r.bytes[i] = static_cast<uint8_t>(f);
  if (negative) r.bytes[5] |= 0x80;
  return r;
}

Real6 Bytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5) {
  return Real6{{b0, b1, b2, b3, b4, b5}};
}

int BitLength(u128 v) {
  int n = 0;
  for (; v != 0; v >>= 1) ++n;
  return n;
}

// The integer v, which must fit a 40-bit significand.
Real6 Integer(int64_t v) {
  if (v == 0) return Real6{};
  uint64_t m = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
  int b = BitLength(m);
  if (b > 40) {
    // Beyond 40 bits the low ones must be zero, or the expected value itself would be inexact. For
    // 2^40 + 2, b is 41, one zero bit goes, and the result is significand 2^39 + 1 with exponent
    // 169.
    EXPECT_EQ(m & ((uint64_t{1} << (b - 40)) - 1), 0u) << v << " is not a six-byte real";
    return Make(v < 0, 128 + b, m >> (b - 40));
  }
  return Make(v < 0, 128 + b, m << (40 - b));
}

// The real nearest to (-1)^negative * n * 2^(e0 - 168), halves away from
// zero; zero when its exponent is 0 or less; nothing when it is too large.
std::optional<Real6> Nearest(bool negative, u128 n, int e0) {
  if (n == 0) return Real6{};
  int b = BitLength(n);
  int e = e0 + b - 40;
  u128 s;
  if (b <= 40) {
    s = n << (40 - b);
  } else {
    int k = b - 40;
    // Adding half of the last kept unit before the shift rounds halves up in magnitude; the sign
    // is applied later, so they go away from zero. With k = 1, 2^40 + 1 becomes 2^39 + 1.
    s = (n + (u128{1} << (k - 1))) >> k;
    if (s >> 40) {
      s >>= 1;
      ++e;
    }
  }
  // Judged after rounding, since the carry can lift exponent 255 to 256, or 0 to 1.
  if (e > 255) return std::nullopt;
  if (e <= 0) return Real6{};
  return Make(negative, e, static_cast<uint64_t>(s));
}

std::string Hex(const Real6& r) {
  std::string s;
  char buf[4];
  for (uint8_t b : r.bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

// The error number of the stop that `f` raises, or -1.
template <typename F>
int StopNumber(F f) {
  try {
    f();
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.kind(), Stop::Kind::kRuntimeError);
    return stop.error_number();
  }
  return -1;
}

uint64_t Significand(const Real6& r) {
  uint64_t f = 0;
  // The sign lands in bit 39 of f, where the mask removes it and the leading 1 takes its place. A
  // zero real would get that 1 too, so callers pass non-zero ones.
  for (int i = 5; i >= 1; --i) f = (f << 8) | r.bytes[i];
  return (uint64_t{1} << 39) | (f & ((uint64_t{1} << 39) - 1));
}
bool Negative(const Real6& r) { return r.bytes[5] & 0x80; }

// A random real of exponent byte `e`.
Real6 RandomReal(std::mt19937_64& rng, int e) {
  return Make(rng() & 1, e, rng() | (uint64_t{1} << 39));
}

TEST(Real6Test, WorkedValues) {
  // 1484 is 1024 + 460, so its exponent is 129 + 10 = 0x8B and its fraction 460 * 2^29 =
  // 0x3980000000, whose top bytes are 0x39 and 0x80.
  static const struct {
    int32_t value;
    Real6 bytes;
  } cases[] = {
      {0, Bytes(0x00, 0x00, 0x00, 0x00, 0x00, 0x00)},
      {1, Bytes(0x81, 0x00, 0x00, 0x00, 0x00, 0x00)},
      {-1, Bytes(0x81, 0x00, 0x00, 0x00, 0x00, 0x80)},
      {3, Bytes(0x82, 0x00, 0x00, 0x00, 0x00, 0x40)},
      {100, Bytes(0x87, 0x00, 0x00, 0x00, 0x00, 0x48)},
      {128, Bytes(0x88, 0x00, 0x00, 0x00, 0x00, 0x00)},
      {1024, Bytes(0x8B, 0x00, 0x00, 0x00, 0x00, 0x00)},
      {1484, Bytes(0x8B, 0x00, 0x00, 0x00, 0x80, 0x39)},
      {65535, Bytes(0x90, 0x00, 0x00, 0x00, 0xFF, 0x7F)},
      {-32768, Bytes(0x90, 0x00, 0x00, 0x00, 0x00, 0x80)},
      {2147483647, Bytes(0x9F, 0x00, 0xFE, 0xFF, 0xFF, 0x7F)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Hex(RealFromInt(c.value)), Hex(c.bytes));
    EXPECT_EQ(RealRound(c.bytes), c.value);
  }
  EXPECT_EQ(Hex(RealDivide(RealFromInt(1), RealFromInt(2))),
            Hex(Bytes(0x80, 0x00, 0x00, 0x00, 0x00, 0x00)));
  // Kept out of the table because RealRound stops on this value; written as a difference because
  // 2147483648 does not fit an int.
  EXPECT_EQ(Hex(RealFromInt(-2147483647 - 1)), Hex(Bytes(0xA0, 0x00, 0x00, 0x00, 0x00, 0x80)));
  EXPECT_EQ(kReal128, RealFromInt(128));
  EXPECT_EQ(kReal1024, RealFromInt(1024));
}

TEST(Real6Test, FromIntIsExact) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 20000; ++i) {
    int32_t n = static_cast<int32_t>(rng() >> (32 + rng() % 32));
    if (rng() & 1) n = -n;
    ASSERT_EQ(Hex(RealFromInt(n)), Hex(Integer(n))) << n;
  }
}

TEST(Real6Test, RoundsHalvesAwayFromZero) {
  // Near the top the exponent byte is 159 and a significand unit is worth 2^-9: 2^40 - 768 stands
  // for 2^31 - 1.5, and 2^40 - 257 falls just short of the half that would round up to 2^31.
  static const struct {
    const char* name;
    Real6 x;
    int32_t want;
  } cases[] = {
      {"0.5", RealDivide(RealFromInt(1), RealFromInt(2)), 1},
      {"-0.5", RealDivide(RealFromInt(-1), RealFromInt(2)), -1},
      {"1.5", RealDivide(RealFromInt(3), RealFromInt(2)), 2},
      {"2.5", RealDivide(RealFromInt(5), RealFromInt(2)), 3},
      {"-2.5", RealDivide(RealFromInt(-5), RealFromInt(2)), -3},
      {"1.49", RealDivide(RealFromInt(149), RealFromInt(100)), 1},
      {"just below 0.5", Make(false, 127, (uint64_t{1} << 40) - 1), 0},
      {"zero with stray bytes", Bytes(0x00, 0x12, 0x34, 0x56, 0x78, 0x9A), 0},
      {"2147483646.5", Make(false, 159, (uint64_t{1} << 40) - 768), 2147483647},
      {"-2147483646.5", Make(true, 159, (uint64_t{1} << 40) - 768), -2147483647},
      {"-2147483647", RealFromInt(-2147483647), -2147483647},
      {"2147483647.49", Make(false, 159, (uint64_t{1} << 40) - 257), 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RealRound(c.x), c.want);
  }
}

TEST(Real6Test, RoundStopsOutsideTheLongIntRange) {
  // 2^40 - 256 at exponent 159 is 2^31 - 0.5, the smallest magnitude that rounds out of range.
  // -2147483648 is refused too, although an int32_t holds it, because the limit is applied to the
  // magnitude before the sign.
  static const struct {
    const char* name;
    Real6 x;
  } cases[] = {
      {"2147483647.5", Make(false, 159, (uint64_t{1} << 40) - 256)},
      {"-2147483647.5", Make(true, 159, (uint64_t{1} << 40) - 256)},
      {"-2147483648", RealFromInt(-2147483647 - 1)},
      {"2^31", Make(false, 160, uint64_t{1} << 39)},
      {"largest", Make(false, 255, (uint64_t{1} << 40) - 1)},
      {"largest negative", Make(true, 255, (uint64_t{1} << 40) - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StopNumber([&] { RealRound(c.x); }), 207);
  }
}

TEST(Real6Test, RoundMatchesExactRounding) {
  std::mt19937_64 rng(2);
  for (int i = 0; i < 100000; ++i) {
    Real6 x = RandomReal(rng, 120 + static_cast<int>(rng() % 45));
    // Both terms of the formula are doubled to keep the half whole. For 2.5, e is 130 and s is 5 *
    // 2^37, so (5 * 2^38 + 2^38) >> 39 = 3.
    int e = x.bytes[0];
    // floor(s * 2^(e - 168) + 1/2), worked out exactly.
    u128 t = e < 127 ? 0 : ((u128{Significand(x)} << 1) + (u128{1} << (168 - e))) >> (169 - e);
    if (t >= (u128{1} << 31)) {
      ASSERT_EQ(StopNumber([&] { RealRound(x); }), 207) << Hex(x);
    } else {
      int64_t want = Negative(x) ? -static_cast<int64_t>(t) : static_cast<int64_t>(t);
      ASSERT_EQ(RealRound(x), want) << Hex(x);
    }
  }
}

TEST(Real6Test, BytesToBlocksAndKilobytes) {
  static const struct {
    int32_t dividend;
    Real6 divisor;
    int32_t want;
  } cases[] = {
      {100, kReal128, 1},  {64, kReal128, 1},   {63, kReal128, 0},          {-64, kReal128, -1},
      {320, kReal128, 3},  {0, kReal128, 0},    {8388543, kReal128, 65535}, {128, kReal128, 1},
      {512, kReal1024, 1}, {511, kReal1024, 0}, {1536, kReal1024, 2},       {2560, kReal1024, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dividend) + " / " + Hex(c.divisor));
    EXPECT_EQ(RealRound(RealDivide(RealFromInt(c.dividend), c.divisor)), c.want);
  }
}

TEST(Real6Test, DivisionByAPowerOfTwoOnlyLowersTheExponent) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 1000; ++i) {
    // Starting at exponent 11 leaves at least 1 after 10 is taken off for 1024; a result of 0
    // would be the value zero.
    Real6 x = RandomReal(rng, 11 + static_cast<int>(rng() % 245));
    Real6 by128 = x, by1024 = x;
    by128.bytes[0] = static_cast<uint8_t>(x.bytes[0] - 7);
    by1024.bytes[0] = static_cast<uint8_t>(x.bytes[0] - 10);
    ASSERT_EQ(Hex(RealDivide(x, kReal128)), Hex(by128));
    ASSERT_EQ(Hex(RealDivide(x, kReal1024)), Hex(by1024));
  }
}

TEST(Real6Test, DivideEdges) {
  const Real6 stray_zero = Bytes(0x00, 0xFF, 0x01, 0x02, 0x03, 0x84);
  const Real6 largest = Make(false, 255, (uint64_t{1} << 40) - 1);
  const Real6 smallest = Make(false, 1, uint64_t{1} << 39);
  EXPECT_EQ(StopNumber([&] { RealDivide(RealFromInt(1), Real6{}); }), 200);
  EXPECT_EQ(StopNumber([&] { RealDivide(RealFromInt(1), stray_zero); }), 200);
  EXPECT_EQ(StopNumber([&] { RealDivide(stray_zero, stray_zero); }), 200);
  EXPECT_EQ(Hex(RealDivide(stray_zero, RealFromInt(3))), Hex(Real6{}));
  // 1/128 has exponent 122, so the quotient's would be 255 - 122 + 129 = 262.
  EXPECT_EQ(StopNumber([&] { RealDivide(largest, RealDivide(RealFromInt(1), kReal128)); }), 205);
  EXPECT_EQ(StopNumber([&] { RealDivide(largest, RealFromInt(-1)); }), -1);
  EXPECT_EQ(Hex(RealDivide(smallest, RealFromInt(2))), Hex(Real6{}));   // underflow
  EXPECT_EQ(Hex(RealDivide(smallest, RealFromInt(1))), Hex(smallest));  // still fits
  EXPECT_EQ(Hex(RealDivide(RealFromInt(-6), RealFromInt(-3))), Hex(RealFromInt(2)));
  EXPECT_EQ(Hex(RealDivide(RealFromInt(6), RealFromInt(-3))), Hex(RealFromInt(-2)));
}

TEST(Real6Test, DivideMatchesExactQuotient) {
  std::mt19937_64 rng(4);
  for (int i = 0; i < 100000; ++i) {
    Real6 x = RandomReal(rng, 1 + static_cast<int>(rng() % 255));
    Real6 y = RandomReal(rng, 1 + static_cast<int>(rng() % 255));
    if (i % 4 == 0) y = Make(rng() & 1, y.bytes[0], (uint64_t{1} << 39) | (rng() % 1000));
    const u128 sx = Significand(x), sy = Significand(y);
    // Find k with 2^39 <= sx * 2^k / sy < 2^40, then round the quotient.
    int k = 39;
    while ((sx << k) < (sy << 39)) ++k;
    while ((sx << k) >= (sy << 40)) --k;
    u128 q = (sx << k) / sy;
    if (2 * ((sx << k) % sy) >= sy) ++q;
    // The operands' scales of 2^-168 cancel, so the one the result needs is added back: 1 / 1
    // gives 129 - 129 - 39 + 168 = 129.
    int e = x.bytes[0] - y.bytes[0] - k + 168;
    if (q >> 40) {
      q >>= 1;
      ++e;
    }
    SCOPED_TRACE(Hex(x) + "/ " + Hex(y));
    if (e > 255) {
      ASSERT_EQ(StopNumber([&] { RealDivide(x, y); }), 205);
    } else {
      Real6 want = e <= 0 ? Real6{} : Make(Negative(x) != Negative(y), e, static_cast<uint64_t>(q));
      ASSERT_EQ(Hex(RealDivide(x, y)), Hex(want));
    }
  }
}

TEST(Real6Test, AddWorkedCases) {
  const Real6 two40 = Make(false, 169, uint64_t{1} << 39);
  const Real6 stray_zero = Bytes(0x00, 0x11, 0x22, 0x33, 0x44, 0x55);
  const Real6 stored = Bytes(0x93, 0x01, 0x02, 0x03, 0x04, 0x85);
  // 2^40 + 1 stays 2^40, although 1 is half its unit of 2: at an exponent difference of 40 the
  // larger operand is returned before any rounding. 2^40 + 3 is one and a half units up and rounds
  // away to 2^40 + 4.
  static const struct {
    const char* name;
    Real6 a, b, want;
  } cases[] = {
      {"250 + 1234", RealFromInt(250), RealFromInt(1234),
       Bytes(0x8B, 0x00, 0x00, 0x00, 0x80, 0x39)},
      {"K + stray zero", RealFromInt(77), stray_zero, RealFromInt(77)},
      {"0 + stored", RealFromInt(0), stored, stored},
      {"stray zero + stored", stray_zero, stored, stored},
      {"stray zero + zero", stray_zero, Real6{}, stray_zero},
      {"2^40 + 1", two40, RealFromInt(1), two40},
      {"1 + 2^40", RealFromInt(1), two40, two40},
      {"2^40 + 2", two40, RealFromInt(2), Integer((int64_t{1} << 40) + 2)},
      {"2^40 + 3", two40, RealFromInt(3), Integer((int64_t{1} << 40) + 4)},
      {"65535 + -100", RealFromInt(65535), RealFromInt(-100), RealFromInt(65435)},
      {"-100 + 65535", RealFromInt(-100), RealFromInt(65535), RealFromInt(65435)},
      {"5 + -5", RealFromInt(5), RealFromInt(-5), Real6{}},
      {"-7 + 3", RealFromInt(-7), RealFromInt(3), RealFromInt(-4)},
      {"0.5 + 0.5", RealDivide(RealFromInt(1), RealFromInt(2)),
       RealDivide(RealFromInt(1), RealFromInt(2)), RealFromInt(1)},
      {"difference normalised down to exponent 0", Make(false, 2, (uint64_t{1} << 40) - 1),
       Make(true, 2, uint64_t{3} << 38), Real6{}},
      {"difference normalised down to exponent 1", Make(false, 3, (uint64_t{1} << 40) - 1),
       Make(true, 3, uint64_t{3} << 38), Make(false, 1, ((uint64_t{1} << 38) - 1) << 2)},
      {"difference below the smallest", Make(false, 1, (uint64_t{1} << 39) + 1),
       Make(true, 1, uint64_t{1} << 39), Real6{}},
  };
  // The two cases normalised down to exponents 0 and 1 subtract 3 * 2^38 from 2^40 - 1, leaving
  // 2^38 - 1, which needs two shifts to regain its top bit. From exponent 3 that ends at 1 and is
  // kept; from 2 it reaches 0 and becomes zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(RealAdd(c.a, c.b)), Hex(c.want));
  }
}

TEST(Real6Test, AddStopsWhenTooLarge) {
  const Real6 largest = Make(false, 255, (uint64_t{1} << 40) - 1);
  // The two carry cases reach exponent 256 at different steps. At exponent 216 the addend is
  // shifted by 39: 2^39 becomes exactly one unit and carries in the addition, while 3 * 2^38
  // becomes a unit and a half, leaving the sum half a unit short of 2^40 until rounding adds it.
  static const struct {
    const char* name;
    Real6 a, b;
  } cases[] = {
      {"largest + largest", largest, largest},
      {"-largest + -largest", Make(true, 255, (uint64_t{1} << 40) - 1),
       Make(true, 255, (uint64_t{1} << 40) - 1)},
      {"carry while adding", largest, Make(false, 216, uint64_t{1} << 39)},
      {"carry while rounding", Make(false, 255, (uint64_t{1} << 40) - 2),
       Make(false, 216, uint64_t{3} << 38)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StopNumber([&] { RealAdd(c.a, c.b); }), 205);
  }
  EXPECT_EQ(StopNumber([&] { RealAdd(largest, RealFromInt(-1)); }), -1);
  try {
    RealAdd(largest, largest, Site(0x1234, 0x0042));
    ADD_FAILURE() << "no stop";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.site(), Site(0x1234, 0x0042));
  }
}

// Random integers below 2^39, spread over every bit length.
int64_t RandomInteger(std::mt19937_64& rng) {
  // A shift of 25 to 63 leaves at most 39 bits, so the sum of two such integers stays below 2^40
  // and fits a significand.
  return static_cast<int64_t>(rng() >> (25 + rng() % 39));
}

TEST(Real6Test, AddIntegersIsExact) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 100000; ++i) {
    int64_t a = RandomInteger(rng), b = RandomInteger(rng);
    if (i % 3 == 1) b = -b;          // mixed signs
    if (i % 3 == 2) a = -a, b = -b;  // both negative
    if (i % 6 == 0) std::swap(a, b);
    // Alignment loses nothing even with mixed signs: below 2^39 the last bit of the larger
    // operand's significand is worth at most 1/2, and the smaller integer has no bits under 1.
    ASSERT_EQ(Hex(RealAdd(Integer(a), Integer(b))), Hex(Integer(a + b))) << a << " + " << b;
  }
}

// a + b worked out exactly, then rounded to the nearest, halves away.
std::optional<Real6> ExactSum(const Real6& a, const Real6& b) {
  const Real6& l = a.bytes[0] >= b.bytes[0] ? a : b;
  const Real6& s = a.bytes[0] >= b.bytes[0] ? b : a;
  int d = l.bytes[0] - s.bytes[0];
  // RealAdd shifts the smaller operand down; here the larger one moves up instead, so no bit is
  // dropped. Both must be non-zero, and a d below 40 keeps the values under 2^80.
  u128 big = u128{Significand(l)} << d, small = Significand(s);  // units 2^(e_s - 168)
  if (Negative(l) == Negative(s)) return Nearest(Negative(l), big + small, s.bytes[0]);
  if (big == small) return Real6{};
  return big > small ? Nearest(Negative(l), big - small, s.bytes[0])
                     : Nearest(Negative(s), small - big, s.bytes[0]);
}

TEST(Real6Test, AddDropsShiftedOffBitsBeforeSubtracting) {
  // 1 - 2^-30 * (1 + 2^-11 + 2^-39) is 1 - (1024.5 + 2^-29) * 2^-40, just
  // nearer to 1 - 1025 * 2^-40. The subtrahend loses its lowest bit when it
  // is shifted into place, the difference then looks like an exact half, and
  // the sum is rounded up to 1 - 1024 * 2^-40.
  const Real6 a = RealFromInt(1);
  const Real6 b = Make(true, 99, (uint64_t{1} << 39) | (uint64_t{1} << 28) | 1);
  const Real6 steps = Make(false, 128, (uint64_t{1} << 40) - 1024);
  const Real6 nearest = Make(false, 128, (uint64_t{1} << 40) - 1025);
  // Confirms that the exact answer differs from the stepwise one; otherwise the next two checks
  // could not tell the methods apart.
  ASSERT_EQ(Hex(*ExactSum(a, b)), Hex(nearest));
  // Fixes the stepwise result, not the nearest. b shifted by 30 with its guard bits is 131136;
  // doubling 2^47 - 131136 gives 2^48 - 262272, and adding 128 gives 2^48 - 262144, which is 256 *
  // (2^40 - 1024).
  EXPECT_EQ(Hex(RealAdd(a, b)), Hex(steps));
  EXPECT_EQ(Hex(RealAdd(b, a)), Hex(steps));
}

TEST(Real6Test, AddRoundsToNearestHalvesAway) {
  // 1 + x where the part of x below the last bit of 1's significand is just
  // below, exactly or just above half a unit, shifted by 8 (all bits kept in
  // the guard byte) or by 20 (bits lost past it).
  static const struct {
    // Bits dropped past the guard byte cannot change a same-sign result: of the 20 low bits the
    // top 8 survive, so 0x7FFFF leaves 0x7F, still below half, and 0x80001 leaves 0x80, which
    // rounds up.
    const char* name;
    int shift;
    uint64_t low;  // the low `shift` bits of x's significand
  } cases[] = {
      {"half, guard only", 8, 0x80},
      {"below half, guard only", 8, 0x7F},
      {"above half, guard only", 8, 0x81},
      {"half, bits dropped", 20, 0x80000},
      {"below half, bits dropped", 20, 0x7FFFF},
      {"above half, bits dropped", 20, 0x80001},
      {"unit plus half", 8, 0x180},
      {"zero", 8, 0x00},
  };
  for (const auto& c : cases) {
    for (bool negative : {false, true}) {
      // The all-ones significand makes the sum carry, which moves the rounding place up one bit,
      // so the expected value comes from ExactSum and not from the case's name.
      for (uint64_t top : {uint64_t{1} << 39, (uint64_t{1} << 40) - 1}) {
        SCOPED_TRACE(std::string(c.name) + (negative ? " negative" : "") +
                     (top & 1 ? " with carry" : ""));
        Real6 a = Make(negative, 129, top);
        Real6 b = Make(negative, 129 - c.shift, (uint64_t{1} << 39) | (uint64_t{5} << 30) | c.low);
        std::optional<Real6> want = ExactSum(a, b);
        ASSERT_TRUE(want.has_value());
        EXPECT_EQ(Hex(RealAdd(a, b)), Hex(*want));
        EXPECT_EQ(Hex(RealAdd(b, a)), Hex(*want));
      }
    }
  }
  // 1 + 1.5 * 2^-39 lies halfway between 1 + 2^-39 and 1 + 2^-38: away
  // from zero, for either sign.
  for (bool negative : {false, true}) {
    SCOPED_TRACE(negative ? "negative" : "positive");
    EXPECT_EQ(
        Hex(RealAdd(Make(negative, 129, uint64_t{1} << 39), Make(negative, 90, uint64_t{3} << 38))),
        Hex(Make(negative, 129, (uint64_t{1} << 39) + 2)));
  }
}

TEST(Real6Test, AddMatchesExactSum) {
  std::mt19937_64 rng(6);
  for (int i = 0; i < 100000; ++i) {
    // Same signs at any distance below 40, or mixed signs within the guard
    // byte, where no bit is lost before rounding.
    bool mixed = i % 2 == 1;
    int d = static_cast<int>(rng() % (mixed ? 9 : 40));
    // Every tenth pair may start as high as exponent 255, to provoke overflow; the others end at
    // 209. The floor of 60 less a distance of at most 39 keeps both operands non-zero, and a
    // cancelled difference clear of underflow.
    int e = 60 + static_cast<int>(rng() % (i % 10 == 0 ? 196 : 150));
    Real6 a = RandomReal(rng, e), b = RandomReal(rng, e - d);
    b.bytes[5] =
        static_cast<uint8_t>((b.bytes[5] & 0x7F) | ((a.bytes[5] ^ (mixed ? 0x80 : 0)) & 0x80));
    if (rng() & 1) std::swap(a, b);
    std::optional<Real6> want = ExactSum(a, b);
    SCOPED_TRACE(Hex(a) + "+ " + Hex(b));
    if (!want) {
      ASSERT_EQ(StopNumber([&] { RealAdd(a, b); }), 205);
    } else {
      ASSERT_EQ(Hex(RealAdd(a, b)), Hex(*want));
    }
  }
}

TEST(Real6Test, AddIsCommutative) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    Real6 a, b;
    for (auto& x : a.bytes) x = static_cast<uint8_t>(rng());
    for (auto& x : b.bytes) x = static_cast<uint8_t>(rng());
    if (i % 100 == 0) a.bytes[0] = 0;
    // Two zeros give the first operand's bytes; near the top, a stop.
    if ((a.bytes[0] == 0 && b.bytes[0] == 0) || a.bytes[0] > 250 || b.bytes[0] > 250) continue;
    SCOPED_TRACE(Hex(a) + "+ " + Hex(b));
    // With equal exponents RealAdd takes its first operand as the larger one, so this order must
    // not show through in the sign or the bytes.
    ASSERT_EQ(Hex(RealAdd(a, b)), Hex(RealAdd(b, a)));
  }
}

}  // namespace
}  // namespace tovra
