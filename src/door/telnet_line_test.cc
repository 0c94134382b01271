#include "door/telnet_line.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovra {
namespace {

constexpr int kPatienceMs = 20 * 1000;

// A telnet line on one end of a socket pair; the test is the far end.
struct Connection {
  Connection() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    line = TelnetLine::Open("telnet:" + std::to_string(sv[0]), sv[0]);
  }
  ~Connection() {
    line.reset();
    CloseFarEnd();
    ::close(sv[0]);
  }
  void CloseFarEnd() {
    if (sv[1] >= 0) ::close(sv[1]);
    sv[1] = -1;
  }

  void Write(const std::string& bytes) {
    ASSERT_EQ(::send(sv[1], bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Every character the line has waiting now.
  std::string Drain() {
    std::string got;
    while (line->CharWaiting()) got += static_cast<char>(line->Receive());
    return got;
  }
  // What has reached the far end so far. A socket pair delivers at once, so
  // what the line sent before returning is there.
  std::string Arrived() {
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = ::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) {
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // Waits for `n` bytes at the far end, or the patience to run out.
  std::string ArrivedFor(size_t n) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
      pollfd p{sv[1], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      ssize_t r = ::recv(sv[1], buf, std::min(sizeof buf, n - got.size()), 0);
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }

  int sv[2] = {-1, -1};
  std::unique_ptr<TelnetLine> line;
};

const std::string kIac = "\xff";
const std::string kDo = "\xff\xfd";
const std::string kDont = "\xff\xfe";
const std::string kWill = "\xff\xfb";
const std::string kWont = "\xff\xfc";
const std::string kEcho = "\x01";
const std::string kSga = "\x03";
const std::string kBinary = std::string(1, '\0');
const std::string kTtype = "\x18";
const std::string kNaws = "\x1f";
const std::string kSb = "\xff\xfa";
const std::string kSe = "\xff\xf0";
const std::string kNul = std::string(1, '\0');

struct Read {
  std::string bytes;    // what the far end sends in one write
  std::string decoded;  // the characters then waiting, all of them
};

struct ReceiveCase {
  const char* name;
  std::vector<Read> reads;
  std::string answers;  // what the line sent back, in all
};

const ReceiveCase kReceiveCases[] = {
    {"plain text", {{"hello", "hello"}}, ""},
    {"0xFF doubled is one 0xFF",
     {{"a" + kIac + kIac + "b",
       "a\xff"
       "b"}},
     ""},
    {"DO ECHO is agreed to", {{kDo + kEcho + "x", "x"}}, kWill + kEcho},
    {"DO SUPPRESS-GO-AHEAD is agreed to", {{kDo + kSga, ""}}, kWill + kSga},
    {"DO TERMINAL-TYPE is refused", {{kDo + kTtype + "y", "y"}}, kWont + kTtype},
    {"DO BINARY is refused", {{kDo + kBinary, ""}}, kWont + kBinary},
    {"WILL ECHO of the far end is refused", {{kWill + kEcho, ""}}, kDont + kEcho},
    {"WILL NAWS refused, its subnegotiation taken out",
     {{kWill + kNaws + kSb + kNaws + kNul + "P" + kNul + "\x18" + kSe + "ok", "ok"}},
     kDont + kNaws},
    {"a repeated DO ECHO is answered once", {{kDo + kEcho, ""}, {kDo + kEcho, ""}}, kWill + kEcho},
    {"other commands taken out",
     {{"a\xff\xf1"
       "b\xff\xf9"
       "c\xff\xf6",
       "abc"}},
     ""},
    {"a command-only read leaves no character", {{kIac + "\xf1", ""}, {"z", "z"}}, ""},
    {"negotiation split over three reads",
     {{"a" + kIac, "a"}, {"\xfd", ""}, {kEcho + "b", "b"}},
     kWill + kEcho},
    {"0xFF pair split over two reads", {{kIac, ""}, {kIac, "\xff"}}, ""},
    {"subnegotiation split over reads",
     {{kSb + kNaws + kNul, ""}, {"P" + kIac, ""}, {"\xf0z", "z"}},
     ""},
    {"CR NUL is CR", {{"a\r" + kNul + "b", "a\rb"}}, ""},
    {"CR LF is CR", {{"a\r\nb", "a\rb"}}, ""},
    {"CR NUL split over two reads", {{"a\r", "a\r"}, {kNul + "b", "b"}}, ""},
    {"CR LF split over two reads", {{"\r", "\r"}, {"\n", ""}}, ""},
    {"CR, command, LF", {{"\r" + kIac + "\xf1" + "\n", "\r"}}, ""},
    {"CR CR LF is two CRs", {{"\r\r\n", "\r\r"}}, ""},
    {"CR before another character kept", {{"\rx", "\rx"}}, ""},
    {"LF alone and NUL alone kept", {{"a\nb" + kNul, "a\nb" + kNul}}, ""},
};

TEST(TelnetLineTest, Receiving) {
  for (const auto& c : kReceiveCases) {
    SCOPED_TRACE(c.name);
    Connection conn;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i + 1));
      conn.Write(c.reads[i].bytes);
      EXPECT_EQ(conn.Drain(), c.reads[i].decoded);
    }
    EXPECT_EQ(conn.Arrived(), c.answers);
  }
}

TEST(TelnetLineTest, CarrierWaitsUntilCommandsAndCharactersAreRead) {
  Connection conn;
  conn.Write("x" + kDo + kTtype);
  EXPECT_TRUE(conn.line->Carrier());
  conn.CloseFarEnd();
  EXPECT_TRUE(conn.line->Carrier());  // "x" is still to be read
  ASSERT_TRUE(conn.line->CharWaiting());
  EXPECT_EQ(conn.line->Receive(), 'x');
  EXPECT_FALSE(conn.line->CharWaiting());
  EXPECT_FALSE(conn.line->Carrier());
}

TEST(TelnetLineTest, CommandsBeforeTheHangUpLeaveNoCarrier) {
  Connection conn;
  conn.Write(kDo + kEcho + kIac + "\xf1");
  conn.CloseFarEnd();
  EXPECT_FALSE(conn.line->CharWaiting());
  EXPECT_FALSE(conn.line->Carrier());
}

TEST(TelnetLineTest, ResetConnectionIsALostCarrier) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  int caller = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int door = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(door, 0);
  ::close(listener);

