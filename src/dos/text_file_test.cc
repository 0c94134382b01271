#include "dos/text_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_dos.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

std::vector<std::string> ReadAll(Dos& dos, const char* path, size_t width) {
  TextReader reader(dos, path);
  std::vector<std::string> lines;
  while (!reader.Eof()) lines.push_back(reader.ReadLine(width));
  reader.Close();
  return lines;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      out += "<" + std::to_string(c) + ">";
    }
  }
  return out;
}

TEST(TextReaderTest, LinesByTheDosConvention) {
  const std::string long_line(100, 'x');
  const std::string width_line(50, 'w');
  const struct {
    std::string bytes;
    std::vector<std::string> lines;  // whole; each width cuts them
  } kCases[] = {
      {"", {}},
      {"ABC\r\n", {"ABC"}},
      {"ABC\rDEF\r", {"ABC", "DEF"}},
      {"ABC\r\nDEF\r\n", {"ABC", "DEF"}},
      {"A\nB\r\n", {"A\nB"}},  // a lone LF is a character
      {"\n\r\n", {"\n"}},
      {"A\r\n\n", {"A", "\n"}},    // one LF belongs to the line end, not two
      {"A\r\rB", {"A", "", "B"}},  // CR CR: an empty line
      {"A\r\r\nB\r\n", {"A", "", "B"}},
      {"\r\n\r\n", {"", ""}},
      {"ABC", {"ABC"}},  // no final line end
      {"AB\x1a"
       "CD\r\nEF\r\n",
       {"AB"}},  // Ctrl-Z mid-line ends the text
      {"\x1a"
       "ABC\r\n",
       {}},  // Ctrl-Z at the start
      {"A\r\n\x1a"
       "B\r\n",
       {"A"}},  // Ctrl-Z at a line start
      {"A\r\x1a\n", {"A"}},
      {"\n\x1a", {"\n"}},
      {long_line + "\r\nB\r\n", {long_line, "B"}},
      {width_line + "\r\n" + width_line, {width_line, width_line}},
  };
  for (const auto& c : kCases) {
    for (size_t width : {45, 50, 80}) {
      SCOPED_TRACE(Printable(c.bytes) + " width " + std::to_string(width));
      ScratchDir dir;
      dir.Write("T.TXT", c.bytes);
      std::unique_ptr<Dos> dos = dir.MakeDos();
      std::vector<std::string> want;
      for (const std::string& line : c.lines) want.push_back(line.substr(0, width));
      EXPECT_EQ(ReadAll(*dos, "T.TXT", width), want);
    }
  }
}

TEST(TextReaderTest, LineEndAcrossReadBlocks) {
  // The CR is the last byte of the first 64 KiB block, its LF the first of
  // the next.
  ScratchDir dir;
  dir.Write("T.TXT", std::string(65535, 'a') + "\r\nB\r\n");
  std::unique_ptr<Dos> dos = dir.MakeDos();
  EXPECT_EQ(ReadAll(*dos, "T.TXT", 80), (std::vector<std::string>{std::string(80, 'a'), "B"}));
}

TEST(TextReaderTest, MegabyteLineIsReadInBlocks) {
  for (const char* tail : {"\r\nEND\r\n", ""}) {
    SCOPED_TRACE(Printable(tail));
    ScratchDir dir;
    dir.Write("T.TXT", std::string(1 << 20, 'x') + tail);
    std::unique_ptr<Dos> real = dir.MakeDos();
    FaultDos dos(*real);
    std::vector<std::string> want = {std::string(45, 'x')};
    if (*tail != '\0') want.push_back("END");
    EXPECT_EQ(ReadAll(dos, "T.TXT", 45), want);
    int reads = 0;
    for (const DosCall& call : dos.log()) reads += call.op == DosOp::kRead;
    EXPECT_LE(reads, (1 << 20) / (64 * 1024) + 2);
  }
}

