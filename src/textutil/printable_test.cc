#include "textutil/printable.h"

#include <string>

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Codes 0 to 31 and DEL are control characters; the blank and bytes 128 to
// 255 (code page 437) are not.
TEST(PrintableTest, ControlCharactersAreTheLowCodesAndDel) {
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  std::string shown = Printable(every);
  for (int c = 0; c < 256; ++c) {
    const bool control = c < 32 || c == 127;
    EXPECT_EQ(IsControlCharacter(static_cast<char>(c)), control) << c;
    EXPECT_EQ(HasControlCharacter(std::string(1, static_cast<char>(c))), control) << c;
    EXPECT_EQ(shown[c], control ? '?' : static_cast<char>(c)) << c;
  }
  EXPECT_FALSE(HasControlCharacter("CAF\x82.ZIP"));
  EXPECT_TRUE(HasControlCharacter(std::string("A\0B", 3)));
}

}  // namespace
}  // namespace tovra
