/*
 * Checks the JSON layout from the outside: string escapes, number forms, blanks on one line, and
 * the line breaks that JsonWriter adds. Expected texts are written out byte for byte, and some are
 * parsed again to show that the value survives.
 */
#include "inspect/json_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra {
namespace {

TEST(JsonLayoutTest, EscapesEveryControlCharacter) {
  static const struct {
    std::string utf8;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"\"\\/", "\"\\\"\\\\/\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string("\x00\x08\x0c\x1f\x7f", 5), "\"\\u0000\\u0008\\u000c\\u001f\\u007f\""},
      {"\\b\\f", "\"\\\\b\\\\f\""},  // a backslash and a letter stay so
      {"J\xc3\xbcrgen \xe2\x96\xa0", "\"J\xc3\xbcrgen \xe2\x96\xa0\""},
      {"a\xff", "\"a\xef\xbf\xbd\""},  // not UTF-8: U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonString(c.utf8), c.json);
    EXPECT_EQ(JsonInline(Json(c.utf8)), c.json);
  }
}

// The largest uint64_t has no "." or "e" in its dump and is copied digit by digit; through a
// double it would lose its last digits. 1484.0 is dumped as "1484.0" and shortened.
TEST(JsonLayoutTest, NumbersWholeAsIntegersOthersShortest) {
  static const struct {
    Json value;
    std::string text;
  } cases[] = {
      {1484, "1484"},
      {-32768, "-32768"},
      {uint64_t{18446744073709551615u}, "18446744073709551615"},
      {1484.0, "1484"},
      {0.78125, "0.78125"},
      {0.1, "0.1"},
      {1e-05, "1e-05"},
      {9223372036854775808.0, "9223372036854775808"},  // 2^63: shorter than 9.2e+18
      {1.7014118346031449e+38, "1.7014118346031449e+38"},
      {2.938735877055719e-39, "2.938735877055719e-39"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(JsonInline(c.value), c.text);
    // The types may differ, as "1484" reads back as an integer, but nlohmann compares numbers by
    // value.
    EXPECT_EQ(Json::parse(c.text), c.value);
  }
}

TEST(JsonLayoutTest, InlineValuesTakeBlanksAfterCommasAndColons) {
  // The commas and colons inside "b, c" and "x: y, z" must gain no second blank.
  Json o = {
      {"a", 1}, {"b, c", "x: y, z"}, {"list", {1, 2.5, true, nullptr}}, {"empty", Json::array()}};
  EXPECT_EQ(JsonInline(o),
            "{\"a\": 1, \"b, c\": \"x: y, z\", \"list\": [1, 2.5, true, null], \"empty\": []}");
  EXPECT_EQ(JsonInline(Json::object()), "{}");
}

TEST(JsonLayoutTest, WritesOneMemberAndOneElementALine) {
  JsonWriter w;
  w.Member("file", "C:\\UL\\ULDIR.DAT");
  // Nothing ends a list explicitly: the next StartList, Member or Finish does, and a list without
  // elements then becomes "[]".
  w.StartList("none");
  w.StartList("records");
  w.Element({{"index", 0}, {"name", "A"}});
  w.Element({{"index", 1}, {"name", "B"}});
  w.Member("count", 2);
  std::string text = w.Finish();
  EXPECT_EQ(text,
            "{\n"
            "  \"file\": \"C:\\\\UL\\\\ULDIR.DAT\",\n"
            "  \"none\": [],\n"
            "  \"records\": [\n"
            "    {\"index\": 0, \"name\": \"A\"},\n"
            "    {\"index\": 1, \"name\": \"B\"}\n"
            "  ],\n"
            "  \"count\": 2\n"
            "}\n");
  Json back = Json::parse(text);
  EXPECT_EQ(back["records"][1]["name"], "B");
  EXPECT_EQ(JsonWriter().Finish(), "{}\n");
}

}  // namespace
}  // namespace tovra
