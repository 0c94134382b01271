/*
 * Compares whole formatted tables with the expected text, so that padding, column gaps and line
 * ends are checked together.
 */
#include "inspect/text_table.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using Align = TextTable::Align;

TEST(TextTableTest, AlignsEachColumnToItsWidestCell) {
  TextTable t(false);
  t.AddColumn("N", Align::kRight);
  t.AddColumn("Name", Align::kLeft);
  t.AddColumn("Count", Align::kRight);
  t.AddRow({"0", "Al", "7"});
  t.AddRow({"10", "Barbara", "12345"});
  EXPECT_EQ(t.Format(),
            " N  Name     Count\n"
            " 0  Al           7\n"
            "10  Barbara  12345\n");
}

TEST(TextTableTest, LeavesNoTrailingBlanksAndFillsMissingCells) {
  TextTable t(false);
  t.AddColumn("A", Align::kLeft);
  t.AddColumn("Last", Align::kLeft);
  // The second cell is missing, so its padding and the gap before it would end the line in blanks;
  // both are cut off. The next row has one cell too many instead.
  t.AddRow({"long cell"});
  t.AddRow({"x", "y", "dropped"});
  EXPECT_EQ(t.Format(),
            "A          Last\n"
            "long cell\n"
            "x          y\n");
}

TEST(TextTableTest, MeasuresUtf8InCodePoints) {
  // The same bytes are 6 wide as UTF-8 and 7 otherwise, so "Name" is followed by 4 blanks or by 5
  // before "X".
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8);
    TextTable t(utf8);
    t.AddColumn("Name", Align::kLeft);
    t.AddColumn("X", Align::kLeft);
    t.AddRow({"J\xc3\xbcrgen", "1"});  // 6 code points in 7 bytes
    t.AddRow({"Jo", "2"});
    EXPECT_EQ(t.Format(), utf8 ? "Name    X\n"
                                 "J\xc3\xbcrgen  1\n"
                                 "Jo      2\n"
                               : "Name     X\n"
                                 "J\xc3\xbcrgen  1\n"
                                 "Jo       2\n");
  }
}

}  // namespace
}  // namespace tovra