  auto line = TelnetLine::Open("telnet", door);
  EXPECT_TRUE(line->Carrier());
  linger hard{1, 0};  // closing now resets the connection
  ASSERT_EQ(::setsockopt(caller, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
  ::close(caller);
  // The reset arrives at once over the loopback; wait for it all the same.
  pollfd p{door, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, kPatienceMs), 1);
  EXPECT_FALSE(line->Carrier());
  line.reset();
  ::close(door);
}

struct SendCase {
  const char* name;
  std::string sent;
  std::string on_the_wire;
};

const SendCase kSendCases[] = {
    {"plain", "Enter the description\r\n=>", "Enter the description\r\n=>"},
    {"0xFF doubled", "\xff", "\xff\xff"},
    {"two 0xFF among others",
     "a\xff\xff"
     "b",
     "a\xff\xff\xff\xff"
     "b"},
    {"other bytes as they are", "\b \b\a\r" + kNul + "\xfe\x80", "\b \b\a\r" + kNul + "\xfe\x80"},
};

TEST(TelnetLineTest, Sending) {
  for (const auto& c : kSendCases) {
    SCOPED_TRACE(c.name);
    Connection conn;
    EXPECT_TRUE(conn.line->Send(reinterpret_cast<const uint8_t*>(c.sent.data()), c.sent.size()));
    EXPECT_EQ(conn.ArrivedFor(c.on_the_wire.size()), c.on_the_wire);
    EXPECT_EQ(conn.Arrived(), "");
  }
}

TEST(TelnetLineTest, AnswersGoAheadOfWhatIsSentNext) {
  Connection conn;
  conn.Write(kDo + kEcho);
  EXPECT_FALSE(conn.line->CharWaiting());
  const std::string text = "hi";
  EXPECT_TRUE(conn.line->Send(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(conn.ArrivedFor(5), kWill + kEcho + "hi");
}

TEST(TelnetLineTest, SendingToAGoneFarEndDropsTheBytesAndTheCarrier) {
  Connection conn;
  conn.CloseFarEnd();
  const std::string text = "lost";
  // No SIGPIPE, no time-out: the carrier test ends the run.
  EXPECT_TRUE(conn.line->Send(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_FALSE(conn.line->Carrier());
}

TEST(TelnetLineTest, WaitsOnTheSocket) {
  Connection conn;
  EXPECT_EQ(conn.line->PollDescriptor(), conn.sv[0]);
  EXPECT_TRUE(conn.line->RoomForOutput());
}

}  // namespace
}  // namespace tovra