TEST(TextReaderTest, ReadCharStopsAtTheLineEnd) {
  ScratchDir dir;
  dir.Write("T.TXT",
            "A\nB\r\nC\x1a"
            "D");
  std::unique_ptr<Dos> dos = dir.MakeDos();
  TextReader reader(*dos, "t.txt");
  EXPECT_EQ(reader.ReadChar(), 'A');
  EXPECT_EQ(reader.ReadChar(), '\n');
  EXPECT_EQ(reader.ReadChar(), 'B');
  EXPECT_EQ(reader.ReadChar(), -1);
  EXPECT_EQ(reader.ReadChar(), -1);  // the line end stays unread
  EXPECT_FALSE(reader.Eof());
  reader.SkipLine();
  EXPECT_EQ(reader.ReadChar(), 'C');
  EXPECT_EQ(reader.ReadChar(), -1);
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.ReadLine(80), "");
  EXPECT_TRUE(reader.Eof());
  reader.Close();
}

TEST(TextReaderTest, MissingFileStops) {
  ScratchDir dir;
  std::unique_ptr<Dos> dos = dir.MakeDos();
  EXPECT_EQ(RunTimeErrorOf([&] { TextReader reader(*dos, "NONE.TXT"); }), kFileNotFound);
}

// A Dos whose reads return at most `piece` bytes, so that line ends fall
// across the blocks of a reader.
class PieceDos : public DosWrapper {
 public:
  PieceDos(Dos& target, size_t piece) : DosWrapper(target), piece_(piece) {}
  size_t Read(FileHandle f, void* buf, size_t n, Site site) override {
    return target_.Read(f, buf, std::min(n, piece_), site);
  }

 private:
  size_t piece_;
};

// The field after reading every line into it, as a loop over the lines does.
std::string LastLineReadLineByLine(Dos& dos, const char* path, size_t width) {
  TextReader reader(dos, path);
  std::string line;
  while (!reader.Eof()) line = reader.ReadLine(width);
  reader.Close();
  return line;
}

TEST(ReadLastLineTest, SameAsReadingLineByLine) {
  const std::string a50(50, 'a');
  const std::string block_end = std::string(124 * 1024 - 1, 'b');  // its CR ends the first block
  const struct {
    std::string bytes;
    std::string last;  // whole; each width cuts it
  } kCases[] = {
      {"", ""},
      {"ABC", "ABC"},  // no line end
      {"ABC\r\n", "ABC"},
      {"ABC\r", "ABC"},
      {"ABC\r\nDEF", "DEF"},
      {"ABC\r\nDEF\r\n", "DEF"},
      {"ABC\rDEF\r", "DEF"},
      {"ABC\r\n\r\n", ""},  // an empty last line
      {"ABC\r\r", ""},
      {"ABC\r\r\n", ""},
      {"\r\n", ""},
      {"\r", ""},
      {"A\nB\r\n", "A\nB"},  // a lone LF is a character
      {"A\r\n\n", "\n"},     // one LF belongs to the line end, not two
      {"A\r\n\nB", "\nB"},
      {"\n", "\n"},
      {"\n\r\n", "\n"},
      {"A\n\rB\n", "B\n"},
      {"A\r\nB\x1a"
       "C\r\nD\r\n",
       "B"},  // the text ends at its first Ctrl-Z, mid-line
      {"A\r\nB\r\n\x1a"
       "C\r\n",
       "B"},  // at a line start
      {"A\r\x1a\nB", "A"},
      {"\x1a"
       "ABC\r\n",
       ""},
      {"A\r\n\x1a\x1a", "A"},
      {"x y z #1\r\n" + a50 + " #2\r\n", a50 + " #2"},  // longer than the field
      {a50 + "\r\n" + a50, a50},
      {block_end + "\r\nB\r\n", "B"},
      {block_end + "\r\n", block_end},
      {block_end + "\r\n\n", "\n"},
      {block_end + "\r\r\n", ""},
      {"A\r\n" + block_end + "\x1a", block_end},
  };
  for (const auto& c : kCases) {
    ScratchDir dir;
    dir.Write("T.TXT", c.bytes);
    std::unique_ptr<Dos> real = dir.MakeDos();
    // Reads of a few bytes cut the short texts everywhere; the long ones
    // are read in the reader's own blocks, and in pieces of another size.
    std::vector<size_t> pieces = {4099, size_t{1} << 20};
    if (c.bytes.size() < 200) pieces = {1, 2, 3, size_t{1} << 20};
    for (size_t piece : pieces) {
      for (size_t width : {0, 1, 45, 80}) {
        SCOPED_TRACE(Printable(c.bytes.substr(0, 40)) + " size " + std::to_string(c.bytes.size()) +
                     " pieces of " + std::to_string(piece) + " width " + std::to_string(width));
        PieceDos dos(*real, piece);
        std::string last = ReadLastLine(dos, "T.TXT", width);
        EXPECT_EQ(last, c.last.substr(0, width));
        EXPECT_EQ(last, LastLineReadLineByLine(dos, "T.TXT", width));
      }
    }
  }
}

