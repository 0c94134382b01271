#include "upload/command_line.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(CommandLineTest, OnlyHelpAndVersionAreTheDoorsOwn) {
  EXPECT_EQ(CommandLineAnswer({}), std::nullopt);
  EXPECT_EQ(CommandLineAnswer({"COM1", "38400", "/bbs/door.sys"}), std::nullopt);
  EXPECT_EQ(CommandLineAnswer({"--helpme"}), std::nullopt);
  for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"x", "-h", "--version"}}) {
    ASSERT_TRUE(CommandLineAnswer(args));
    EXPECT_EQ(CommandLineAnswer(args)->rfind("usage: tovra", 0), 0u);
  }
  ASSERT_TRUE(CommandLineAnswer({"--version", "--help"}));
  EXPECT_EQ(CommandLineAnswer({"--version", "--help"})->rfind("tovra ", 0), 0u);
}

}  // namespace
}  // namespace tovra
