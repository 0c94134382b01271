#include "door/telnet_line.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_line.h"
#include "tcp_pair.h"

namespace tovra {
namespace {

constexpr int kPatienceMs = 20 * 1000;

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
// What the line sends on opening: WILL ECHO, WILL SUPPRESS-GO-AHEAD.
const std::string kOffers = kWill + kEcho + kWill + kSga;

// A telnet line on one end of a socket pair; the test is the far end, and
// has had the line's offers.
struct Connection {
  Connection() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    line = TelnetLine::Open("telnet:" + std::to_string(sv[0]), sv[0]);
    EXPECT_EQ(Arrived(), kOffers);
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

struct Read {
  std::string bytes;    // what the far end sends in one write
  std::string decoded;  // the characters then waiting, all of them
};

struct ReceiveCase {
  const char* name;
  std::vector<Read> reads;
  std::string answers;  // what the line sent back after its offers, in all
};

const ReceiveCase kReceiveCases[] = {
    {"plain text", {{"hello", "hello"}}, ""},
    {"0xFF doubled is one 0xFF",
     {{"a" + kIac + kIac + "b",
       "a\xff"
       "b"}},
     ""},
    {"DO ECHO takes up the offer", {{kDo + kEcho + "x", "x"}}, ""},
    {"DO SUPPRESS-GO-AHEAD takes up the offer", {{kDo + kSga, ""}}, ""},
    {"DONT ECHO refuses the offer", {{kDont + kEcho + kDo + kEcho, ""}}, kWill + kEcho},
    {"DO TERMINAL-TYPE is refused", {{kDo + kTtype + "y", "y"}}, kWont + kTtype},
    {"DO BINARY is refused", {{kDo + kBinary, ""}}, kWont + kBinary},
    {"WILL ECHO of the far end is refused", {{kWill + kEcho, ""}}, kDont + kEcho},
    {"WILL NAWS refused, its subnegotiation taken out",
     {{kWill + kNaws + kSb + kNaws + kNul + "P" + kNul + "\x18" + kSe + "ok", "ok"}},
     kDont + kNaws},
    {"a repeated DO ECHO is not answered", {{kDo + kEcho, ""}, {kDo + kEcho, ""}}, ""},
    {"DONT ECHO after DO ECHO is answered", {{kDo + kEcho + kDont + kEcho, ""}}, kWont + kEcho},
    {"other commands taken out",
     {{"a\xff\xf1"
       "b\xff\xf9"
       "c\xff\xf6",
       "abc"}},
     ""},
    {"a command-only read leaves no character", {{kIac + "\xf1", ""}, {"z", "z"}}, ""},
    {"negotiation split over three reads",
     {{"a" + kIac, "a"}, {"\xfd", ""}, {kTtype + "b", "b"}},
     kWont + kTtype},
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
  TcpPair tcp;
  auto line = TelnetLine::Open("telnet", tcp.door);
  EXPECT_TRUE(line->Carrier());
  linger hard{1, 0};  // closing now resets the connection
  ASSERT_EQ(::setsockopt(tcp.caller, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
  tcp.CloseCaller();
  // The reset arrives at once over the loopback; wait for it all the same.
  pollfd p{tcp.door, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, kPatienceMs), 1);
  EXPECT_FALSE(line->Carrier());
}

// A client's Synch is urgent data (IAC DM, one of them sent urgent): read in
// line, it is a command like the others, and the next key is kept.
TEST(TelnetLineTest, ASynchLosesNoKey) {
  for (const char* urgent : {"\xff\xf2", "\xff"}) {
    SCOPED_TRACE(urgent[1] ? "IAC DM urgent" : "IAC urgent, then DM");
    TcpPair tcp;
    auto line = TelnetLine::Open("telnet", tcp.door);
    // The DM after an urgent IAC comes among the other bytes.
    std::string rest = std::string(urgent[1] ? "" : "\xf2") + "fter";
    ASSERT_EQ(::send(tcp.caller, "a", 1, 0), 1);
    ASSERT_EQ(::send(tcp.caller, urgent, std::strlen(urgent), MSG_OOB),
              static_cast<ssize_t>(std::strlen(urgent)));
    ASSERT_EQ(::send(tcp.caller, rest.data(), rest.size(), 0), static_cast<ssize_t>(rest.size()));
    ::shutdown(tcp.caller, SHUT_WR);
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (line->Carrier() && std::chrono::steady_clock::now() < deadline) {
      if (line->CharWaiting()) {
        got += static_cast<char>(line->Receive());
      } else {
        pollfd p{tcp.door, POLLIN, 0};
        ::poll(&p, 1, 100);
      }
    }
    EXPECT_EQ(got, "after");
  }
}

// The raw line of the tests below: what the caller sends waits in it all
// at once, and it takes output only when the test gives it room.
struct OnFakeLine {
  OnFakeLine() {
    auto fake = std::make_unique<FakeLine>();
    raw = fake.get();
    line = std::make_unique<TelnetLine>(std::move(fake));
  }
  std::string Drain() {
    std::string got;
    while (line->CharWaiting()) got += static_cast<char>(line->Receive());
    return got;
  }
  FakeLine* raw;
  std::unique_ptr<TelnetLine> line;
};

// A client that sends negotiations and never reads the answers: the line
// holds a few hundred bytes of them and then reads no more, waiting for
// room (the client's own sending then stops: its socket fills).
TEST(TelnetLineTest, AnswersHeldForTheFarEndAreBounded) {
  OnFakeLine f;
  f.raw->room = false;
  std::string flood;
  for (int i = 0; i < 100000; ++i) flood += kDo + "\x05";
  f.raw->Type(flood);
  EXPECT_EQ(f.Drain(), "");
  const size_t read = flood.size() - f.raw->input.size();
  EXPECT_GT(read, 0u);
  EXPECT_LE(read, TelnetLine::kMostHeld);
  EXPECT_EQ(f.line->PollEvents(), POLLOUT);
  EXPECT_TRUE(f.line->Carrier());
  EXPECT_EQ(f.raw->output, kOffers);

  // Room again: the answers go, and the line reads on, holding no more than
  // its bound at any time.
  f.raw->room = true;
  std::string answers;
  for (int i = 0; i < 100000; ++i) answers += kWont + "\x05";
  for (int looks = 0; !f.raw->input.empty() && looks < 100000; ++looks) {
    EXPECT_EQ(f.Drain(), "");
  }
  EXPECT_EQ(f.raw->output, kOffers + answers);
  EXPECT_LE(f.raw->largest_send, TelnetLine::kMostHeld);
  EXPECT_EQ(f.line->PollEvents(), POLLIN);
}

// A subnegotiation of any length leaves no character: libtelnet keeps 16 KB
// of one and would take the rest for characters, so the line drops its
// bytes and gives libtelnet its start and end alone.
TEST(TelnetLineTest, LongSubnegotiationsLeaveNoCharacter) {
  struct Case {
    const char* name;
    size_t size;
    std::string inside;  // repeated to make up the size
    std::string end;
  };
  const Case cases[] = {
      {"1 KB", 1024, "A", kSe},
      {"64 KB", 64 * 1024, "A", kSe},
      {"1 MB", 1024 * 1024, "A", kSe},
      {"64 KB of 0xFF pairs", 64 * 1024, kIac + kIac + "B", kSe},
      {"64 KB ended by IAC DO TERMINAL-TYPE", 64 * 1024, "C", kDo + kTtype},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnFakeLine f;
    std::string sub = kSb + kTtype;
    while (sub.size() < c.size) sub += c.inside;
    f.raw->Type(sub + c.end + "ok\r");
    std::string got;
    for (int looks = 0; !f.raw->input.empty() && looks < 100000; ++looks) got += f.Drain();
    got += f.Drain();
    EXPECT_EQ(got, "ok\r");
    EXPECT_EQ(f.raw->output, kOffers + (c.end == kSe ? "" : kWont + kTtype));
  }
}

// COMPRESS2 would have the line inflate what follows (a kilobyte or more of
// characters for each byte): it ends what the line reads instead.
TEST(TelnetLineTest, ACompressionStartEndsWhatIsRead) {
  for (const std::string& start : {kSb + "\x56" + kSe, kSb + "\x56" + kIac + "\xfd"}) {
    SCOPED_TRACE(start);
    OnFakeLine f;
    const std::string deflated = "\x78\x9c\xcb\x48\xcd\xc9\xc9\x07\x00\x06\x2c\x02\x15";
    f.raw->Type("ab" + start + deflated);
    EXPECT_EQ(f.Drain(), "ab");
    EXPECT_FALSE(f.line->Carrier());
    EXPECT_EQ(std::string(f.raw->input.begin(), f.raw->input.end()), deflated);
  }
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
  conn.Write(kDo + kTtype);
  EXPECT_FALSE(conn.line->CharWaiting());
  const std::string text = "hi";
  EXPECT_TRUE(conn.line->Send(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(conn.ArrivedFor(5), kWont + kTtype + "hi");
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
