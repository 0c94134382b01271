// Both ends of a TCP connection over 127.0.0.1, for tests of the lines on
// a real socket (urgent data, a reset), closed at the end of the test.
#ifndef TOVRA_TESTS_UNIT_TCP_PAIR_H_
#define TOVRA_TESTS_UNIT_TCP_PAIR_H_

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tovra {

struct TcpPair {
  TcpPair() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bool ok = listener >= 0 &&
              ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
              ::listen(listener, 1) == 0 && (caller = ::socket(AF_INET, SOCK_STREAM, 0)) >= 0 &&
              ::connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              (door = ::accept(listener, nullptr, nullptr)) >= 0;
    if (listener >= 0) ::close(listener);
    if (!ok) throw std::runtime_error("no TCP connection over 127.0.0.1");
  }
  ~TcpPair() {
    CloseCaller();
    if (door >= 0) ::close(door);
  }
  TcpPair(const TcpPair&) = delete;
  TcpPair& operator=(const TcpPair&) = delete;

  void CloseCaller() {
    if (caller >= 0) ::close(caller);
    caller = -1;
  }

  int door = -1;    // the door's end, for the line
  int caller = -1;  // the caller's client
};

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_TCP_PAIR_H_
