// The caller's line on a connection that speaks telnet: a line of raw bytes
// (an inherited socket) with the telnet protocol of libtelnet on top.
//
// What is sent has each 0xFF doubled. What is received has the commands and
// option negotiations taken out; a CR followed by NUL or LF arrives as the
// CR alone. The line starts no negotiation, agrees to ECHO and
// SUPPRESS-GO-AHEAD on its own side when the far end asks (DO), and refuses
// every other option.
#ifndef TOVRA_DOOR_TELNET_LINE_H_
#define TOVRA_DOOR_TELNET_LINE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "door/line.h"

struct telnet_t;
union telnet_event_t;

namespace tovra {

class TelnetLine : public Line {
 public:
  /// Telnet on the inherited descriptor `fd`, which stays open at the end.
  /// Stops with exit code 6, naming `name`, as the descriptor line does.
  static std::unique_ptr<TelnetLine> Open(std::string_view name, int fd);

  /// Telnet on the raw bytes of `raw`.
  explicit TelnetLine(std::unique_ptr<Line> raw);
  ~TelnetLine() override;

  bool Send(const uint8_t* data, size_t n) override;
  uint8_t Receive() override;
  bool CharWaiting() override;
  bool RoomForOutput() override;
  /// Present until the raw line has lost it and every character decoded
  /// from what it received has been read.
  bool Carrier() override;
  void SetHardwareFlowControl() override;
  int PollDescriptor() const override;
  void WaitForInput(int timeout_ms) override;
  bool WaitForRoom(int timeout_ms) override;
  void Restore() override;

 private:
  /// libtelnet's event handler; runs inside libtelnet, which no exception
  /// may cross (running out of memory there ends the program).
  static void HandleEvent(telnet_t* telnet, telnet_event_t* event, void* self) noexcept;
  void TakeData(const char* data, size_t n);

  /// Decodes what the raw line has received, while no decoded character is
  /// held, and sends the answers to negotiations when there is room.
  void Decode();

  std::unique_ptr<Line> raw_;
  telnet_t* telnet_ = nullptr;
  std::string decoded_;  // received characters not yet read
  size_t decoded_pos_ = 0;
  bool after_cr_ = false;          // the last character decoded was a CR
  std::string to_send_;            // encoded bytes not yet on the raw line
  bool answer_timed_out_ = false;  // an answer could not be sent in time
};

}  // namespace tovra

#endif  // TOVRA_DOOR_TELNET_LINE_H_
