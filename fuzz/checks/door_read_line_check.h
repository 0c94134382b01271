// The door kit's ReadLine over whatever the caller types: each line comes
// back as the reference line editor builds it (backspace, delete, the
// control codes left out, the length limit with a BEL), the caller sees
// exactly the echo the reference expects, and when the caller's bytes run
// out and the caller hangs up, the kit stops with carrier lost (exit code 1).
//
// Input: an options byte (bit 0: control keys accepted, bit 1: upper case),
// the maximum length, then the bytes the caller types.
#ifndef TOVRA_FUZZ_CHECKS_DOOR_READ_LINE_CHECK_H_
#define TOVRA_FUZZ_CHECKS_DOOR_READ_LINE_CHECK_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../check.h"
#include "../input_bytes.h"
#include "../memory_dos.h"
#include "door/door_kit.h"
#include "door/line.h"

namespace tovra::fuzz {

// The caller's line: what is typed; the caller hangs up when the kit waits
// for a key after the last one.
class TypedLine : public Line {
 public:
  TypedLine(std::string_view typed, std::string& sent)
      : typed_(typed.begin(), typed.end()), sent_(sent) {}
  bool Send(const uint8_t* data, size_t n) override {
    sent_.append(reinterpret_cast<const char*>(data), n);
    return true;
  }
  uint8_t Receive() override {
    Expect(!typed_.empty(), "Receive with nothing waiting");
    uint8_t c = typed_.front();
    typed_.pop_front();
    return c;
  }
  bool CharWaiting() override { return !typed_.empty(); }
  bool RoomForOutput() override { return true; }
  bool Carrier() override { return !hung_up_; }
  void SetHardwareFlowControl() override {}
  void WaitForInput(int) override {
    if (typed_.empty()) hung_up_ = true;
  }

 private:
  std::deque<uint8_t> typed_;
  std::string& sent_;
  bool hung_up_ = false;
};

struct ReadLineResult {
  std::vector<std::string> lines;
  std::string sent;
};

inline bool RefIgnoredCode(uint8_t c) {
  return c <= 6 || c == 9 || c == 14 || c == 15 || (c >= 17 && c <= 28) || c >= 128;
}

inline ReadLineResult RefReadLines(std::string_view typed, bool accept_control, bool upper,
                                   size_t max_length) {
  ReadLineResult r;
  std::string line;
  for (char ch : typed) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c == 8 || c == 16 || c == 127) {
      if (!line.empty()) {
        line.pop_back();
        r.sent += "\b \b";
      }
    } else if (c == 13) {
      r.lines.push_back(line);
      line.clear();
      r.sent += "\r\n";
    } else if (RefIgnoredCode(c) && !accept_control) {
    } else {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
      if (line.size() >= std::min<size_t>(max_length, 255)) {
        r.sent += '\a';
      } else {
        line += static_cast<char>(c);
        r.sent += static_cast<char>(c);
      }
    }
  }
  return r;
}

inline void CheckDoorReadLine(const uint8_t* data, size_t size) {
  InputBytes in(data, size);
  const uint8_t options = in.Byte();
  const bool accept_control = options & 1;
  const bool upper = options & 2;
  const uint16_t max_length = static_cast<uint16_t>(in.Byte() + ((options & 4) ? 256 : 0));
  const std::string_view typed = in.Rest();

  ReadLineResult got;
  MemoryDos dos;
  KitEnvironment env;
  env.line_name = "memory";
  env.use_local_keyboard = false;
  env.screen_mode = ScreenMode{};
  env.pause = [](int) {};
  env.open_line = [&](const std::string&, uint8_t) {
    return std::make_unique<TypedLine>(typed, got.sent);
  };
  std::optional<Stop> stop;
  {
    DoorKit kit(dos, std::move(env));
    kit.DoorStart();
    kit.settings.local_only = false;
    kit.settings.accept_control_keys = accept_control;
    kit.OpenLine();
    stop = StopOf([&] {
      for (;;) got.lines.push_back(kit.ReadLine("", upper ? 1 : 0, max_length));
    });
    ClearExitActions();
  }
  Expect(stop && stop->kind() == Stop::Kind::kExit && stop->exit_code() == kExitCarrierLost,
         "the kit did not stop with carrier lost when the caller's bytes ran out");

  ReadLineResult want = RefReadLines(typed, accept_control, upper, max_length);
  ExpectEqual<size_t>(got.lines.size(), want.lines.size(), "lines read");
  for (size_t i = 0; i < got.lines.size(); ++i) {
    ExpectEqual<std::string>(got.lines[i], want.lines[i], "a line as typed");
  }
  ExpectEqual<std::string>(got.sent, want.sent, "what the caller was sent");
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_DOOR_READ_LINE_CHECK_H_
