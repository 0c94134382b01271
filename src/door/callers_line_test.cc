/*
 * Opens real sockets and pseudo-terminals, names a line in each form that ParseLineName takes
 * here, and checks which descriptors CallersLine holds. The last part does the same through the
 * line set for the whole run.
 */
#include "door/callers_line.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace tovra {
namespace {

// A descriptor is the caller's line when it is the same socket or the same
// terminal as one of the line's, however it was reached (a copy, another
// open of the terminal's path), and no other.
TEST(CallersLineTest, TheSameSocketOrTerminal) {
  int sv[2], other[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  int master, slave, other_master, other_slave;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::openpty(&other_master, &other_slave, nullptr, nullptr, nullptr), 0);
  const std::string slave_path = ::ttyname(slave);
  // A copy has another number but the same socket, so its device and inode match those of the
  // original.
  const int socket_copy = ::dup(sv[0]);
  // A second open of the path gives the same device number. O_NOCTTY keeps the terminal from
  // becoming the test's controlling one.
  const int slave_again = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave_again, 0);
  // Keeps a number that was valid a moment ago, for the case where fstat fails on the line's own
  // descriptor.
  const int closed = ::dup(sv[1]);
  ::close(closed);

  ScratchDir dir;
  const std::string drop = dir.path() + "/DOOR32.SYS";
  // The socket's number stands on the second line, where a door32: name finds it.
  std::ofstream(drop) << "2\r\n" << sv[0] << "\r\n38400\r\n";

  const struct {
    std::string name;
    int fd;
    bool holds;
  } cases[] = {
      {"fd:" + std::to_string(sv[0]), sv[0], true},
      {"fd:" + std::to_string(sv[0]), socket_copy, true},
      {"telnet:" + std::to_string(sv[0]), socket_copy, true},
      {"door32:" + drop, socket_copy, true},
      {"telnet:" + std::to_string(sv[0]), sv[1], false},  // the far end
      {"telnet:" + std::to_string(sv[0]), other[0], false},
      {"telnet:" + std::to_string(sv[0]), slave, false},
      {"fd:" + std::to_string(slave), slave_again, true},
      {slave_path, slave, true},
      {slave_path, slave_again, true},
      {slave_path, other_slave, false},
      {slave_path, sv[0], false},
      {"fd:" + std::to_string(closed), closed, false},  // nothing is open there
      {"fd:x", sv[0], false},
      {"door32:" + dir.path() + "/NONE.SYS", sv[0], false},
      {"/nonexistent/tty", slave, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " holding " + std::to_string(c.fd));
    EXPECT_EQ(CallersLine::Of(ParseLineName(c.name), 0).Holds(c.fd), c.holds);
  }

  SetCallersLine(CallersLine::Of(ParseLineName("telnet:" + std::to_string(sv[0])), 0));
  EXPECT_TRUE(IsCallersLine(socket_copy));
  EXPECT_FALSE(IsCallersLine(sv[1]));
  // The run's line is static and outlives this test, so an empty one is put back, which must also
  // make the earlier match false.
  SetCallersLine(CallersLine());
  EXPECT_FALSE(IsCallersLine(socket_copy));
  for (int fd : {sv[0], sv[1], other[0], other[1], master, slave, other_master, other_slave,
                 socket_copy, slave_again}) {
    ::close(fd);
  }
}

}  // namespace
}  // namespace tovra
