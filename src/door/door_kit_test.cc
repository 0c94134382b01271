/*
 * Drives DoorKit against a fake clock, line and screen, so that minutes pass, carriers drop and
 * sends time out without real waiting. The fixture's Start builds a kit, runs DoorStart and then
 * OpenLine, and clears what they left on the screen and in the counters. A test then scripts the
 * fakes and compares the bytes the caller hears with those shown locally. A run that ends shows up
 * as a thrown Stop, which ExitCodeOf turns into a number. Table tests that call Start for a row
 * get a new kit and a new line with it.
 */
#include "door/door_kit.h"

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "door/keyboard.h"
#include "dos/console_break.h"
#include "fake_clock.h"
#include "fake_line.h"
#include "fake_screen.h"

namespace tovra {
namespace {

// Stands for "no stop" in the tables, so it must differ from the exit codes they compare with.
constexpr int kNoStop = -1;

// Runs `f`; the exit code of the silent stop it throws, or kNoStop.
int ExitCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Stop& stop) {
    // A stop of another kind is reported with its text but does not end the test, and its code is
    // still returned. Exceptions that are not a Stop pass through.
    EXPECT_EQ(stop.kind(), Stop::Kind::kExit) << stop.what();
    return stop.exit_code();
  }
  return kNoStop;
}

