/*
 * Runs the kit over real pseudo-terminals and socket pairs, with the test holding the caller's
 * end, and checks the messages for lines that cannot be opened. RealLineTest::Start builds a
 * started kit on a named line; Talk and TelnetTalk then send, type and hang up through the far
 * end. In these talks the typed bytes are written before ReadLine is called, so one thread can
 * play both sides. Exit actions and hang-up handling are not part of a kit, so the fixture resets
 * them around its tests.
 */
#include "door/line_open.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "door/door_kit.h"
#include "door/fd_line.h"
#include "dos/console_break.h"
#include "fake_clock.h"
#include "fake_screen.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

// No value of KitExit is negative, so -1 cannot be mistaken for an exit code of the kit.
constexpr int kNoStop = -1;
constexpr int kPatienceMs = 20 * 1000;

// Only a Stop is turned into a number; another exception passes through and fails the test.
int ExitCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Stop& stop) {
    return stop.exit_code();
  }
  return kNoStop;
}

// Reads from `fd` until `n` bytes have come or the patience runs out.
std::string ReadFor(int fd, size_t n) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of 100 ms brings the loop back to its deadline even when nothing arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    // Never reads past the n bytes asked for: what follows stays in the descriptor for the next
    // ReadFor, as TelnetTalk needs when it reads 6 bytes and later 4.
    ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

void WriteAll(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// One pseudo-terminal; the master is the caller's end.
struct Pty {
  Pty() {
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    path = ::ttyname(slave);
  }
  ~Pty() {
    CloseMaster();
    if (slave >= 0) ::close(slave);
  }
  void CloseMaster() {
    if (master >= 0) ::close(master);
    // Makes a second call harmless: the tests hang up through this and the destructor calls it
    // again, when the number could already belong to another descriptor.
    master = -1;
  }
  int master = -1;
  int slave = -1;
  std::string path;
};

class RealLineTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearExitActions(); }
  void TearDown() override {
    RunExitActions();
    SetHangupMeansCarrierLoss(false);
    SetReportDescriptor(1);
  }

  // A kit on the real line that `line_name` names, started and adjusted as
  // the program does it; the clock stands still.
  DoorKit& Start(const std::string& line_name) {
    KitEnvironment env;
    env.line_name = line_name;
    // Keeps the kit away from the standard input of the test run itself.
    env.use_local_keyboard = false;
    env.screen_mode = ScreenMode{};
    kit = std::make_unique<DoorKit>(clock, screen, env);
    kit->DoorStart();
    // Set after DoorStart, which gives the settings their start values, local_only being true
    // among them, and before OpenLine.
    kit->settings.local_only = false;
    kit->OpenLine();
    return *kit;
  }

  FakeClock clock;
  FakeScreen screen;
  // Declared after clock and screen, so it is destroyed before the two objects it was built on.
  std::unique_ptr<DoorKit> kit;
};

// The talk over one line: what the kit sends arrives byte for byte, what
// the caller types arrives, and the far end hanging up ends the run.
void Talk(DoorKit& kit, int far_end, const std::function<void()>& hang_up) {
  // The length is given by hand: 7 bytes to the first LF, 3 to the second, 4 for the escape
  // sequence and 1 for the bell make 15. The bytes 0x80, 0xFF and a bare LF would show up a line
  // that changes what it carries.
  const std::string text("hello\r\n\x80\xff\n\x1b[0m\a", 15);
  kit.SendText(0, 7, 0, text);
  EXPECT_EQ(ReadFor(far_end, text.size()), text);

  // The literal is split because c is a hex digit and would be drawn into the escape before it.
  WriteAll(far_end,
           "ab\x7f"
           "c\r");
  std::string typed;
  EXPECT_EQ(ExitCodeOf([&] { typed = kit.ReadLine("", 0, 78); }), kNoStop);
  EXPECT_EQ(typed, "ac");
  // The echo counts 8 bytes: a, b, then backspace, space, backspace for the 0x7F, then c, CR and
  // LF.
  EXPECT_EQ(ReadFor(far_end, 8), "ab\b \bc\r\n");

  hang_up();
  EXPECT_EQ(ExitCodeOf([&] { kit.ReadLine("", 0, 78); }), kExitCarrierLost);
}

