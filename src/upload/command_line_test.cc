/*
 * Calls the argument parsers with small literal lists to fix which arguments are the door's own
 * and which pass by as the BBS's.
 */
#include "upload/command_line.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(CommandLineTest, OnlyHelpAndVersionAreTheDoorsOwn) {
  EXPECT_EQ(CommandLineAnswer({}), std::nullopt);
  EXPECT_EQ(CommandLineAnswer({"COM1", "38400", "/bbs/door.sys"}), std::nullopt);
  EXPECT_EQ(CommandLineAnswer({"--helpme"}), std::nullopt);
  // The first element spells out its type because the bare braces after it give the compiler
  // nothing to deduce one from.
  for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"x", "-h", "--version"}}) {
    ASSERT_TRUE(CommandLineAnswer(args));
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(CommandLineAnswer(args)->rfind("usage: tovra", 0), 0u);
  }
  ASSERT_TRUE(CommandLineAnswer({"--version", "--help"}));
  EXPECT_EQ(CommandLineAnswer({"--version", "--help"})->rfind("tovra ", 0), 0u);
}

TEST(CommandLineTest, AdmitIsTheSysopsFirstArgument) {
  EXPECT_EQ(AdmitRequested({}), std::nullopt);
  EXPECT_EQ(AdmitRequested({"COM1", "--admit", "GAME.ZIP"}), std::nullopt);  // a BBS's own
  std::optional<AdmitRequest> asked = AdmitRequested({"--admit", "GAME.ZIP"});
  ASSERT_TRUE(asked);
  EXPECT_TRUE(asked->usable);
  EXPECT_EQ(asked->name, "GAME.ZIP");
  // Each misuse must still give a request, so that it is told apart from a door's run.
  for (auto args : {std::vector<std::string>{"--admit"}, {"--admit", ""}, {"--admit", "A", "B"}}) {
    ASSERT_TRUE(AdmitRequested(args));
    EXPECT_FALSE(AdmitRequested(args)->usable);
  }
  EXPECT_NE(CommandLineAnswer({"--help"})->find("--admit NAME"), std::string::npos);
}

}  // namespace
}  // namespace tovra
