#include <gtest/gtest.h>

#include "upload/run_end.h"
#include "upload/transfer_plan.h"
#include "upload/upload_session.h"

namespace tovra {
namespace {

struct LineCase {
  std::string_view rest;
  std::string_view path;
  const char* file_name;
  uint16_t size_blocks;
  uint16_t kbytes;
  bool usable;
};

const LineCase kLines[] = {
    // The example lines of docs/formats.md, in HS/Link's own layout.
    {" 40000 28800 bps 3354 cps 0 errors 0 1024 C:\\HSLINK\\UP\\NOTES.ZIP -1",
     "C:\\HSLINK\\UP\\NOTES.ZIP", "NOTES.ZIP", 313, 39, true},
    {" 777 28800 bps 0 cps 3 errors 0 1024 C:\\HSLINK\\UP\\BROKEN.ARJ -1",
     "C:\\HSLINK\\UP\\BROKEN.ARJ", "BROKEN.ARJ", 6, 1, true},
    {" 40000 a b c d e f g h C:\\HSLINK\\UP\\GAME.ZIP", "C:\\HSLINK\\UP\\GAME.ZIP", "GAME.ZIP", 313,
     39, true},
    {"   1000  a b c d e f g h   GAME.ZIP x", "GAME.ZIP", "GAME.ZIP", 8, 1, true},
    {" 63 a b c d e f g h C:\\UP\\A", "C:\\UP\\A", "A", 0, 0, true},
    {" 64 a b c d e f g h C:\\UP\\A", "C:\\UP\\A", "A", 1, 0, true},
    {" 192 a b c d e f g h C:\\UP\\A", "C:\\UP\\A", "A", 2, 0, true},
    {" 100000 a b c d e f g h C:\\UP\\A", "C:\\UP\\A", "A", 781, 98, true},
    {" 8388543 a b c d e f g h C:\\UP\\A", "C:\\UP\\A", "A", 65535, 8192, true},
    // Too large for the record's 16 bits: 65535 blocks, the true kilobytes.
    {" 8388544 a b c d e f g h C:\\UP\\A", "C:\\UP\\A", "A", 65535, 8192, true},
    {" 20000000 a b c d e f g h C:\\UP\\A", "C:\\UP\\A", "A", 65535, 19531, true},
    {" 2147483647 a b c d e f g h C:\\UP\\A", "C:\\UP\\A", "A", 65535, 65535, true},
    {" -500 a b c d e f g h C:\\UP\\A", "C:\\UP\\A", "A", 0, 0, true},
    {" 1x a b c d e f g h C:\\UP\\A", "C:\\UP\\A", "A", 0, 0, true},
    // Never cut: the pass leaves a name longer than 12 characters alone.
    {" 100 a b c d e f g h C:\\UP\\VERYLONGNAME.ZIP", "C:\\UP\\VERYLONGNAME.ZIP",
     "VERYLONGNAME.ZIP", 1, 0, true},
    {" 100 a b c d e f g h C:GAME.ZIP", "C:GAME.ZIP", "C:GAME.ZIP", 1, 0, false},
    {" 100 a b c d e f g C:\\UP\\A", "", "", 1, 0, false},
    // Where it leads is for the pass to judge.
    {" 100 a b c d e f g h C:\\UP\\..\\A", "C:\\UP\\..\\A", "A", 1, 0, true},
    // The last word runs on with its trailing blanks, which are no part of
    // a DOS name: the blank of the final backslash, and those the 80
    // characters end with.
    {" 100 a b c d e f g h C:\\UP\\", "C:\\UP\\", "UP", 1, 0, true},
    {" 100 a b c d e f g h C:\\UP\\NOTES.ZIP  ", "C:\\UP\\NOTES.ZIP", "NOTES.ZIP", 1, 0, true},
    {" 100 a b c d e f g h C:\\UP\\LONGNAME.ZIP ", "C:\\UP\\LONGNAME.ZIP", "LONGNAME.ZIP", 1, 0,
     true},
    // Control characters, DEL among them, make no usable name; bytes above
    // 127 are characters.
    {" 100 a b c d e f g h C:\\UP\\OLD\x7f.ZIP", "C:\\UP\\OLD\x7f.ZIP", "OLD\x7f.ZIP", 1, 0, false},
    {" 100 a b c d e f g h C:\\UP\\CAF\x82.ZIP", "C:\\UP\\CAF\x82.ZIP", "CAF\x82.ZIP", 1, 0, true},
    {" 100 a b c d e f g h C:\\UP\\..", "C:\\UP\\..", "..", 1, 0, false},
    {" 100 a b c d e f g h /etc/passwd", "/etc/passwd", "/etc/passwd", 1, 0, false},
    {" 100 a b c d e f g h C:\\UP\\A\tB", "C:\\UP\\A\tB", "A\tB", 1, 0, false},
    // A NUL would end the path early: A.ZIP moved under another name.
    {std::string_view(" 100 a b c d e f g h C:\\UP\\A.ZIP\0\\X.ZIP", 39),
     std::string_view("C:\\UP\\A.ZIP\0\\X.ZIP", 18), "X.ZIP", 1, 0, false},
};

TEST(TransferLogTest, LinesAndWhatTheySay) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.rest);
    TransferFile file = ParseTransferLine(c.rest);
    EXPECT_EQ(file.path, c.path);
    EXPECT_EQ(file.file_name, c.file_name);
    EXPECT_EQ(file.size_blocks, c.size_blocks);
    EXPECT_EQ(file.kbytes, c.kbytes);
    EXPECT_EQ(file.usable, c.usable);
  }
}

TEST(UploadSessionTest, SummaryLines) {
  struct {
    uint16_t files, kbytes;
    int hour, minute;
    const char* line;
  } cases[] = {
      {3, 250, 14, 5, " - Totaling 3 files in 250 Kbytes - finished 2:05 pm"},
      {1, 0, 0, 7, " - Totaling 1 files in 0 Kbytes - finished 0:07 am"},
      {2, 40000, 12, 0, " - Totaling 2 files in 40000 Kbytes - finished 12:00 am"},
      {65535, 65535, 23, 59, " - Totaling 65535 files in 65535 Kbytes - finished 11:59 pm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SummaryLine(TransferTotals{c.files, c.kbytes}, c.hour, c.minute), c.line);
  }
}

TEST(UploadSessionTest, DateTexts) {
  struct {
    int year, month, day;
    const char* text;
  } cases[] = {
      {1995, 3, 5, "03/05/95"},   {1999, 12, 31, "12/31/99"}, {1985, 1, 1, "01/01/85"},
      {1905, 10, 9, "10/09/5"},   {2000, 1, 1, "01/01/00"},   {2005, 3, 5, "03/05/05"},
      {2026, 12, 22, "12/22/26"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LocalTime t;
    t.year = c.year;
    t.month = c.month;
    t.day = c.day;
    EXPECT_EQ(UploadDateText(t), c.text);
  }
}

}  // namespace
}  // namespace tovra