// The read end of a pipe that holds `keys` and no writer: a local keyboard
// that has typed `keys` and then nothing more.
class TypedKeys {
 public:
  explicit TypedKeys(std::string_view keys) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // The keys are written before anything reads the pipe, so they must fit its buffer; a longer
    // string would block here.
    EXPECT_EQ(::write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~TypedKeys() { ::close(fd_); }
  // The descriptor stays owned by this object, which must therefore outlive the reading of it.
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The members live through one test, not one table row. A clock time, a callback or a screen error
// set for one row stays set until the test changes it, because Start resets just the screen text
// and the write and reading counts.
class DoorKitTest : public ::testing::Test {
 protected:
  // Exit actions belong to the whole process; ones left from an earlier test would otherwise run
  // in this test's TearDown.
  void SetUp() override { ClearExitActions(); }
  void TearDown() override {
    // The kit and its line still exist here, since the fixture's members are destroyed after
    // TearDown.
    RunExitActions();
    SetReportDescriptor(1);
    SetHangupMeansCarrierLoss(false);
  }

  // A kit on a fake line, started and adjusted as the program does it.
  DoorKit& Start(KitEnvironment env = {}) {
    // The unique_ptr goes to the kit and the test keeps a raw pointer, so `line` is valid only
    // until the next Start replaces that kit.
    env.open_line = [this](const LineName&, uint8_t) {
      auto l = std::make_unique<FakeLine>();
      line = l.get();
      return l;
    };
    // A test that supplies no keyboard gets none, so its result does not depend on the terminal
    // the tests are started from.
    if (!env.open_keyboard) env.use_local_keyboard = false;
    if (!env.screen_mode) env.screen_mode = ScreenMode{};
    // Adds up the pauses instead of sleeping. Start does not reset the sum, so a test that loops
    // over rows has to.
    env.pause = [this](int ms) { paused_ms += ms; };
    kit = std::make_unique<DoorKit>(clock, screen, std::move(env));
    kit->DoorStart();
    // The budget the time tests count from. The first check takes a minute of it, so five minute
    // steps in all use it up.
    kit->settings.minutes_left = 5;
    kit->settings.local_only = false;
    kit->OpenLine();
    // Drops the start-up text and counts, so that expectations cover only what the test itself
    // causes.
    screen.out.clear();
    screen.writes = 0;
    clock.readings = 0;
    return *kit;
  }

  FakeClock clock;
  FakeScreen screen;
  FakeLine* line = nullptr;
  std::unique_ptr<DoorKit> kit;
  int paused_ms = 0;
};

// Keys that arrive together (in one read from the line) are echoed, and
// refused with their BELs, in one send and one write on the local screen.
TEST_F(DoorKitTest, KeysOfOneReadAreEchoedInOneSend) {
  DoorKit& k = Start();
  line->read_size = 4096;
  // 3 + 10000 + 1 = 10004 bytes, which reads of 4096 take in three goes: 4096, 4096 and 1812.
  // Hence the three reads expected below.
  const std::string typed = "ab\x7f" + std::string(10000, 'x') + "\r";
  line->Type(typed);
  // The DEL takes back the b, so 77 of the x's fit beside the a in 78 places. The other 9923 are
  // refused with one BEL each, which the caller hears and the screen does not show.
  EXPECT_EQ(k.ReadLine("", 0, 78), "a" + std::string(77, 'x'));
  EXPECT_EQ(line->output,
            "ab\b \b" + std::string(77, 'x') + std::string(10000 - 77, '\a') + "\r\n");
  EXPECT_EQ(line->reads, 3);
  EXPECT_LE(line->send_calls, line->reads);
  EXPECT_LE(screen.writes, line->reads);
  EXPECT_EQ(screen.out, "ab\b \b" + std::string(77, 'x') + "\r\n");
}

// With the line named "stdio", standard output carries the caller's bytes, so the start-up text
// and the report descriptor move to standard error. When that is the caller's terminal too,
// nothing is left to write on and the descriptor is -1.
TEST_F(DoorKitTest, StartUpLineOnTheLocalScreenOnly) {
  static const struct {
    const char* name;
    std::string line_name;
    bool terminal;
    bool callers_line;
    std::string out, err;
    int report_fd;
  } kCases[] = {
      {"redirected", "", false, false, "\r\n\xFE TOVRA door kit 1.0\r\n", "", 1},
      {"terminal", "", true, false, "\x1b[2J\x1b[H\r\n\xFE TOVRA door kit 1.0\r\n", "", 1},
      {"stdio", "stdio", false, false, "", "\r\n\xFE TOVRA door kit 1.0\r\n", 2},
      // Standard error is the caller's terminal: nothing shown, no report.
      {"stdio on the caller's terminal", "stdio", true, true, "", "", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // DoorStart is tested by itself here, so each row has its own clock and screen in place of the
    // fixture's, whose Start would also open the line and clear the text under test.
    FakeClock case_clock;
    FakeScreen case_screen;
    KitEnvironment env;
    env.line_name = c.line_name;
    env.screen_mode = ScreenMode{c.terminal, false, c.callers_line};
    bool opened = false;
    env.open_line = [&](const LineName&, uint8_t) {
      opened = true;
      return std::make_unique<FakeLine>();
    };
    DoorKit k(case_clock, case_screen, env);
    k.DoorStart();
    EXPECT_EQ(case_screen.out, c.out);
    EXPECT_EQ(case_screen.err, c.err);
    EXPECT_EQ(ReportDescriptor(), c.report_fd);
    // Opening the line is left to OpenLine, and start-up must not use up a minute by looking at
    // the clock.
    EXPECT_FALSE(opened);
    EXPECT_EQ(case_clock.readings, 0);
    // The descriptor is shared by the process, and the next row must not inherit it.
    SetReportDescriptor(1);
  }
}

// The switch has to be in the environment before Start, because the request is made while the line
// is being opened.
TEST_F(DoorKitTest, FlowControlAskedForUnlessOutbuff) {
  for (bool no_wait : {false, true}) {
    SCOPED_TRACE(no_wait);
    KitEnvironment env;
    env.output_no_wait = no_wait;
    Start(env);
    EXPECT_EQ(line->flow_control_requested, !no_wait);
  }
}

// A step is taken when the minute differs from that of the check before, whichever way and however
// far it moved: 10:00 then 10:30 takes 5 to 4 to 3, and so does 10:05 then 10:04. A first check at
// 0:00 takes nothing, so 5 stays 5. In the last row five checks count 4, 3, 2, 1, 0, and reaching
// 0 ends the run.
TEST_F(DoorKitTest, MinuteSteps) {
  static const struct {
    const char* name;
    std::vector<LocalTime> clock;  // the time at each SendText
    int exit_code;                 // of the last SendText
    int minutes_left;
  } kCases[] = {
      {"the first check steps", {At(10, 0)}, kNoStop, 4},
      {"not at midnight", {At(0, 0)}, kNoStop, 5},
      {"one step per minute", {At(10, 0), At(10, 0, 59), At(10, 1)}, kNoStop, 3},
      {"thirty minutes are one step", {At(10, 0), At(10, 30)}, kNoStop, 3},
      {"the clock turned back", {At(10, 5), At(10, 4)}, kNoStop, 3},
      {"the fourth step after the first ends the run",
       {At(10, 0), At(10, 1), At(10, 2), At(10, 3), At(10, 4)},
       kExitTimeUsedUp,
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorKit& k = Start();
    int code = kNoStop;
    for (const LocalTime& t : c.clock) {
      clock.now = t;
      // Only the code of the last send is compared; the minutes left show what the earlier ones
      // did.
      code = ExitCodeOf([&] { k.SendText(0, 7, 0, "x"); });
    }
    EXPECT_EQ(code, c.exit_code);
    EXPECT_EQ(k.settings.minutes_left, c.minutes_left);
  }
}

// The stop rings three BELs, and a warning one BEL a minute before it. With a limit of 2 that is
// one BEL at 10:01 and three at 10:02, four in all. In the last row the limit of 4 and the 5
// minutes both run out at 10:04, and the time wins: one warning is heard but not the three BELs of
// the inactivity stop.
TEST_F(DoorKitTest, InactivityWhileWaitingForAKey) {
  static const struct {
    int limit;
    int16_t minutes_left;
    int exit_code;
    std::string bells;   // what the caller hears
    int minutes_waited;  // clock minutes from the start of the wait to the stop
  } kCases[] = {
      {1, 100, kExitInactivity, "\a\a\a", 1},  // no warning first
      {2, 100, kExitInactivity, "\a\a\a\a", 2}, {5, 100, kExitInactivity, "\a\a\a\a", 5},
      {0, 5, kExitTimeUsedUp, "", 4},  // 255 after the first change
      {4, 5, kExitTimeUsedUp, "\a", 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.limit);
    DoorKit& k = Start();
    k.settings.inactivity_limit = static_cast<uint8_t>(c.limit);
    k.settings.minutes_left = c.minutes_left;
    clock.now = At(10, 0);
    // Each reading moves the clock on 20 seconds, so the minute changes at every third reading.
    clock.seconds_per_reading = 20;
    LocalTime last;
    clock.on_reading = [&](int) { last = clock.now; };
    paused_ms = 0;
    EXPECT_EQ(ExitCodeOf([&] { k.ReadLine("", 0, 78); }), c.exit_code);
    EXPECT_EQ(line->output, c.bells);
    EXPECT_EQ(screen.out, "");  // the bells are not copied to the screen
    // Minutes since 10:00 at the latest reading; a stop at 10:04 gives 4.
    EXPECT_EQ(last.hour * 60 + last.minute - 10 * 60, c.minutes_waited);
    // The second of pause belongs to the inactivity stop; running out of time does not pause.
    EXPECT_EQ(paused_ms, c.exit_code == kExitInactivity ? 1000 : 0);
  }
}

// Each key restarts the idle count. With a limit of 2, a single minute change already reaches the
// warning, so BELs come at 10:01, 10:02 and 10:03, between keys at half past; at 10:04 the five
// minutes are gone. With a limit of 3, one change is too few to warn.
TEST_F(DoorKitTest, ACallerTypingEveryMinuteRunsOutOfTimeOnly) {
  static const struct {
    int limit;
    std::string heard;
  } kCases[] = {
      {2, "a\aa\aa\aa"},  // warned at every minute change, never stopped
      {3, "aaaa"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.limit);
    DoorKit& k = Start();
    k.settings.inactivity_limit = static_cast<uint8_t>(c.limit);
    // A key at half past every minute; the minute changes while the kit
    // waits for the next one.
    clock.now = At(10, 0);
    // Steps of 5 seconds from 10:00 land exactly on second 30, so the comparison below is met once
    // a minute.
    clock.seconds_per_reading = 5;
    clock.on_reading = [&](int) {
      if (clock.now.second == 30) line->Type("a");
    };
    EXPECT_EQ(ExitCodeOf([&] { k.ReadLine("", 0, 78); }), kExitTimeUsedUp);
    EXPECT_EQ(line->output, c.heard);
  }
}

// One minute left and no carrier would each end the run at a clock check, so getting through with
// no reading shows that none was made.
TEST_F(DoorKitTest, SendNewLineMakesNoClockCheck) {
  DoorKit& k = Start();
  k.settings.minutes_left = 1;
  line->carrier = false;
  EXPECT_EQ(ExitCodeOf([&] { k.SendNewLine(); }), kNoStop);
  EXPECT_EQ(line->output, "\r\n");
  EXPECT_EQ(screen.out, "\r\n");
  EXPECT_EQ(clock.readings, 0);
}

// Each CheckClock reads the clock once and sends nothing. The first takes 5 to 4, and the second
// finds the same minute and leaves it at 4.
TEST_F(DoorKitTest, CheckClockAlone) {
  DoorKit& k = Start();
  clock.now = At(10, 0);
  EXPECT_EQ(ExitCodeOf([&] { k.CheckClock(); }), kNoStop);
  EXPECT_EQ(ExitCodeOf([&] { k.CheckClock(); }), kNoStop);  // the same minute: no step
  EXPECT_EQ(k.settings.minutes_left, 4);
  EXPECT_EQ(clock.readings, 2);
  EXPECT_EQ(line->output, "");
  EXPECT_EQ(screen.out, "");

  // The clock still stands at 10:00, so the lost carrier is noticed without a minute change.
  line->carrier = false;
  EXPECT_EQ(ExitCodeOf([&] { k.CheckClock(); }), kExitCarrierLost);
  // The carrier comes back first, so that the next stop can come only from the time: 10:01 takes
  // the last minute.
  line->carrier = true;
  k.settings.minutes_left = 1;
  clock.now = At(10, 1);
  EXPECT_EQ(ExitCodeOf([&] { k.CheckClock(); }), kExitTimeUsedUp);
}

// The reading at which the carrier drops picks the check that finds it. SendText in the start
// colour 15 makes two checks, one before and one after the text, so a drop at the second leaves
// "hello" already sent. SendLine, dropped at its first, sends nothing.
TEST_F(DoorKitTest, CarrierLost) {
  static const struct {
    const char* name;
    int drop_at_reading;  // 1: before the first clock reading
    std::function<void(DoorKit&)> run;
    std::string sent;
  } kCases[] = {
      {"SendLine", 1, [](DoorKit& k) { k.SendLine(0, 7, 0, "hello"); }, ""},
      {"SendText, at its last check", 2, [](DoorKit& k) { k.SendText(0, 15, 0, "hello"); },
       "hello"},
      {"waiting for a key", 5, [](DoorKit& k) { k.ReadLine("", 0, 78); }, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorKit& k = Start();
    clock.on_reading = [&](int reading) {
      if (reading == c.drop_at_reading) line->carrier = false;
    };
    EXPECT_EQ(ExitCodeOf([&] { c.run(k); }), kExitCarrierLost);
    EXPECT_EQ(line->output, c.sent);
  }
}

// Two things can time out: the wait for room before a send, and the send itself. With
// output_no_wait the first is skipped, so a line without room still gets "hi", while a send that
// times out ends the run either way.
TEST_F(DoorKitTest, SendTimeOut) {
  static const struct {
    bool no_wait;
    bool room;
    bool times_out;
    int exit_code;
    std::string sent;
  } kCases[] = {
      {false, true, false, kNoStop, "hi\r\n"},     {false, true, true, kExitSendTimeout, ""},
      {false, false, false, kExitSendTimeout, ""},  // no room within the time-out
      {true, false, false, kNoStop, "hi\r\n"},      // OUTBUFF: room not asked for
      {true, true, true, kExitSendTimeout, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.no_wait << c.room << c.times_out);
    KitEnvironment env;
    env.output_no_wait = c.no_wait;
    DoorKit& k = Start(env);
    line->room = c.room;
    line->send_times_out = c.times_out;
    EXPECT_EQ(ExitCodeOf([&] { k.SendLine(0, 7, 0, "hi"); }), c.exit_code);
    EXPECT_EQ(line->output, c.sent);
    // SendNewLine sends as well, and stops the same way.
    EXPECT_EQ(ExitCodeOf([&] { k.SendNewLine(); }), c.exit_code);
  }
}

// Held, the caller's stops keep the first one: nothing more goes to the
// caller, the local screen says so once and keeps its copies, and EndHold
// ends the run with its exit code.
TEST_F(DoorKitTest, HeldStopsEndTheRunOnlyAtEndHold) {
  // `exit_code` is the stop set up before the first held line, and a null `notice` goes with the
  // row that sets up none.
  static const struct {
    const char* name;
    std::function<void(DoorKit&, FakeLine&, FakeClock&)> stop;
    int exit_code;
    const char* notice;
  } kCases[] = {
      {"carrier lost", [](DoorKit&, FakeLine& l, FakeClock&) { l.carrier = false; },
       kExitCarrierLost, "The caller hung up"},
      {"time used up",
       [](DoorKit& k, FakeLine&, FakeClock& kit_clock) {
         k.settings.minutes_left = 1;
         kit_clock.now = At(11, 0);
       },
       kExitTimeUsedUp, "The time is used up"},
      {"send time-out", [](DoorKit&, FakeLine& l, FakeClock&) { l.send_times_out = true; },
       kExitSendTimeout, "The caller's line takes nothing more"},
      {"nothing", [](DoorKit&, FakeLine&, FakeClock&) {}, kNoStop, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorKit& k = Start();
    // Sent before the hold, so it reaches the caller in every row and shows that the line worked
    // until then.
    k.SendLine(0, 7, 0, "before");
    k.HoldCallerStops();
    c.stop(k, *line, clock);
    EXPECT_EQ(ExitCodeOf([&] {
                k.SendLine(0, 7, 0, "first");
                // In the "nothing" row this is the first stop, not a later one. "first" has
                // already gone out, "second" no longer does, and EndHold ends with the carrier
                // code.
                line->carrier = false;  // a later stop changes nothing
                k.CheckClock();
                k.SendLine(0, 7, 0, "second");
              }),
              kNoStop);
    EXPECT_EQ(line->output, c.exit_code == kNoStop ? "before\r\nfirst\r\n" : "before\r\n");
    // The screen goes on getting text after the caller's side has stopped.
    EXPECT_NE(screen.out.find("second\r\n"), std::string::npos);
    if (c.notice) {
      EXPECT_NE(screen.out.find(c.notice), std::string::npos) << screen.out;
    }
    EXPECT_EQ(ExitCodeOf([&] { k.EndHold(); }),
              c.exit_code == kNoStop ? kExitCarrierLost : c.exit_code);
  }
}

// Text and line end share 255 characters: 253 leave room for CR and LF, 254 for the CR alone, 255
// for neither.
TEST_F(DoorKitTest, SendLineCutsItsLineEndAt255) {
  static const struct {
    size_t length;
    std::string end;
  } kCases[] = {
      {253, "\r\n"}, {254, "\r"}, {255, ""}, {300, ""},  // the text itself is cut to 255
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    DoorKit& k = Start();
    std::string text(c.length, 'x');
    k.SendLine(0, 7, 0, text);
    std::string expected = std::string(std::min<size_t>(c.length, 255), 'x') + c.end;
    EXPECT_EQ(line->output, expected);
    EXPECT_EQ(screen.out, expected);
  }
}

// The BEL in the middle must not split the text. The line gets 100 + 1 + 100 + 2 = 203 bytes in
// one send, and the screen the same without the BEL, 202 bytes in one write.
TEST_F(DoorKitTest, OneSendAndOneScreenWritePerText) {
  DoorKit& k = Start();
  std::string text = std::string(100, 'x') + "\a" + std::string(100, 'y');
  k.SendLine(0, 7, 0, text);
  EXPECT_EQ(line->send_calls, 1);
  EXPECT_EQ(screen.writes, 1);
  EXPECT_EQ(line->output, text + "\r\n");
  EXPECT_EQ(screen.out, std::string(100, 'x') + std::string(100, 'y') + "\r\n");
}

// With a caller on the line, `snoop` decides whether the screen gets a copy, and that copy loses
// its BEL. In local-only mode the screen is the sole output, so it keeps the BEL and `snoop` makes
// no difference.
TEST_F(DoorKitTest, WhereTheTextGoes) {
  static const struct {
    bool local_only;
    bool snoop;
    std::string line, screen;
  } kCases[] = {
      {false, true, "a\ab\r\n", "ab\r\n"},
      {false, false, "a\ab\r\n", ""},
      {true, true, "", "a\ab\r\n"},
      {true, false, "", "a\ab\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.local_only << c.snoop);
    DoorKit& k = Start();
    k.settings.local_only = c.local_only;
    k.settings.snoop = c.snoop;
    line->carrier = !c.local_only;  // never asked for while LocalOnly is on
    k.SendLine(0, 7, 0, "a\ab");
    EXPECT_EQ(line->output, c.line);
    EXPECT_EQ(screen.out, c.screen);
  }
}

// A text costs two readings and a colour change one more. So 7 after the start colour makes 3, a
// second text in 7 adds 2 for 5, and 15, the start colour, makes 2. Stopped output is skipped,
// readings included, only when the stop keys are active too.
TEST_F(DoorKitTest, ClockChecksOfATextAndItsColours) {
  static const struct {
    const char* name;
    bool stop_keys, stopped;
    std::vector<int> foregrounds;
    int readings;
  } kCases[] = {
      {"a new colour costs a check", false, false, {7}, 3},
      {"the same colour again does not", false, false, {7, 7}, 5},
      {"the start colours", false, false, {15}, 2},
      {"output stopped: nothing at all", true, true, {7}, 0},
      {"stopped without stop keys", false, true, {7}, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorKit& k = Start();
    k.settings.stop_keys_active = c.stop_keys;
    k.settings.output_stopped = c.stopped;
    for (int fg : c.foregrounds) k.SendText(0, static_cast<uint8_t>(fg), 0, "x");
    EXPECT_EQ(clock.readings, c.readings);
    // No readings and no output go together: a text that is sent is also checked.
    EXPECT_EQ(line->output.empty(), c.readings == 0);
  }
}

TEST_F(DoorKitTest, AFailingScreenWriteStopsWithItsError) {
  DoorKit& k = Start();
  // ExitCodeOf does not fit here, since it expects an exit stop and this one is a runtime error
  // with a number.
  screen.error = kDiskWriteError;
  try {
    k.SendLine(0, 7, 0, "x");
    FAIL() << "no stop";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.kind(), Stop::Kind::kRuntimeError);
    EXPECT_EQ(stop.error_number(), kDiskWriteError);
  }
}

// `typed` is the line returned, `heard` what the caller gets and `shown` what the screen gets. In
// the row of erase keys, b, c and d are each taken back by a different code, which leaves "ae",
// and each erase is echoed as back, blank, back. Strings holding a NUL are given a length, as the
// literal would otherwise end there.
TEST_F(DoorKitTest, ReadLine) {
  static const struct {
    const char* name;
    std::string caller_keys;
    std::string local_keys;
    bool local_only;
    std::string echo;
    uint16_t upper_case;
    uint16_t max_length;
    bool accept_control_keys;
    std::string typed, heard, shown;
  } kCases[] = {
      {"plain", "abc\r", "", false, "", 0, 78, false, "abc", "abc\r\n", "abc\r\n"},
      {"erase on an empty line",
       "\b\x7f\x10"
       "ab\r",
       "", false, "", 0, 78, false, "ab", "ab\r\n", "ab\r\n"},
      {"erase keys 8, 16, 127",
       "ab\bc\x10"
       "d\x7f"
       "e\r",
       "", false, "", 0, 78, false, "ae", "ab\b \bc\b \bd\b \be\r\n", "ab\b \bc\b \bd\b \be\r\n"},
      {"a full line rings the caller only", "abcd\r", "", false, "", 0, 3, false, "abc",
       "abc\a\r\n", "abc\r\n"},
      {"78 characters", std::string(80, 'x') + "\r", "", false, "", 0, 78, false,
       std::string(78, 'x'), std::string(78, 'x') + "\a\a\r\n", std::string(78, 'x') + "\r\n"},
      {"control codes ignored", std::string("\0\x01\x06\t\x0e\x0f\x11\x1b\x1c\x80\xff", 11) + "a\r",
       "", false, "", 0, 78, false, "a", "a\r\n", "a\r\n"},
      // The screen is no UTF-8 terminal: 0x80 is shown as '?'.
      {"control codes taken", std::string("\0\x01\x06\t\x1b\x80\xff", 7) + "\r", "", false, "", 0,
       78, true, std::string("\0\x01\x06\t\x1b\x80\xff", 7),
       std::string("\0\x01\x06\t\x1b\x80\xff\r\n", 9), std::string("\0\x01\x06\t\x1b?\xff\r\n", 9)},
      {"7, 11 and 12 are always typed", "\a\x0b\x0c\r", "", false, "", 0, 78, false, "\a\x0b\x0c",
       "\a\x0b\x0c\r\n", "\x0b\x0c\r\n"},
      {"the caller's escape sequences are no characters",
       "abcX\x1b[3~\x1b[D\x1b[1~\x1b[4~\x1bOP\x1b[1;5C\x1b[[A\r", "", false, "", 0, 78, true,
       "abcX", "abcX\r\n", "abcX\r\n"},
      {"the caller's ESC before an ordinary key", "\x1bx\r", "", false, "", 0, 78, false, "x",
       "x\r\n", "x\r\n"},
      {"upper case", "aBz{\r", "", false, "", 1, 78, false, "ABZ{", "ABZ{\r\n", "ABZ{\r\n"},
      {"upper-case switch other than 1", "ab\r", "", false, "", 2, 78, false, "ab", "ab\r\n",
       "ab\r\n"},
      {"echo text", "ab\bc\r", "", false, "*", 0, 78, false, "ac", "**\b \b*\r\n", "**\b \b*\r\n"},
      {"local keys, extended ones dropped", "", "x\x1b[Ay\x1bOP\x1b[15~\x1b[[Az\r", false, "", 0,
       78, false, "xyz", "xyz\r\n", "xyz\r\n"},
      {"ESC before an ordinary key", "",
       "\x1b"
       "a\r",
       false, "", 0, 78, true,
       "\x1b"
       "a",
       "\x1b"
       "a\r\n",
       "\x1b"
       "a\r\n"},
      {"a lone ESC at the end of the keys", "\r", "a\x1b", false, "", 0, 78, true, "a\x1b",
       "a\x1b\r\n", "a\x1b\r\n"},
      {"local only", "xyz", "ab\bcdef\r", true, "", 0, 3, false, "acd", "", "ab\b \bcd\a\a\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Declared before the kit starts, as the keyboard reads from this pipe's descriptor.
    TypedKeys local(c.local_keys);
    KitEnvironment env;
    env.open_keyboard = [&] { return std::make_unique<Keyboard>(local.fd()); };
    DoorKit& k = Start(env);
    // Caller and local keys are both ready before the reading starts. In the row with the lone ESC
    // the caller's CR is there at once, yet the local "a" and ESC are taken first and get into the
    // line.
    line->Type(c.caller_keys);
    k.settings.local_only = c.local_only;
    k.settings.accept_control_keys = c.accept_control_keys;
    std::string typed;
    EXPECT_EQ(ExitCodeOf([&] { typed = k.ReadLine(c.echo, c.upper_case, c.max_length); }), kNoStop);
    EXPECT_EQ(typed, c.typed);
    EXPECT_EQ(line->output, c.heard);
    EXPECT_EQ(screen.out, c.shown);
    // Runs while `local` still holds its descriptor open, which it closes at the end of the row.
    RunExitActions();
  }
}

// Line ends, over several lines: what follows one line's end belongs to
// the next line.
TEST_F(DoorKitTest, LineEndsFromTheCaller) {
  static const struct {
    const char* name;
    std::string caller_keys;
    std::vector<std::string> lines;
  } kCases[] = {
      {"CR", "one\rtwo\r", {"one", "two"}},
      {"CR LF is one line end", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF alone ends a line", "one\ntwo\n", {"one", "two"}},
      {"LF LF is two line ends", "one\n\n", {"one", ""}},
      {"CR CR LF is two line ends", "one\r\r\n", {"one", ""}},
      {"CR NUL is a CR", std::string("one\r\0two\r\0", 10), {"one", "two"}},
      {"an LF after another key is a line end", "one\r\x1b[A\ntwo\r", {"one", "", "two"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DoorKit& k = Start();
    line->Type(c.caller_keys);
    std::vector<std::string> lines;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // Each call must stop at its own line end and leave the rest of the input for the next call.
      EXPECT_EQ(ExitCodeOf([&] { lines.push_back(k.ReadLine("", 0, 78)); }), kNoStop);
    }
    EXPECT_EQ(lines, c.lines);
    // Whatever is left is no key: the caller hanging up now ends the run.
    line->on_wait = [&](int) { line->carrier = false; };
    // An LF or NUL still waiting after the last CR must be taken without ending a line; otherwise
    // this call would return an empty line instead of stopping.
    EXPECT_EQ(ExitCodeOf([&] { k.ReadLine("", 0, 78); }), kExitCarrierLost);
    EXPECT_TRUE(line->input.empty());
    RunExitActions();
  }
}

// A sequence whose bytes come in several reads is still one key, and an
// ESC waits for the byte after it however long that takes.
TEST_F(DoorKitTest, ASequenceSplitAcrossReadsIsOneKey) {
  DoorKit& k = Start();
  k.settings.accept_control_keys = true;
  // Plenty of minutes, so that waiting for the pieces cannot end the run.
  k.settings.minutes_left = 100;
  clock.seconds_per_reading = 1;
  // The pieces spell a, b, one extended key from ESC to D, c, an ESC, x and CR. The extended key
  // is dropped, while the second ESC is followed by an ordinary x and so stays in the line.
  const std::vector<std::string> reads = {"ab\x1b", "[", "1;5", "Dc\x1b", "x\r"};
  size_t next = 0;
  line->on_wait = [&](int) {
    if (next < reads.size()) line->Type(reads[next++]);
  };
  std::string typed;
  EXPECT_EQ(ExitCodeOf([&] { typed = k.ReadLine("", 0, 78); }), kNoStop);
  EXPECT_EQ(typed, "abc\x1bx");
}

// The bytes of a long sequence are taken a few at a time, with the clock
// checks going on between them.
TEST_F(DoorKitTest, AnEndlessSequenceKeepsTheClockGoing) {
  DoorKit& k = Start();
  line->Type("\x1b[");
  line->Type(std::string(100000, '1'));
  // Each reading is a new minute, so the 5 minutes are gone after a handful of checks.
  clock.seconds_per_reading = 60;
  EXPECT_EQ(ExitCodeOf([&] { k.ReadLine("", 0, 78); }), kExitTimeUsedUp);
  // Input left over shows that the time ran out while the sequence was still being taken, not
  // after it had been read to its end.
  EXPECT_FALSE(line->input.empty());
}

TEST_F(DoorKitTest, AnExtendedKeyRestartsTheWait) {
  // The idle count starts again after an arrow key: with a limit of 2, a
  // minute change, an arrow key and another minute change give two
  // warnings and no stop.
  int keys_fd[2];
  // Unlike TypedKeys, this pipe keeps its write end open, so that a key can be typed in the middle
  // of the wait.
  ASSERT_EQ(::pipe(keys_fd), 0);
  KitEnvironment env;
  env.open_keyboard = [&] { return std::make_unique<Keyboard>(keys_fd[0]); };
  DoorKit& k = Start(env);
  k.settings.inactivity_limit = 2;
  k.settings.minutes_left = 100;
  clock.now = At(10, 0);
  clock.seconds_per_reading = 20;
  clock.on_reading = [&](int) {
    // The arrow key comes at 10:01:20, after the warning at 10:01. It makes the change at 10:02 a
    // first one again, which warns instead of stopping, and the CR at 10:02:20 ends the line.
    if (clock.now.minute == 1 && clock.now.second == 20) {
      ASSERT_EQ(::write(keys_fd[1], "\x1b[B", 3), 3);
    }
    if (clock.now.minute == 2 && clock.now.second == 20) line->Type("\r");
  };
  EXPECT_EQ(ExitCodeOf([&] { k.ReadLine("", 0, 78); }), kNoStop);
  EXPECT_EQ(line->output, "\a\a\r\n");
  ::close(keys_fd[0]);
  ::close(keys_fd[1]);
}

// An unset and an empty TOVRA_LINE both give an empty name. OUTBUFF counts only as the word "on"
// in upper or lower case; a blank before it is enough to make it false.
TEST(KitEnvironmentTest, FromTheProcess) {
  static const struct {
    const char* line;
    const char* outbuff;
    std::string line_name;
    bool no_wait;
  } kCases[] = {
      {nullptr, nullptr, "", false},  {"/dev/pts/7", "ON", "/dev/pts/7", true},
      {"stdio", "on", "stdio", true}, {"fd:3", "oN", "fd:3", true},
      {"", "OFF", "", false},         {"", " ON", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << (c.line ? c.line : "unset") << " " << (c.outbuff ? c.outbuff : "unset"));
    if (c.line) {
      setenv("TOVRA_LINE", c.line, 1);
    } else {
      unsetenv("TOVRA_LINE");
    }
    if (c.outbuff) {
      setenv("OUTBUFF", c.outbuff, 1);
    } else {
      unsetenv("OUTBUFF");
    }
    KitEnvironment env = KitEnvironmentFromProcess();
    EXPECT_EQ(env.line_name, c.line_name);
    EXPECT_EQ(env.output_no_wait, c.no_wait);
    EXPECT_TRUE(env.use_local_keyboard);
  }
  // The environment outlives the test, so both variables are removed for whatever runs next.
  unsetenv("TOVRA_LINE");
  unsetenv("OUTBUFF");
}

}  // namespace
}  // namespace tovra
