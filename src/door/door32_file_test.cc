/*
 * Checks the drop file parser on texts in memory, then the reading of files from a scratch
 * directory. The table carries the rules for line ends, signs, blanks and ranges, with the exact
 * message for a refusal; the second test adds what only a real file can show, namely system errors
 * and the hand-over to the parser.
 */
#include "door/door32_file.h"

#include <string>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace tovra {
namespace {

// The lines after the second, as a BBS writes them.
const std::string kRest =
    "38400\r\nTAG BBS 2.7\r\n12\r\nJohn Smith\r\nJohnny\r\n50\r\n60\r\n1\r\n3\r\n";

// A row with ok false leaves type and handle unchecked, so its {} and 0 are only fillers; a row
// with ok true leaves error unchecked.
struct ParseCase {
  const char* name;
  std::string text;
  bool ok;
  Door32CommType type;
  long long handle;
  std::string error;
};

// The rows use kRest while they are being built, so it must stay defined above them. 4294967296
// fits a long long and passes as a number, but lies above INT_MAX; cut to 32 bits it would look
// like descriptor 0. The 23-digit handle fits no long long and so already fails as a number. Only
// a local line may have a negative handle, and it is kept as written. In the row with \x1a before
// a 5 the literal is split, or the 5 would become part of the escape.
const ParseCase kParseCases[] = {
    {"local", "0\r\n0\r\n" + kRest, true, Door32CommType::kLocal, 0, ""},
    {"serial", "1\r\n4\r\n" + kRest, true, Door32CommType::kSerial, 4, ""},
    {"telnet", "2\r\n7\r\n" + kRest, true, Door32CommType::kTelnet, 7, ""},
    {"LF line ends", "2\n7\n38400\n", true, Door32CommType::kTelnet, 7, ""},
    {"CR line ends", "2\r7\r", true, Door32CommType::kTelnet, 7, ""},
    {"two lines only, no last line end", "2\r\n9", true, Door32CommType::kTelnet, 9, ""},
    {"blanks around the numbers", " 2 \r\n\t5\t\r\n", true, Door32CommType::kTelnet, 5, ""},
    {"a plus sign", "+2\r\n+5\r\n", true, Door32CommType::kTelnet, 5, ""},
    {"local with a negative handle", "0\r\n-1\r\n", true, Door32CommType::kLocal, -1, ""},
    {"Ctrl-Z after the second line",
     "1\r\n3\x1a"
     "garbage",
     true, Door32CommType::kSerial, 3, ""},
    {"empty", "", false, {}, 0, "the drop file has fewer than 2 lines"},
    {"one line", "2\r\n", false, {}, 0, "the drop file has fewer than 2 lines"},
    {"Ctrl-Z in the second line's place",
     "2\r\n\x1a"
     "5\r\n",
     false,
     {},
     0,
     "the drop file has fewer than 2 lines"},
    {"comm type not a number",
     "telnet\r\n5\r\n",
     false,
     {},
     0,
     "line 1 of the drop file, the comm type, is not a number"},
    {"comm type empty",
     "\r\n5\r\n",
     false,
     {},
     0,
     "line 1 of the drop file, the comm type, is not a number"},
    {"comm type with more after it",
     "2 x\r\n5\r\n",
     false,
     {},
     0,
     "line 1 of the drop file, the comm type, is not a number"},
    {"handle not a number",
     "2\r\nfive\r\n",
     false,
     {},
     0,
     "line 2 of the drop file, the handle, is not a number"},
    {"handle empty",
     "2\r\n\r\n",
     false,
     {},
     0,
     "line 2 of the drop file, the handle, is not a number"},
    {"handle too long for any number",
     "2\r\n99999999999999999999999\r\n",
     false,
     {},
     0,
     "line 2 of the drop file, the handle, is not a number"},
    {"two signs",
     "2\r\n+-5\r\n",
     false,
     {},
     0,
     "line 2 of the drop file, the handle, is not a number"},
    {"unknown comm type", "3\r\n5\r\n", false, {}, 0, "comm type 3 of the drop file is unknown"},
    {"negative comm type", "-1\r\n5\r\n", false, {}, 0, "comm type -1 of the drop file is unknown"},
    {"telnet with a negative handle",
     "2\r\n-1\r\n",
     false,
     {},
     0,
     "handle -1 of the drop file is not a descriptor"},
    {"serial with a negative handle",
     "1\r\n-5\r\n",
     false,
     {},
     0,
     "handle -5 of the drop file is not a descriptor"},
    {"telnet with a handle beyond any descriptor",
     "2\r\n4294967296\r\n",
     false,
     {},
     0,
     "handle 4294967296 of the drop file is not a descriptor"},
};

TEST(Door32FileTest, Parsing) {
  for (const auto& c : kParseCases) {
    SCOPED_TRACE(c.name);
    Door32Reading r = ParseDoor32Text(c.text);
    EXPECT_EQ(r.ok, c.ok);
    // A failed reading has no meaningful line, so only its message is compared.
    if (c.ok) {
      EXPECT_EQ(r.line.comm_type, c.type);
      EXPECT_EQ(r.line.handle, c.handle);
    } else {
      EXPECT_EQ(r.error, c.error);
    }
  }
}

TEST(Door32FileTest, ReadingTheFile) {
  ScratchDir dir;
  dir.Write("DOOR32.SYS", "2\r\n6\r\n" + kRest);
  Door32Reading r = ReadDoor32File(dir.Host("DOOR32.SYS"));
  // Stops the test here on failure, since the line would hold only defaults, and prints the
  // reason.
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.line.comm_type, Door32CommType::kTelnet);
  EXPECT_EQ(r.line.handle, 6);

  // The reason is strerror's own text, so the comparison depends on the wording of the C library.
  EXPECT_EQ(ReadDoor32File(dir.Host("MISSING.SYS")).error, "No such file or directory");
  // Opening a directory for reading succeeds; it is the read that fails, which covers the error
  // path inside the loop.
  EXPECT_EQ(ReadDoor32File(dir.path()).error, "Is a directory");
  dir.Write("BAD.SYS", "x\r\n1\r\n");
  // A parser's message comes through ReadDoor32File unchanged.
  EXPECT_EQ(ReadDoor32File(dir.Host("BAD.SYS")).error,
            "line 1 of the drop file, the comm type, is not a number");
}

}  // namespace
}  // namespace tovra
