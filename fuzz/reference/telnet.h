// Reference telnet receiver, written apart from the line's: the state
// machine of a telnet receiver as libtelnet 0.21 runs it, giving the data
// characters and the option negotiations of a byte stream. A CR followed by
// NUL or LF arrives as the CR alone.
//
// libtelnet's own turns are kept: a subnegotiation cut short by IAC and a
// byte other than SE or IAC has that byte taken as the command after an
// IAC, except after a well-formed ENVIRON or NEW-ENVIRON one, whose parser
// tells libtelnet to start over after the byte, so that the byte is lost
// and the next one is taken as the command.
//
// A COMPRESS2 subnegotiation (IAC SB 86 ... IAC and any byte but IAC),
// which would have libtelnet inflate what follows, ends the stream: the
// reference stops there and says so, as the line stops reading there.
//
// Not modelled: a subnegotiation longer than 16384 bytes.
#ifndef TOVRA_FUZZ_REFERENCE_TELNET_H_
#define TOVRA_FUZZ_REFERENCE_TELNET_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::fuzz {

inline constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                         kSe = 240;

struct RefTelnetReceived {
  std::string data;
  std::vector<std::string> negotiations;  // each IAC WILL/WONT/DO/DONT opt, as received
  bool compressed = false;                // COMPRESS2 began; data is up to there
};

// Whether libtelnet's ENVIRON parser accepts a subnegotiation's payload
// (and so asks for the rest of the stream to be started over).
inline bool RefEnvironAccepted(uint8_t option, const std::string& payload) {
  if (option != 36 && option != 39) return false;  // ENVIRON, NEW-ENVIRON
  if (payload.empty()) return false;
  const uint8_t cmd = static_cast<uint8_t>(payload[0]);
  if (cmd > 2) return false;  // IS, SEND, INFO
  if (payload.size() == 1) return true;
  const uint8_t type = static_cast<uint8_t>(payload[1]);
  if (type != 0 && type != 3) return false;                       // VAR, USERVAR
  return static_cast<uint8_t>(payload[payload.size() - 1]) != 2;  // not ending in ESC
}

inline RefTelnetReceived RefTelnetReceive(std::string_view stream) {
  enum State { kData, kAfterIac, kNegotiation, kSbOption, kSbData, kSbIac };
  RefTelnetReceived r;
  std::string data;
  State state = kData;
  uint8_t command = 0;
  uint8_t option = 0;
  std::string payload;
  for (size_t i = 0; i < stream.size() && !r.compressed; ++i) {
    const uint8_t b = static_cast<uint8_t>(stream[i]);
    switch (state) {
      case kData:
        if (b == kIac) {
          state = kAfterIac;
        } else {
          data += static_cast<char>(b);
        }
        break;
      case kAfterIac:
        if (b == kIac) {
          data += static_cast<char>(b);
          state = kData;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          command = b;
          state = kNegotiation;
        } else if (b == kSb) {
          state = kSbOption;
        } else {
          state = kData;  // another command: no character
        }
        break;
      case kNegotiation:
        r.negotiations.push_back(
            std::string{static_cast<char>(kIac), static_cast<char>(command), static_cast<char>(b)});
        state = kData;
        break;
      case kSbOption:
        option = b;
        payload.clear();
        state = kSbData;
        break;
      case kSbData:
        if (b == kIac) {
          state = kSbIac;
        } else {
          payload += static_cast<char>(b);
        }
        break;
      case kSbIac:
        if (b != kIac && option == 86) {
          r.compressed = true;  // COMPRESS2
        } else if (b == kSe) {
          state = kData;
        } else if (b == kIac) {
          payload += static_cast<char>(b);  // an escaped 0xFF inside the subnegotiation
          state = kSbData;
        } else {
          // A broken subnegotiation ends here; the byte is taken as the
          // command after an IAC (or lost, see above).
          state = kAfterIac;
          if (!RefEnvironAccepted(option, payload)) --i;
        }
        break;
    }
  }
  bool after_cr = false;
  for (char c : data) {
    if (after_cr && (c == '\0' || c == '\n')) {
      after_cr = false;
      continue;
    }
    after_cr = c == '\r';
    r.data += c;
  }
  return r;
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_REFERENCE_TELNET_H_
