/*
 * Compares SortNames with std::sort over hand-picked and random names.
 */
#include "dos/directory_names.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(DirectoryNamesTest, SortsInByteOrder) {
  // ABCDEFGH and ABCDEFGHI share their first eight bytes, so only the comparison of whole names
  // can order them.
  std::vector<std::string> names = {"b", "ABCDEFGHIJ", "ABCDEFGH",   "ABCDEFGHI",
                                    "a", "\x81z.zip",  "ABCDEFGHIA", "A",
                                    "",  "\xff",       "Z.ZIP",      "ABCDEFG"};
  std::mt19937 random(1995);
  for (int i = 0; i < 2000; ++i) {
    std::string name;
    for (int n = std::uniform_int_distribution<int>(1, 14)(random); n > 0; --n) {
      // Four letters make shared beginnings frequent, and the bytes above 0x7f would sort first if
      // compared as signed.
      name += "AB\x80\xfe"[std::uniform_int_distribution<int>(0, 3)(random)];
    }
    names.push_back(name);
  }
  std::vector<std::string> want = names;
  std::sort(want.begin(), want.end());
  SortNames(names);
  EXPECT_EQ(names, want);
}

}  // namespace
}  // namespace tovra
