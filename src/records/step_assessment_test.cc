#include "records/step_assessment.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(StepAssessmentTest, TargetDirectories) {
  static const struct {
    const char* target;
    const char* dir;
  } kCases[] = {
      {"C:\\BAD\\GAME.ZIP", "C:\\BAD\\"},
      {"C:/BAD/GAME.ZIP", "C:/BAD/"},
      {"C:BADGAME.ZIP", "C:"},
      {"BAD\\GAME.ZIP", "BAD\\"},
      {"GAME.ZIP", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(TargetDirectory(c.target), c.dir) << c.target;
}

}  // namespace
}  // namespace tovra
