// The caller's line, in place of the FOSSIL serial driver: the four driver
// functions that the door kit uses (send, receive, status, flow control).
#ifndef TOVRA_DOOR_LINE_H_
#define TOVRA_DOOR_LINE_H_

#include <poll.h>

#include <cstddef>
#include <cstdint>

namespace tovra {

class Line {
 public:
  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  virtual ~Line() = default;

  /// Send (function 01h), a run of characters at once. Returns false when
  /// the line could not take them within the send time-out (60 seconds).
  /// A far end that has gone away is not a time-out: the bytes are dropped
  /// and Carrier() turns false.
  virtual bool Send(const uint8_t* data, size_t n) = 0;
  /// Sends what the line takes at once of the bytes, without waiting, and
  /// returns how many it took. A far end that has gone away takes them all:
  /// they are dropped, as Send drops them.
  virtual size_t SendNow(const uint8_t* data, size_t n) {
    return RoomForOutput() && Send(data, n) ? n : 0;
  }
  /// Receive (function 02h): the next received character. Only called when
  /// CharWaiting() is true.
  virtual uint8_t Receive() = 0;
  /// Status (function 03h): a received character is waiting.
  ///
  /// Receive, CharWaiting and Carrier may answer the far end on their own
  /// (telnet's option negotiations). When it takes no such answer within
  /// the send time-out, they stop the program with exit code 7.
  virtual bool CharWaiting() = 0;
  /// True when the line holds bytes it has read from the far end and not
  /// yet received: a poll on PollDescriptor would not show them, and the
  /// next character needs no read.
  virtual bool HoldsReceived() const { return false; }
  /// Status: room in the output buffer.
  virtual bool RoomForOutput() = 0;
  /// Status: carrier present. On a pseudo-terminal, pipe or socket: until
  /// the far end has gone and every byte received has been read.
  virtual bool Carrier() = 0;
  /// Flow control (function 0Fh, value 2): CTS/RTS on a serial port.
  virtual void SetHardwareFlowControl() = 0;

  /// A descriptor to wait on for input with poll, or -1 (a line without one
  /// is asked with WaitForInput).
  virtual int PollDescriptor() const { return -1; }
  /// What to wait for on PollDescriptor: POLLIN, and POLLOUT while the line
  /// holds bytes of its own for the far end (alone while it reads nothing
  /// until they are sent).
  virtual short PollEvents() const { return POLLIN; }
  /// Waits up to `timeout_ms` for input on a line without a descriptor.
  virtual void WaitForInput(int timeout_ms) { (void)timeout_ms; }
  /// Waits up to `timeout_ms` for room in the output buffer; true when
  /// there is room.
  virtual bool WaitForRoom(int timeout_ms) {
    (void)timeout_ms;
    return RoomForOutput();
  }
  /// Gives the terminal its modes back; called by the exit actions.
  virtual void Restore() {}
};

}  // namespace tovra

#endif  // TOVRA_DOOR_LINE_H_
