// The door kit's ReadLine over whatever the caller types: each line comes
// back as the reference line editor builds it (an escape sequence one key
// and no character, CR LF one line end and LF alone another, backspace,
// delete, the control codes left out, the length limit with a BEL), the
// caller sees exactly the echo the reference expects, and when the
// caller's bytes run out and the caller hangs up, the kit stops with
// carrier lost (exit code 1).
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
#include "door/dos_screen_output.h"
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

constexpr int kRefExtendedKey = -1;

// The keys in what a terminal sent: ESC [ parameters (0x20 to 0x3F) and a
// final byte (0x40 to 0x7E; another byte ends the sequence before it),
// ESC [ [ and a byte, ESC O and a byte are one extended key each; ESC
// before any other byte is a key of its own. What is cut short at the end
// is no key.
inline std::vector<int> RefKeys(std::string_view typed) {
  std::vector<int> keys;
  const size_t n = typed.size();
  auto at = [&](size_t i) { return static_cast<uint8_t>(typed[i]); };
  size_t i = 0;
  while (i < n) {
    if (at(i) != 27) {
      keys.push_back(at(i++));
      continue;
    }
    if (i + 1 == n) break;
    if (at(i + 1) == 'O') {
      if (i + 2 == n) break;
      keys.push_back(kRefExtendedKey);
      i += 3;
      continue;
    }
    if (at(i + 1) != '[') {
      keys.push_back(27);
      i += 1;
      continue;
    }
    size_t j = i + 2;
    if (j < n && at(j) == '[') {
      if (j + 1 == n) break;
      keys.push_back(kRefExtendedKey);
      i = j + 2;
      continue;
    }
    while (j < n && at(j) >= 0x20 && at(j) <= 0x3F) ++j;
    if (j == n) break;
    if (at(j) >= 0x40 && at(j) <= 0x7E) ++j;
    keys.push_back(kRefExtendedKey);
    i = j;
  }
  return keys;
}

inline ReadLineResult RefReadLines(std::string_view typed, bool accept_control, bool upper,
                                   size_t max_length) {
  ReadLineResult r;
  std::string line;
  bool after_cr = false;
  for (int key : RefKeys(typed)) {
    const bool follows_cr = after_cr;
    after_cr = key == 13;
    if (key == kRefExtendedKey) continue;
    uint8_t c = static_cast<uint8_t>(key);
    if (c == 10) {
      if (follows_cr) continue;  // the LF of a CR LF
      c = 13;
    }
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
  env.open_line = [&](const LineName&, uint8_t) {
    return std::make_unique<TypedLine>(typed, got.sent);
  };
  std::optional<Stop> stop;
  {
    DosScreenOutput screen(dos);
    DoorKit kit(dos, screen, std::move(env));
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