TEST_F(RealLineTest, PseudoTerminalByPath) {
  Pty pty;
  termios before;
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  DoorKit& k = Start(pty.path);

  termios raw;
  ASSERT_EQ(::tcgetattr(pty.slave, &raw), 0);
  // ECHO would send typed bytes back a second time, ICANON would hold them until a line end, and
  // ISIG would turn some of them into signals.
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&before));

  Talk(k, pty.master, [&] { pty.CloseMaster(); });
}

TEST_F(RealLineTest, ModesGivenBackByTheExitActions) {
  Pty pty;
  termios before;
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  Start(pty.path);
  RunExitActions();
  termios after;
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(RealLineTest, PseudoTerminalAsDescriptor) {
  Pty pty;
  DoorKit& k = Start("fd:" + std::to_string(pty.slave));
  termios raw;
  ASSERT_EQ(::tcgetattr(pty.slave, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);
  // The inherited descriptor keeps its own flags.
  EXPECT_EQ(::fcntl(pty.slave, F_GETFL) & O_NONBLOCK, 0);
  Talk(k, pty.master, [&] { pty.CloseMaster(); });
}

TEST_F(RealLineTest, SocketAsDescriptor) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  DoorKit& k = Start("fd:" + std::to_string(sv[0]));
  Talk(k, sv[1], [&] { ::close(sv[1]); });
  ::close(sv[0]);
}

// The talk over a telnet connection: the offers to echo and to suppress
// go-ahead first, 0xFF doubled on the way out; on the way in, negotiations
// answered and taken out, CR NUL a CR.
void TelnetTalk(DoorKit& kit, int far_end, const std::function<void()>& hang_up) {
  EXPECT_EQ(ReadFor(far_end, 6), "\xff\xfb\x01\xff\xfb\x03");
  kit.SendText(0, 7, 0,
               "a\xff"
               "b");
  EXPECT_EQ(ReadFor(far_end, 4),
            "a\xff\xff"
            "b");

  // Twelve bytes: DO ECHO (3), a, b and 0x7F (3), WILL NAWS (3), then c, CR and NUL (3). The
  // length must be given, since without it the string would end before the NUL, at 11.
  WriteAll(far_end, std::string("\xff\xfd\x01"
                                "ab\x7f"
                                "\xff\xfb\x1f"
                                "c\r\0",
                                12));
  std::string typed;
  EXPECT_EQ(ExitCodeOf([&] { typed = kit.ReadLine("", 0, 78); }), kNoStop);
  EXPECT_EQ(typed, "ac");
  // DO ECHO takes up the offer: no answer. DONT NAWS goes at once, ahead
  // of the echo of the keys that came with it, which goes in one piece.
  EXPECT_EQ(ReadFor(far_end, 11),
            "\xff\xfe\x1f"
            "ab\b \bc\r\n");

  hang_up();
  EXPECT_EQ(ExitCodeOf([&] { kit.ReadLine("", 0, 78); }), kExitCarrierLost);
}

TEST_F(RealLineTest, TelnetOnADescriptor) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  DoorKit& k = Start("telnet:" + std::to_string(sv[0]));
  TelnetTalk(k, sv[1], [&] { ::close(sv[1]); });
  ::close(sv[0]);
}

TEST_F(RealLineTest, DropFileOfTypeTelnet) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ScratchDir dir;
  dir.Write("DOOR32.SYS", "2\r\n" + std::to_string(sv[0]) + "\r\n38400\r\n");
  DoorKit& k = Start("door32:" + dir.Host("DOOR32.SYS"));
  TelnetTalk(k, sv[1], [&] { ::close(sv[1]); });
  ::close(sv[0]);
}

TEST_F(RealLineTest, DropFileOfTypeSerialIsTheDescriptorAsItIs) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ScratchDir dir;
  dir.Write("DOOR32.SYS", "1\n" + std::to_string(sv[0]) + "\n");
  DoorKit& k = Start("door32:" + dir.Host("DOOR32.SYS"));
  // Talk and not TelnetTalk: no offers come first, and 0xFF goes out once.
  Talk(k, sv[1], [&] { ::close(sv[1]); });
  ::close(sv[0]);
}

