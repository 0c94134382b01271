#include "upload/check_time.h"

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "fake_clock.h"
#include "fake_line.h"
#include "fake_screen.h"

namespace tovra {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The checks' time, measured on a steady clock that the test moves: the
// caller found gone at 100 s, the time is up at 160 s and not before.
TEST(CheckTimeTest, TheChecksGetSixtySecondsOnceTheCallerIsGone) {
  static const struct {
    const char* name;
    std::function<void(FakeLine&, KitSettings&, FakeClock&)> leave;
  } kCases[] = {
      {"a hang-up", [](FakeLine& line, KitSettings&, FakeClock&) { line.carrier = false; }},
      {"the time used up",
       [](FakeLine&, KitSettings& settings, FakeClock& clock) {
         settings.minutes_left = 1;
         clock.now = AddSeconds(clock.now, 60);  // a new minute takes the last one
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeScreen screen;
    FakeLine* line = nullptr;
    std::chrono::steady_clock::time_point now{};
    KitEnvironment env;
    env.open_line = [&line](const LineName&, uint8_t) {
      auto l = std::make_unique<FakeLine>();
      line = l.get();
      return l;
    };
    env.use_local_keyboard = false;
    env.screen_mode = ScreenMode{};
    env.steady_now = [&now] { return now; };
    DoorKit kit(clock, screen, std::move(env));
    kit.DoorStart();
    kit.settings.local_only = false;
    kit.OpenLine();
    kit.HoldCallerStops();

    now += seconds(100);
    CheckTime(kit);  // the caller is there: no time runs
    EXPECT_FALSE(kit.TimeWithoutCaller());
    c.leave(*line, kit.settings, clock);
    CheckTime(kit);  // finds him gone
    EXPECT_EQ(kit.TimeWithoutCaller(), std::chrono::steady_clock::duration::zero());
    now += seconds(59) + milliseconds(999);
    EXPECT_NO_THROW(CheckTime(kit));
    EXPECT_FALSE(ChecksTimeUp(kit));
    now += milliseconds(1);
    EXPECT_TRUE(ChecksTimeUp(kit));
    EXPECT_THROW(CheckTime(kit), ChecksOutOfTime);
  }
}

TEST(CheckTimeTest, TheSysopLogLineSaysWhatIsLeft) {
  EXPECT_EQ(ChecksLeftLine(1),
            "-- TOVRA: 1 file left unchecked for the next run: 60 s without "
            "the caller");
  EXPECT_EQ(ChecksLeftLine(12),
            "-- TOVRA: 12 files left unchecked for the next run: 60 s "
            "without the caller");
}

}  // namespace
}  // namespace tovra
