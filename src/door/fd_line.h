// The caller's line on open descriptors: a terminal device (a serial port or
// a pseudo-terminal), standard input and output, an inherited socket or pipe.
#ifndef TOVRA_DOOR_FD_LINE_H_
#define TOVRA_DOOR_FD_LINE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "door/line.h"
#include "door/terminal_modes.h"

namespace tovra {

class FdLine : public Line {
 public:
  struct Descriptors {
    int in = -1;         // what the caller types
    int out = -1;        // what the caller is sent; may equal `in`
    bool owned = false;  // opened by the kit, non-blocking, closed at the end
  };

  /// Takes the descriptors over. A terminal among them is put in raw mode
  /// until Restore; a terminal with modem lines is a serial port, whose
  /// carrier is the carrier-detect line. Stops with exit code 6, naming
  /// `name`, when a terminal refuses its modes.
  static std::unique_ptr<FdLine> Open(std::string_view name, Descriptors fds);

  ~FdLine() override;

  bool Send(const uint8_t* data, size_t n) override;
  size_t SendNow(const uint8_t* data, size_t n) override;
  uint8_t Receive() override;
  bool CharWaiting() override;
  bool RoomForOutput() override;
  bool Carrier() override;
  void SetHardwareFlowControl() override;
  bool HoldsReceived() const override { return received_pos_ < received_.size(); }
  int PollDescriptor() const override { return fds_.in; }
  bool WaitForRoom(int timeout_ms) override;
  void Restore() override;

  /// A serial port (carrier from the modem lines), not a pseudo-terminal.
  bool serial() const { return serial_; }

 private:
  explicit FdLine(Descriptors fds);

  /// Reads what has arrived, without waiting, when nothing is held.
  void Fill();
  ssize_t ReadSome(uint8_t* buf, size_t n);
  ssize_t WriteSome(const uint8_t* buf, size_t n);
  /// Polls the output for room; true when a write can make progress.
  bool PollOutput(int timeout_ms);

  Descriptors fds_;
  int in_flags_ = 0;
  int out_flags_ = 0;
  bool in_socket_ = false;
  bool out_socket_ = false;
  bool serial_ = false;
  bool far_end_gone_ = false;  // end of input, or the terminal hung up
  bool send_failed_ = false;   // a write found the far end gone
  std::string received_;       // read but not yet received
  size_t received_pos_ = 0;
  SavedTerminalModes in_modes_;
  SavedTerminalModes out_modes_;
};

}  // namespace tovra

#endif  // TOVRA_DOOR_FD_LINE_H_
