/*
 * Exercises the mode changes on a pseudo-terminal, whose slave end is the terminal under test, and
 * on a pipe, which has no modes to save. Flags are checked while a change is in force and again
 * after it is given back. The last test types on the master end and reads the keys through
 * Keyboard, with the slave in keyboard modes.
 */
#include "door/terminal_modes.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "door/keyboard.h"

namespace tovra {
namespace {

TEST(TerminalModesTest, ChangedAndGivenBack) {
  static const struct {
    const char* name;
    void (*change)(termios&);
    // A mask of 0 checks nothing, since flags ANDed with 0 are 0.
    tcflag_t lflag_on, lflag_off, iflag_off, oflag_off;
  } kCases[] = {
      {"line", MakeLineModes, 0, ECHO | ICANON | ISIG | IEXTEN, ICRNL | INLCR | IXON | ISTRIP,
       OPOST},
      {"keyboard", MakeKeyboardModes, ISIG, ECHO | ICANON, ICRNL | IXON, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int master, slave;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before;
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    // Speed and HUPCL both live in the control settings, so a change that rebuilt those instead of
    // editing them would show below.
    cfsetspeed(&before, B2400);
    before.c_cflag |= HUPCL;
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &before), 0);
    // Read back because tcsetattr succeeds even when only some of the settings took effect.
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    {
      SavedTerminalModes modes;
      ASSERT_TRUE(modes.Change(slave, c.change));
      termios now;
      ASSERT_EQ(::tcgetattr(slave, &now), 0);
      EXPECT_EQ(now.c_lflag & c.lflag_on, c.lflag_on);
      EXPECT_EQ(now.c_lflag & c.lflag_off, 0u);
      EXPECT_EQ(now.c_iflag & c.iflag_off, 0u);
      EXPECT_EQ(now.c_oflag & c.oflag_off, 0u);
      EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B2400));  // the BBS's speed stays
      EXPECT_EQ(now.c_cflag & HUPCL, static_cast<tcflag_t>(HUPCL));
      modes.Restore();
      modes.Restore();  // once only
      termios after;
      ASSERT_EQ(::tcgetattr(slave, &after), 0);
      EXPECT_EQ(after.c_lflag, before.c_lflag);
      EXPECT_EQ(after.c_iflag, before.c_iflag);
      EXPECT_EQ(after.c_oflag, before.c_oflag);
    }
    ::close(master);
    ::close(slave);
  }
}

TEST(TerminalModesTest, NotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  SavedTerminalModes modes;
  // tcgetattr fails on a pipe, so nothing is saved and the destructor has nothing to restore.
  EXPECT_FALSE(modes.Change(fds[0], MakeLineModes));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(KeyboardTest, KeysFromATerminal) {
  int master, slave;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  SavedTerminalModes modes;
  ASSERT_TRUE(modes.Change(slave, MakeKeyboardModes));
  Keyboard keyboard(slave);
  // With nothing typed, ReadKey must return empty at once.
  EXPECT_FALSE(keyboard.ReadKey());
  // Enter comes as CR; an arrow key is no typed character.
  ASSERT_EQ(::write(master, "a\r\x1b[Dq", 6), 6);
  std::vector<Key> keys;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (keys.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    if (auto k = keyboard.ReadKey()) {
      keys.push_back(*k);
    } else {
      pollfd p{slave, POLLIN, 0};
      ::poll(&p, 1, 100);
    }
  }
  // Six bytes make four keys: ESC [ D is three bytes but one key, with character 0 and the flag
  // true.
  EXPECT_EQ(keys, (std::vector<Key>{{'a', false}, {'\r', false}, {0, true}, {'q', false}}));
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace tovra
