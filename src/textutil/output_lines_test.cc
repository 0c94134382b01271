/*
 * Feeds output to OutputLines in pieces cut at odd places and collects what the callback receives.
 * The table compares the shown lines and the last non-blank one; the second test sends a line of
 * 16 MiB to show that the kept part stays at kMaxLine. Finish follows the last piece each time, as
 * an unended line would not appear without it.
 */
#include "textutil/output_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(OutputLinesTest, LinesFromPieces) {
  const std::string longest = Repeat('a', OutputLines::kMaxLine);
  static const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
    // Blank lines are shown but do not replace this: with three of them after "virus" it is still
    // "virus".
    std::string last;
  } cases[] = {
      {"nothing", {}, {}, ""},
      {"one line", {"OK\n"}, {"OK"}, "OK"},
      {"CR LF", {"OK\r\n"}, {"OK"}, "OK"},
      {"no LF at the end", {"a\nb"}, {"a", "b"}, "b"},
      {"a line across pieces",
       {"Eicar-", "Sig", "nature FOUND\nsc", "an done\n"},
       {"Eicar-Signature FOUND", "scan done"},
       "scan done"},
      {"empty and blank lines are not the last",
       {"virus\n\n  \t\n\r\n"},
       {"virus", "", "  \t", ""},
       "virus"},
      {"a lone CR is kept", {"a\rb\n"}, {"a\rb"}, "a\rb"},
      {"longest kept whole", {longest + "\n"}, {longest}, longest},
      {"cut, the rest dropped up to the LF",
       {Repeat('b', 300), Repeat('c', 5000), "\nnext\n"},
       {Repeat('b', 256), "next"},
       "next"},
      {"cut, then the end", {Repeat('d', 1000)}, {Repeat('d', 256)}, Repeat('d', 256)},
      {"a CR past the cut stays dropped",
       {Repeat('e', 256) + "\r\n"},
       {Repeat('e', 256)},
       Repeat('e', 256)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> shown;
    // Copies the view, since OutputLines clears the buffer behind it right after the callback.
    OutputLines lines([&](std::string_view l) { shown.emplace_back(l); });
    for (const std::string& p : c.pieces) lines.Add(p);
    lines.Finish();
    EXPECT_EQ(shown, c.lines);
    EXPECT_EQ(lines.LastNonEmpty(), c.last);
  }
}

TEST(OutputLinesTest, EndlessLineHoldsAtMostTheLimit) {
  size_t shown = 0;
  OutputLines lines([&](std::string_view l) {
    EXPECT_EQ(l.size(), OutputLines::kMaxLine);
    ++shown;
  });
  const std::string piece(4096, 'y');
  for (int i = 0; i < 4096; ++i) lines.Add(piece);  // 16 MiB, no LF
  // Without an LF nothing may be shown before Finish, however much was dropped.
  EXPECT_EQ(shown, 0u);
  lines.Finish();
  EXPECT_EQ(shown, 1u);
}

}  // namespace
}  // namespace tovra
