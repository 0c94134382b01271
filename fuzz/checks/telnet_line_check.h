// The telnet line over whatever a caller's telnet client sends, arriving in
// pieces of any size: every character read is one the reference receiver
// finds, in order, none is lost and the reading ends; a COMPRESS2
// subnegotiation ends what the line reads, the characters before it
// included; what the line sends back is its two offers (WILL ECHO, WILL
// SUPPRESS-GO-AHEAD), then only answers to the caller's negotiations,
// agreeing to nothing but this side's ECHO and SUPPRESS-GO-AHEAD, never
// more than TelnetLine::kMostHeld bytes at once; what the kit sends goes
// out with 0xFF doubled.
//
// Input: an options byte (bits 0-1: the piece size; bit 2: the line has no
// room for output until the line waits for it), then the bytes the
// caller's client sends.
#ifndef TOVRA_FUZZ_CHECKS_TELNET_LINE_CHECK_H_
#define TOVRA_FUZZ_CHECKS_TELNET_LINE_CHECK_H_

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "../check.h"
#include "../input_bytes.h"
#include "../reference/telnet.h"
#include "door/line.h"
#include "door/telnet_line.h"

namespace tovra::fuzz {

// The raw connection: the bytes the far end sent, let through a piece at a
// time (the next piece at each wait), and what the line sent.
class PiecewiseLine : public Line {
 public:
  PiecewiseLine(std::string_view bytes, size_t piece, bool room, std::string& sent)
      : bytes_(bytes), piece_(piece), room_(room), sent_(sent) {
    WaitForInput(0);
  }
  bool Send(const uint8_t* data, size_t n) override {
    Expect(room_ || n == 0, "Send on a line without room");
    // The kit's own characters go in one send with the answers before them.
    Expect(kit_sends || n <= TelnetLine::kMostHeld,
           "the line held more than its bound for the caller");
    sent_.append(reinterpret_cast<const char*>(data), n);
    return true;
  }
  uint8_t Receive() override {
    Expect(pos_ < available_, "Receive with nothing waiting");
    return static_cast<uint8_t>(bytes_[pos_++]);
  }
  bool CharWaiting() override { return pos_ < available_; }
  bool RoomForOutput() override { return room_; }
  bool Carrier() override { return pos_ < bytes_.size(); }
  void SetHardwareFlowControl() override {}
  void WaitForInput(int) override { available_ = std::min(bytes_.size(), available_ + piece_); }
  void GiveRoom() { room_ = true; }
  bool kit_sends = false;  // the kit sends: more than the answers' bound
  bool room() const { return room_; }

 private:
  std::string bytes_;
  size_t piece_;
  size_t pos_ = 0;
  size_t available_ = 0;
  bool room_;
  std::string& sent_;
};

// Every answer the line sent: IAC, a negotiation command, an option.
inline void ExpectOnlyAnswers(std::string_view sent, const RefTelnetReceived& received) {
  Expect(sent.size() % 3 == 0, "the line sent something that is no negotiation");
  for (size_t i = 0; i < sent.size(); i += 3) {
    const uint8_t iac = static_cast<uint8_t>(sent[i]);
    const uint8_t cmd = static_cast<uint8_t>(sent[i + 1]);
    const uint8_t opt = static_cast<uint8_t>(sent[i + 2]);
    Expect(iac == kIac && cmd >= kWill && cmd <= kDont,
           "the line sent something that is no negotiation");
    Expect(cmd != kDo, "the line agreed to an option of the caller's side");
    Expect(cmd != kWill || opt == 1 || opt == 3,
           "the line agreed to an option other than ECHO or SGA");
    bool asked = false;
    for (const std::string& n : received.negotiations)
      asked = asked || static_cast<uint8_t>(n[2]) == opt;
    Expect(asked, "the line answered a negotiation the caller never sent");
  }
}

inline void CheckTelnetLine(const uint8_t* data, size_t size) {
  static constexpr size_t kPieces[] = {1, 3, 100, 1 << 20};
  const std::string kOffers = "\xff\xfb\x01\xff\xfb\x03";
  InputBytes in(data, size);
  const uint8_t options = in.Byte();
  const std::string_view stream = in.Rest();
  const bool room = (options & 4) == 0;
  const RefTelnetReceived want = RefTelnetReceive(stream);

  std::string sent;
  auto raw = std::make_unique<PiecewiseLine>(stream, kPieces[options & 3], room, sent);
  PiecewiseLine* piecewise = raw.get();
  TelnetLine line(std::move(raw));

  std::string got;
  for (size_t waits = 0;;) {
    if (line.CharWaiting()) {
      got += static_cast<char>(line.Receive());
      Expect(got.size() <= stream.size(), "more characters than bytes received");
      continue;
    }
    if (!line.Carrier()) break;
    if (line.PollEvents() == POLLOUT) {
      // The line holds all the answers it may and reads no more: the
      // caller reads them.
      Expect(!piecewise->room(), "the line waits for room that it has");
      piecewise->GiveRoom();
      continue;
    }
    Expect(++waits <= stream.size() + 1, "the line does not come to the end of what it receives");
    line.WaitForInput(0);
  }
  Expect(line.Receive() == 0, "Receive with nothing waiting gave a character");

  // What the kit sends after the answers: 0xFF doubled, everything else as it is.
  piecewise->GiveRoom();
  piecewise->kit_sends = true;
  const std::string out =
      "A\xff"
      "B";
  Expect(line.Send(reinterpret_cast<const uint8_t*>(out.data()), out.size()), "Send failed");
  Expect(sent.size() >= kOffers.size() + 4, "Send sent too little");
  const size_t answers_end = sent.size() - 4;
  ExpectEqual<std::string>(sent.substr(answers_end),
                           "A\xff\xff"
                           "B",
                           "what the kit sent");
  ExpectEqual<std::string>(sent.substr(0, kOffers.size()), kOffers, "the offers on opening");

  // With COMPRESS2, the reference's characters are those before it.
  ExpectEqual<std::string>(got, want.data, "the characters received");
  ExpectOnlyAnswers(std::string_view(sent).substr(kOffers.size(), answers_end - kOffers.size()),
                    want);
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_TELNET_LINE_CHECK_H_