TEST_F(RealLineTest, BytesTypedBeforeTheFarEndClosesAreStillRead) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  DoorKit& k = Start("fd:" + std::to_string(sv[0]));
  WriteAll(sv[1], "ok\r");
  // Only the sending side is shut, so the echo still has somewhere to go while the kit meets the
  // end of input behind the three bytes.
  ASSERT_EQ(::shutdown(sv[1], SHUT_WR), 0);  // the caller's side is done
  std::string typed;
  EXPECT_EQ(ExitCodeOf([&] { typed = k.ReadLine("", 0, 78); }), kNoStop);
  EXPECT_EQ(typed, "ok");
  EXPECT_EQ(ExitCodeOf([&] { k.ReadLine("", 0, 78); }), kExitCarrierLost);
  ::close(sv[1]);
  ::close(sv[0]);
}

TEST_F(RealLineTest, WritingToAGoneFarEndIsALostCarrier) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  DoorKit& k = Start("fd:" + std::to_string(sv[0]));
  ::close(sv[1]);
  // No SIGPIPE: the send drops the bytes and the carrier test ends the run.
  EXPECT_EQ(ExitCodeOf([&] { k.SendNewLine(); }), kNoStop);
  EXPECT_EQ(ExitCodeOf([&] { k.SendText(0, 7, 0, "x"); }), kExitCarrierLost);
  ::close(sv[0]);
}

TEST_F(RealLineTest, RoomForOutputFollowsTheDescriptor) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto line = FdLine::Open("fd", {sv[0], sv[0], false});
  EXPECT_TRUE(line->RoomForOutput());
  EXPECT_FALSE(line->serial());
  // Fill the socket from the line's own end until it takes no more.
  int flags = ::fcntl(sv[0], F_GETFL);
  ::fcntl(sv[0], F_SETFL, flags | O_NONBLOCK);
  char block[4096] = {};
  while (::send(sv[0], block, sizeof block, MSG_DONTWAIT) > 0) {
  }
  ::fcntl(sv[0], F_SETFL, flags);
  EXPECT_FALSE(line->RoomForOutput());
  EXPECT_FALSE(line->WaitForRoom(0));
  ::close(sv[1]);
  ::close(sv[0]);
}

// Waits up to the patience for a child; kills it when it is still there.
int WaitForChild(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    // poll ignores a negative descriptor, so this is a pause of 20 ms between two looks.
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 20);
  }
  // A child ended by a signal gives -1 as well, which matches no expected exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RealLineTest, StandardInputAndOutput) {
  Pty pty;
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child closes its copy of the master: a terminal hangs up only when the last copy is
  // closed, and the parent has to be the one to do it.
  if (pid == 0) {
    // The child: the pseudo-terminal on standard input and output.
    ::dup2(pty.slave, 0);
    ::dup2(pty.slave, 1);
    ::close(pty.master);
    // 50 stays when the child gets to its end without a stop. The parent sees only the terminal
    // and this exit code, so a run without a stop and a foreign exception have numbers of their
    // own.
    int code = 50;
    try {
      FakeClock case_clock;
      FakeScreen case_screen;
      KitEnvironment env;
      env.line_name = "stdio";
      env.screen_mode = ScreenMode{};
      DoorKit k(case_clock, case_screen, env);
      k.DoorStart();
      k.settings.local_only = false;
      k.OpenLine();
      k.SendLine(0, 7, 0, "hi");
      std::string typed = k.ReadLine("", 0, 78);
      k.SendLine(0, 7, 0, "got " + typed);
      // The screen copy went to standard error, the report follows it.
      if (case_screen.out.empty() && case_screen.err.find("got yo") != std::string::npos &&
          ReportDescriptor() == 2) {
        // Reached only if the checks held. The read then ends with the lost carrier, code 1; a
        // failed check skips it and leaves 50.
        k.ReadLine("", 0, 78);
      }
    } catch (const Stop& stop) {
      code = stop.exit_code();
    } catch (...) {
      code = 99;
    }
    ::_exit(code);
  }
  ::close(pty.slave);
  pty.slave = -1;
  EXPECT_EQ(ReadFor(pty.master, 4), "hi\r\n");  // raw: no CR added to the LF
  WriteAll(pty.master, "yo\r");
  // 4 bytes of echo, "yo" CR LF, and 8 of the answer, "got yo" CR LF, make 12.
  EXPECT_EQ(ReadFor(pty.master, 12), "yo\r\ngot yo\r\n");
  pty.CloseMaster();
  EXPECT_EQ(WaitForChild(pid), kExitCarrierLost);
}

