// Reference telnet receiver, written apart from the line's: the state
// machine of a telnet receiver as libtelnet 0.21 runs it, giving the data
// characters and the option negotiations of a byte stream. A CR followed by
// NUL or LF arrives as the CR alone.
//
// A subnegotiation (IAC SB option, its bytes, IAC SE) leaves nothing,
// however long it is; one cut short by IAC and a byte other than SE or IAC
// has that byte taken as the command after an IAC, as libtelnet takes it.
// (The line gives libtelnet no byte of a subnegotiation's own, so none of
// libtelnet's parsers of their contents has a say.)
//
// A COMPRESS2 subnegotiation (IAC SB 86 ... IAC and any byte but IAC),
// which would have libtelnet inflate what follows, ends the stream: the
// reference stops there and says so, as the line stops reading there.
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

inline RefTelnetReceived RefTelnetReceive(std::string_view stream) {
  enum State { kData, kAfterIac, kNegotiation, kSbOption, kSbData, kSbIac };
  RefTelnetReceived r;
  std::string data;
  State state = kData;
  uint8_t command = 0;
  uint8_t option = 0;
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
        state = kSbData;
        break;
      case kSbData:
        if (b == kIac) state = kSbIac;
        break;
      case kSbIac:
        if (b != kIac && option == 86) {
          r.compressed = true;  // COMPRESS2
        } else if (b == kSe) {
          state = kData;
        } else if (b == kIac) {
          state = kSbData;  // an escaped 0xFF inside the subnegotiation
        } else {
          // A broken subnegotiation ends here; the byte is taken as the
          // command after an IAC.
          state = kAfterIac;
          --i;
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
