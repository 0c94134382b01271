#include "textutil/cp437.h"

#include <set>

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(Cp437Test, Glyphs) {
  static const struct {
    uint8_t byte;
    uint32_t code_point;
    std::string utf8;
  } kCases[] = {
      {0x41, 0x41, "A"},
      {0x07, 0x07, "\a"},  // control codes pass: they are not glyphs here
      {0x80, 0x00C7, "\xC3\x87"},
      {0x9E, 0x20A7, "\xE2\x82\xA7"},
      {0xB3, 0x2502, "\xE2\x94\x82"},
      {0xC9, 0x2554, "\xE2\x95\x94"},
      {0xE1, 0x00DF, "\xC3\x9F"},
      {0xFE, 0x25A0, "\xE2\x96\xA0"},
      {0xFF, 0x00A0, "\xC2\xA0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(Cp437CodePoint(c.byte), c.code_point);
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8);
  }
}

TEST(Cp437Test, UpperHalfIsAllDistinctGlyphs) {
  // Every byte of the upper half shows a glyph of its own, none of them
  // an ASCII character or a C1 control code.
  std::set<uint32_t> seen;
  for (int b = 128; b < 256; ++b) {
    uint32_t cp = Cp437CodePoint(static_cast<uint8_t>(b));
    EXPECT_GE(cp, 0xA0u) << b;
    seen.insert(cp);
  }
  EXPECT_EQ(seen.size(), 128u);
}

TEST(Cp437Test, ByteOfEveryGlyphAndNoneForOthers) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(Cp437ByteOf(Cp437CodePoint(static_cast<uint8_t>(b))), b);
  }
  EXPECT_EQ(Cp437ByteOf(0x80), std::nullopt);    // a C1 control code
  EXPECT_EQ(Cp437ByteOf(0x00C0), std::nullopt);  // A with grave: no glyph of its own
  EXPECT_EQ(Cp437ByteOf(0x0416), std::nullopt);  // Cyrillic
  EXPECT_EQ(Cp437ByteOf(0x1F600), std::nullopt);
}

}  // namespace
}  // namespace tovra