TEST(OpenNamedLineTest, LinesThatCannotBeOpened) {
  // Opening and closing a file yields a number that is not open just now.
  int closed_fd = ::open("/dev/null", O_RDONLY);
  ::close(closed_fd);
  const std::string closed = std::to_string(closed_fd);
  ScratchDir dir;
  dir.Write("TELNET.SYS", "2\r\n" + closed + "\r\n");
  dir.Write("SERIAL.SYS", "1\r\n" + closed + "\r\n");
  // Refused while the drop file is read, whereas the closed handles above pass the parsing and
  // fail only at the opening.
  dir.Write("NEGATIVE.SYS", "2\r\n-1\r\n");
  dir.Write("SHORT.SYS", "2\r\n");
  const std::string drop = "door32:" + dir.path() + "/";
  // The name "fd:" shows as "fd::" in its message: it ends in a colon and the message adds its
  // own.
  const struct {
    std::string name;
    std::string message;
  } kCases[] = {
      {"/dev/no-such-line",
       "Cannot open the caller's line /dev/no-such-line: No such file or directory"},
      {"/dev/null", "Cannot open the caller's line /dev/null: not a terminal device"},
      {"fd:x", "Cannot open the caller's line fd:x: not a descriptor number"},
      {"fd:", "Cannot open the caller's line fd:: not a descriptor number"},
      {"fd:-1", "Cannot open the caller's line fd:-1: not a descriptor number"},
      {"fd:" + closed, "Cannot open the caller's line fd:" + closed + ": Bad file descriptor"},
      {"telnet:", "Cannot open the caller's line telnet:: not a descriptor number"},
      {"telnet:-3", "Cannot open the caller's line telnet:-3: not a descriptor number"},
      {"telnet:" + closed,
       "Cannot open the caller's line telnet:" + closed + ": Bad file descriptor"},
      {drop + "MISSING.SYS",
       "Cannot open the caller's line " + drop + "MISSING.SYS: No such file or directory"},
      {drop + "SHORT.SYS",
       "Cannot open the caller's line " + drop + "SHORT.SYS: the drop file has fewer than 2 lines"},
      {drop + "NEGATIVE.SYS", "Cannot open the caller's line " + drop +
                                  "NEGATIVE.SYS: handle -1 of the drop file is not a descriptor"},
      {drop + "TELNET.SYS", "Cannot open the caller's line " + drop + "TELNET.SYS: handle " +
                                closed + ": Bad file descriptor"},
      {drop + "SERIAL.SYS", "Cannot open the caller's line " + drop + "SERIAL.SYS: handle " +
                                closed + ": Bad file descriptor"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      OpenNamedLine(ParseLineName(c.name), 0);
      ADD_FAILURE() << "opened";
    } catch (const Stop& stop) {
      EXPECT_EQ(stop.kind(), Stop::Kind::kMessage);
      EXPECT_EQ(stop.exit_code(), kExitLineNotOpened);
      EXPECT_EQ(stop.message(), c.message);
    }
  }
}

TEST(OpenNamedLineTest, DefaultIsTheSerialDeviceOfThePort) {
  struct stat st;
  // An existing device could be opened, or refused for another reason, and the message would
  // differ.
  if (::stat("/dev/ttyS98", &st) == 0) GTEST_SKIP() << "this machine has a /dev/ttyS98";

  // COMPORT 99: the kit asks for port 98.
  ClearExitActions();
  FakeClock clock;
  FakeScreen screen;
  KitEnvironment env;
  env.use_local_keyboard = false;
  env.screen_mode = ScreenMode{};
  DoorKit kit(clock, screen, env);
  kit.DoorStart();
  kit.settings.local_only = false;
  // Index 98 must appear unchanged in the device name of the message. It is set after DoorStart so
  // that the start value 0 does not replace it.
  kit.settings.com_port_index = 98;
  try {
    kit.OpenLine();
    ADD_FAILURE() << "opened";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.exit_code(), kExitLineNotOpened);
    EXPECT_EQ(stop.message(),
              "Cannot open the caller's line /dev/ttyS98: No such file or directory");
  }
  // No fixture clears up here, so the test runs the exit actions itself.
  RunExitActions();
}

}  // namespace
}  // namespace tovra