TEST(ReadLastLineTest, ScansInBlocksAndCloses) {
  ScratchDir dir;
  dir.Write("T.TXT", std::string(1 << 20, 'x') + "\r\nLAST\r\n");
  std::unique_ptr<Dos> real = dir.MakeDos();
  FaultDos dos(*real);
  EXPECT_EQ(ReadLastLine(dos, "T.TXT", 45), "LAST");
  std::vector<std::string> calls = dos.LogLines();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), "Open T.TXT read");
  EXPECT_EQ(calls.back(), "Close T.TXT");
  EXPECT_LE(calls.size() - 2, (1u << 20) / (124 * 1024) + 2);  // the reads, in 124 KiB blocks
}

TEST(ReadLastLineTest, MissingFileStops) {
  ScratchDir dir;
  std::unique_ptr<Dos> dos = dir.MakeDos();
  EXPECT_EQ(RunTimeErrorOf([&] { ReadLastLine(*dos, "NONE.TXT", 45); }), kFileNotFound);
}

TEST(AppendFileTest, CutsAtTheFirstCtrlZWithinTheLast128Bytes) {
  const std::string a200(200, 'a');
  const struct {
    std::string before;
    std::string after;  // once "X" is appended
  } kCases[] = {
      {"", "X\r\n"},
      {"LINE\r\n", "LINE\r\nX\r\n"},
      {"LINE\r\n\x1a", "LINE\r\nX\r\n"},
      {"\x1a", "X\r\n"},
      {"L\x1a"
       "1\x1a"
       "2",
       "LX\r\n"},                                              // the first of two
      {a200 + "\x1a" + std::string(50, 'b'), a200 + "X\r\n"},  // within the last 128
      {"\x1a" + std::string(127, 'b'), "X\r\n"},               // the 128th from the end
      {"\x1a" + std::string(128, 'b'), "\x1a" + std::string(128, 'b') + "X\r\n"},  // kept
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Printable(c.before));
    ScratchDir dir;
    dir.Write("SYSOP.LOG", c.before);
    std::unique_ptr<Dos> dos = dir.MakeDos();
    AppendFile log(*dos, "sysop.log");
    log.WriteLine("X");
    EXPECT_EQ(dir.Read("SYSOP.LOG"), c.after);  // through before the close
    log.Close();
  }
}

TEST(AppendFileTest, EachLineIsOneWrite) {
  ScratchDir dir;
  dir.Write("SYSOP.LOG", "");
  std::unique_ptr<Dos> real = dir.MakeDos();
  FaultDos dos(*real);
  AppendFile log(dos, "SYSOP.LOG");
  log.WriteLine("one");
  log.WriteLine("");
  log.Close();
  EXPECT_EQ(dos.LogLines(), (std::vector<std::string>{
                                "Open SYSOP.LOG append",
                                "Lock SYSOP.LOG 0",
                                "Size SYSOP.LOG",
                                "Unlock SYSOP.LOG 0",
                                "Lock SYSOP.LOG 0",
                                "Write SYSOP.LOG 5",
                                "Unlock SYSOP.LOG 0",
                                "Lock SYSOP.LOG 0",
                                "Write SYSOP.LOG 2",
                                "Unlock SYSOP.LOG 0",
                                "Close SYSOP.LOG",
                            }));
  EXPECT_EQ(dir.Read("SYSOP.LOG"), "one\r\n\r\n");
}

TEST(AppendFileTest, MissingFileIsNotCreated) {
  ScratchDir dir;
  std::unique_ptr<Dos> dos = dir.MakeDos();
  EXPECT_EQ(RunTimeErrorOf([&] { AppendFile log(*dos, "SYSOP.LOG"); }), kFileNotFound);
  EXPECT_FALSE(dir.Exists("SYSOP.LOG"));
}

}  // namespace
}  // namespace tovra
