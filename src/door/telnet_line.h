// The caller's line on a connection that speaks telnet: a line of raw bytes
// (an inherited socket) with the telnet protocol of libtelnet on top.
//
// What is sent has each 0xFF doubled. What is received has the commands and
// option negotiations taken out; a CR followed by NUL or LF arrives as the
// CR alone. On opening, the line offers to ECHO and to SUPPRESS-GO-AHEAD
// itself (so that the caller's client leaves its line mode and local echo);
// it agrees when the far end asks for them (DO), and refuses every other
// option.
//
// Bounds, whatever the far end sends: the answers to its negotiations that
// the line holds come to at most kMostHeld bytes; while that much waits,
// nothing more is read (the far end's own sending then stops), and answers
// that the far end takes none of for 60 seconds are the send time-out.
// A subnegotiation's bytes (IAC SB option ... IAC SE) are dropped, however
// many there are: the line uses none, and libtelnet, which keeps at most 16
// KB of one, would take the rest for characters. libtelnet is given its
// start and its end alone.
// Each byte received costs a small constant amount of work: a subnegotiation
// that starts COMPRESS2 (which libtelnet would inflate, a kilobyte or more
// of characters for each byte) ends what the line reads: the characters
// before it are still received, then the carrier is lost.
#ifndef TOVRA_DOOR_TELNET_LINE_H_
#define TOVRA_DOOR_TELNET_LINE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/line.h"

struct telnet_t;
union telnet_event_t;

namespace tovra {

class TelnetLine : public Line {
 public:
  /// The most bytes of answers the line holds for the far end.
  static constexpr size_t kMostHeld = 512;

  /// Telnet on the inherited descriptor `fd`, which stays open at the end.
  /// Stops with exit code 6, naming `name`, as the descriptor line does.
  static std::unique_ptr<TelnetLine> Open(std::string_view name, int fd);

  /// Telnet on the raw bytes of `raw`; the offers go out at once.
  explicit TelnetLine(std::unique_ptr<Line> raw);
  ~TelnetLine() override;

  bool Send(const uint8_t* data, size_t n) override;
  uint8_t Receive() override;
  bool CharWaiting() override;
  bool HoldsReceived() const override;
  bool RoomForOutput() override;
  /// Present until the raw line has lost it (or COMPRESS2 has begun) and
  /// every character decoded from what it received has been read.
  bool Carrier() override;
  void SetHardwareFlowControl() override;
  int PollDescriptor() const override;
  short PollEvents() const override;
  void WaitForInput(int timeout_ms) override;
  bool WaitForRoom(int timeout_ms) override;
  void Restore() override;

 private:
  /// libtelnet's event handler; runs inside libtelnet, which no exception
  /// may cross: it never allocates (its buffers are reserved beforehand).
  static void HandleEvent(telnet_t* telnet, telnet_event_t* event, void* self) noexcept;
  void TakeData(const char* data, size_t n) noexcept;

  /// Sends what the raw line takes now of the held answers, then decodes
  /// what it has received, while no decoded character is held. Stops with
  /// the send time-out when held answers have waited too long.
  void Decode();
  void SendHeld();
  /// True when held answers keep the line from reading.
  bool Full() const;
  /// Puts what libtelnet is to be given of the raw byte `b` in `piece` at
  /// `n`: nothing of a subnegotiation's own bytes. True when the piece
  /// ends after it (a subnegotiation has ended: it may start COMPRESS2).
  bool Pass(uint8_t b, char* piece, size_t& n);

  std::unique_ptr<Line> raw_;
  telnet_t* telnet_ = nullptr;
  std::string decoded_;  // received characters not yet read
  size_t decoded_pos_ = 0;
  bool after_cr_ = false;  // the last character decoded was a CR
  // Where the raw stream stands, as libtelnet's receiver sees it.
  enum class Raw { kData, kIac, kOption, kSbOption, kSbData, kSbIac };
  Raw raw_state_ = Raw::kData;
  bool compressed_ = false;  // COMPRESS2 began: nothing more is read
  std::string to_send_;      // encoded bytes not yet on the raw line
  // Since when held answers wait with none taken; unset while none waits.
  std::optional<std::chrono::steady_clock::time_point> held_since_;
};

}  // namespace tovra

#endif  // TOVRA_DOOR_TELNET_LINE_H_
