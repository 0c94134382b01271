/*
 * Runs the text and number conversions over tables of cases and compares exact results. Text cases
 * are traced by the hex of their input, since the input itself may hold control characters. The
 * JSON cases send a text through Cp437ToUtf8 or ValidUtf8 and then JsonString, so they check the
 * two steps together.
 */
#include "inspect/display_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "inspect/json_layout.h"
#include "textutil/cp437.h"

namespace tovra {
namespace {

TEST(DisplayTextTest, HexBytes) {
  // The length is given because the zero byte would otherwise end the string after 8b.
  EXPECT_EQ(HexBytes(std::string("\x8b\x00\x39", 3), " "), "8b 00 39");
  EXPECT_EQ(HexBytes(std::string("\x8b\x00\xff", 3)), "8b00ff");
  EXPECT_EQ(HexBytes(""), "");
}

TEST(DisplayTextTest, TableText) {
  static const struct {
    std::string bytes;
    bool utf8;
    std::string shown;
    size_t width;
  } cases[] = {
      {"John Doe", false, "John Doe", 8},
      {"J\x81rgen", true, "J\xc3\xbcrgen", 6},            // u with diaeresis
      {"J\x81rgen", false, "J?rgen", 6},                  // an 8-bit control, hidden
      {"\x9bJ\xa0\xff", false, "?J\xa0\xff", 4},          // CSI hidden, 160 on as it is
      {"\xb0\xdb", true, "\xe2\x96\x91\xe2\x96\x88", 2},  // shade, full block
      {"A\x1b[2JB", true, "A\\x1b[2JB", 9},               // no escape reaches the terminal
      {std::string("A\0B", 3), false, "A\\x00B", 6},
      {"\x7f\r\n", false, "\\x7f\\x0d\\x0a", 12},
      {"C:\\TAG", false, "C:\\TAG", 6},  // a path as it is, one backslash
      {"", true, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(HexBytes(c.bytes, " ") + (c.utf8 ? " utf8" : " bytes"));
    std::string shown = TableText(c.bytes, c.utf8);
    EXPECT_EQ(shown, c.shown);
    // The width is taken from the text as shown, with the same flag: ESC counts as the four
    // columns of its escape, and the two glyphs of the shade case take 2 columns in 6 bytes.
    EXPECT_EQ(DisplayWidth(shown, c.utf8), c.width);
  }
}

TEST(DisplayTextTest, BbsTextAsJson) {
  static const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"Sysop utilities", "\"Sysop utilities\""},
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
      {"J\x81rgen \xe1", "\"J\xc3\xbcrgen \xc3\x9f\""},  // u diaeresis, sharp s
      {std::string("\x00\x01\x1b\x7f", 4), "\"\\u0000\\u0001\\u001b\\u007f\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {"\xfe", "\"\xe2\x96\xa0\""},  // black square
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(HexBytes(c.bytes, " "));
    EXPECT_EQ(JsonString(Cp437ToUtf8(c.bytes)), c.json);
  }
}

TEST(DisplayTextTest, ValidUtf8KeepsUtf8AndReadsOtherBytesAsCodePage437) {
  static const struct {
    std::string text;
    bool valid;
    std::string json;
  } cases[] = {
      {"C:\\BBS\\USERS.LST", true, "\"C:\\\\BBS\\\\USERS.LST\""},
      {"/srv/j\xc3\xbcrgen", true, "\"/srv/j\xc3\xbcrgen\""},
      {"\xf0\x9f\x98\x80", true, "\"\xf0\x9f\x98\x80\""},       // four bytes
      {"j\x81rgen", false, "\"j\xc3\xbcrgen\""},                // a lone byte of code page 437
      {"\xc0\xaf", false, "\"\xe2\x94\x94\xc2\xbb\""},          // an overlong "/" is two bytes
      {"\xed\xa0\x80", false, "\"\xcf\x86\xc3\xa1\xc3\x87\""},  // a surrogate
      {"\xe2\x96", false, "\"\xce\x93\xc3\xbb\""},              // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(HexBytes(c.text, " "));
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
    // Valid sequences stay whole even where their bytes are also code page 437 characters. An
    // invalid one is taken byte by byte: C0 AF gives two glyphs, the surrogate ED A0 80 three.
    EXPECT_EQ(JsonString(ValidUtf8(c.text)), c.json);
  }
}

TEST(DisplayTextTest, Real6Text) {
  // Byte 0 is the exponent plus 129, the top bit of byte 5 the sign, and the other bits the
  // fraction after an implied 1, byte 1 lowest. For 8B 00 00 00 80 39: 139 - 129 = 10, and 1 +
  // 57/128 + 1/256 = 1.44921875, which times 1024 is 1484.
  static const struct {
    Real6 r;
    std::string text;
  } cases[] = {
      {{{0x00, 0, 0, 0, 0, 0}}, "0"},
      {{{0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}}, "0"},  // exponent 0 is zero, whatever follows
      {{{0x80, 0, 0, 0, 0, 0}}, "0.5"},
      {{{0x80, 0, 0, 0, 0, 0x48}}, "0.78125"},
      {{{0x81, 0, 0, 0, 0, 0}}, "1"},
      {{{0x81, 0, 0, 0, 0, 0x80}}, "-1"},
      {{{0x82, 0, 0, 0, 0, 0x40}}, "3"},
      {{{0x87, 0, 0, 0, 0, 0x48}}, "100"},
      {{{0x8B, 0, 0, 0, 0x80, 0x39}}, "1484"},
      {{{0x90, 0, 0, 0, 0xFF, 0x7F}}, "65535"},
      {{{0x90, 0, 0, 0, 0, 0x80}}, "-32768"},
      {{{0x98, 0, 0, 0x4E, 0x61, 0x3C}}, "12345678"},
      {{{0x9F, 0, 0xFE, 0xFF, 0xFF, 0x7F}}, "2147483647"},
      {{{0xA9, 0, 0, 0, 0, 0}}, "1099511627776"},                          // 2^40
      {{{0xA9, 0x01, 0, 0, 0, 0}}, "1099511627778"},                       // 2^40 + 2, the last bit
      {{{0x01, 0, 0, 0, 0, 0}}, "2.938735877055719e-39"},                  // the smallest magnitude
      {{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}, "1.7014118346031449e+38"},  // the largest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Real6Text(c.r), c.text);
  }
  // Compared as exact doubles, which hold the 40-bit significand without rounding: exponent byte
  // 255 gives 2^126, exponent byte 1 gives 2^-128.
  EXPECT_EQ(Real6Value(Real6{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}),
            std::ldexp(2.0 - std::ldexp(1.0, -39), 126));
  EXPECT_EQ(Real6Value(Real6{{0x01, 0, 0, 0, 0, 0x80}}), -std::ldexp(1.0, -128));
}

}  // namespace
}  // namespace tovra
