#include "door/door_kit.h"

#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "door/callers_line.h"
#include "door/keyboard.h"
#include "door/line_open.h"
#include "dos/console_break.h"
#include "dos/stop.h"

namespace tovra {
namespace {

constexpr char kBel = 7;
constexpr size_t kMaxText = 255;
// The wait for room in the output buffer gives up with the send time-out.
constexpr int kRoomTimeoutMs = 60 * 1000;
// A wait for a key wakes at least this often for its clock check.
constexpr int kWakeMs = 1000;
constexpr int kInactivityPauseMs = 1000;
// The most bytes from the line that one look for a key decodes, so that an
// endless escape sequence cannot keep the wait from its clock checks.
constexpr int kKeyBytesPerLook = 256;
// The most bytes of echo that ReadLine holds before it sends them: well
// above what the keys of one read from the line are echoed with.
constexpr size_t kMostHeldEcho = 64 * 1024;

void Sleep(int milliseconds) {
  timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  ::nanosleep(&t, nullptr);  // a signal cuts it short; the run ends anyway
}

bool IsControlCode(uint8_t c) {
  return c <= 6 || c == 9 || c == 14 || c == 15 || (c >= 17 && c <= 28) || c >= 128;
}

// Sets a flag for as long as it lives, however the scope is left.
class FlagOn {
 public:
  explicit FlagOn(bool& flag) : flag_(flag) { flag_ = true; }
  FlagOn(const FlagOn&) = delete;
  FlagOn& operator=(const FlagOn&) = delete;
  ~FlagOn() { flag_ = false; }

 private:
  bool& flag_;
};

bool EqualsFolded(const char* text, std::string_view word) {
  std::string_view t(text);
  if (t.size() != word.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

KitEnvironment KitEnvironmentFromProcess() {
  KitEnvironment env;
  if (const char* line = std::getenv("TOVRA_LINE")) env.line_name = line;
  if (const char* outbuff = std::getenv("OUTBUFF"))
    env.output_no_wait = EqualsFolded(outbuff, "ON");
  env.use_local_keyboard = true;
  return env;
}

struct DoorKit::State {
  State(Clock& c, ScreenOutput& output, KitEnvironment e, KitSettings& s)
      : clock(c),
        env(std::move(e)),
        settings(s),
        line_name(ParseLineName(env.line_name)),
        callers(CallersLine::Of(line_name, 0)) {
    SetCallersLine(callers);
    // Standard output is the local screen unless the caller is on it.
    int fd =
        line_name.standard_io() || callers.Holds(STDOUT_FILENO) ? STDERR_FILENO : STDOUT_FILENO;
    screen = std::make_unique<LocalScreen>(
        output, fd, env.screen_mode ? *env.screen_mode : ProbeScreenMode(fd, callers));
  }

  Clock& clock;
  KitEnvironment env;
  KitSettings& settings;
  // The caller's line as TOVRA_LINE names it, its drop file read once.
  const LineName line_name;
  // The caller's line, by its files: known from its name before it opens.
  CallersLine callers;
  std::unique_ptr<LocalScreen> screen;
  // Shared with the exit actions, which may run after the kit is gone.
  std::shared_ptr<Line> line;
  std::shared_ptr<Keyboard> keyboard;
  bool keyboard_looked_for = false;
  // What the caller's terminal sends, turned into keys.
  KeyDecoder line_keys;
  bool line_ended_by_cr = false;  // the last key was the caller's CR
  // A key taken from the line and not yet returned: its bytes count as not
  // yet read, so the carrier stays until it is.
  bool line_key_held = false;
  // While ReadLine runs, what goes to the caller and to the local screen is
  // held and sent at once when the keys that have arrived are used up (the
  // next key needs a read from the line): one write for the echoes and
  // BELs of keys that arrived together.
  bool holding_output = false;
  std::string held_for_caller;
  std::string held_for_screen;

  uint16_t last_minute_seen = 0;
  uint8_t idle_countdown = 0;
  bool waiting_for_key = false;
  // HoldCallerStops: the caller's stops are kept, the first in kept_exit,
  // kept at gone_at.
  bool holding = false;
  int kept_exit = 0;
  std::chrono::steady_clock::time_point gone_at;
  bool output_no_wait = false;
  uint8_t background = 0;
  uint8_t foreground = 15;
  uint8_t blink = 0;

  void OpenLine();
  void OpenKeyboard();
  Line& TheLine();

  void ClockCheck();
  std::chrono::steady_clock::time_point SteadyNow() const {
    return env.steady_now ? env.steady_now() : std::chrono::steady_clock::now();
  }
  void MinuteStep();
  // Ends the program with `code`, or keeps it while the caller's stops are
  // held.
  void CallerStop(int code);
  void SendToCaller(std::string_view bytes);
  void SendNow(std::string_view bytes);
  void Show(std::string_view bytes);
  void SendHeld();
  bool KeysArrived() const;
  void Pause(int milliseconds);
  void Emit(uint8_t bg, uint8_t fg, uint8_t bl, std::string_view text, bool line_end);
  void SendNewLine();
  uint8_t WaitForKey();
  std::optional<Key> LookForLineKey();
  void SleepUntilInput(bool& line_quiet);
  std::string ReadLine(std::string_view echo, uint16_t upper_case, uint16_t max_length);
};

void DoorKit::State::OpenLine() {
  if (line) return;
  LineOpener opener = env.open_line ? env.open_line : OpenNamedLine;
  line = std::shared_ptr<Line>(opener(line_name, settings.com_port_index));
  RegisterExitAction([l = line] { l->Restore(); });
  if (line_name.kind == LineName::Kind::kSerialPort) {
    // The default device is known only now, from the configured port.
    callers = CallersLine::Of(line_name, settings.com_port_index);
    SetCallersLine(callers);
    if (callers.Holds(screen->descriptor())) {
      screen->SilenceForCaller();
      SetReportDescriptor(-1);
    }
  }
  if (!output_no_wait) line->SetHardwareFlowControl();
  OpenKeyboard();
}

void DoorKit::State::OpenKeyboard() {
  if (keyboard_looked_for) return;
  keyboard_looked_for = true;
  if (!env.use_local_keyboard || line_name.standard_io()) return;
  if (env.open_keyboard) {
    keyboard = env.open_keyboard();
  } else if (!callers.Holds(STDIN_FILENO)) {
    keyboard = Keyboard::OpenStandardInput();
  }
  if (keyboard) RegisterExitAction([k = keyboard] { k->Restore(); });
}

Line& DoorKit::State::TheLine() {
  if (!line) OpenLine();
  return *line;
}

void DoorKit::State::ClockCheck() {
  LocalTime now = clock.Now();
  uint16_t minute = static_cast<uint16_t>(now.hour * 60 + now.minute);
  if (minute != last_minute_seen) {
    last_minute_seen = minute;
    MinuteStep();
  }
  if (kept_exit == 0 && holding && HeldHangupSeen()) CallerStop(kExitCarrierLost);
  if (!settings.local_only && !line_key_held && kept_exit == 0 && !TheLine().Carrier()) {
    CallerStop(kExitCarrierLost);
  }
}

void DoorKit::State::CallerStop(int code) {
  if (!holding) throw Stop::Exit(code);
  if (kept_exit != 0) return;
  kept_exit = code;
  gone_at = SteadyNow();
  screen->Write(code == kExitCarrierLost  ? "The caller hung up: the run goes on without him.\r\n"
                : code == kExitTimeUsedUp ? "The time is used up: the run goes on without the "
                                            "caller.\r\n"
                                          : "The caller's line takes nothing more: the run goes "
                                            "on without him.\r\n");
}

void DoorKit::State::MinuteStep() {
  int left = settings.minutes_left - 1;
  settings.minutes_left = static_cast<int16_t>(std::max(left, -32768));
  if (left < 1) {
    CallerStop(kExitTimeUsedUp);
    return;
  }
  if (!waiting_for_key) return;
  --idle_countdown;  // 8 bits: 0 becomes 255
  if (idle_countdown == 1) {
    SendToCaller("\a");
  } else if (idle_countdown == 0) {
    SendToCaller("\a\a\a");
    SendHeld();
    Pause(kInactivityPauseMs);
    throw Stop::Exit(kExitInactivity);
  }
}

void DoorKit::State::SendToCaller(std::string_view bytes) {
  if (settings.local_only || bytes.empty()) return;
  if (!holding_output) return SendNow(bytes);
  held_for_caller.append(bytes);
  if (held_for_caller.size() >= kMostHeldEcho) SendHeld();
}

void DoorKit::State::Show(std::string_view bytes) {
  if (!holding_output) return screen->Write(bytes);
  held_for_screen.append(bytes);
  if (held_for_screen.size() >= kMostHeldEcho) SendHeld();
}

void DoorKit::State::SendHeld() {
  std::string caller = std::move(held_for_caller);
  std::string shown = std::move(held_for_screen);
  held_for_caller.clear();
  held_for_screen.clear();
  if (!caller.empty()) SendNow(caller);
  screen->Write(shown);
}

bool DoorKit::State::KeysArrived() const {
  return !settings.local_only && line && (line_keys.holds_bytes() || line->HoldsReceived());
}

void DoorKit::State::SendNow(std::string_view bytes) {
  // A caller whose stop is kept gets nothing more.
  if (settings.local_only || bytes.empty() || kept_exit != 0) return;
  Line& l = TheLine();
  if ((!output_no_wait && !l.RoomForOutput() && !l.WaitForRoom(kRoomTimeoutMs)) ||
      !l.Send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    CallerStop(kExitSendTimeout);
  }
}

void DoorKit::State::Pause(int milliseconds) {
  if (env.pause) {
    env.pause(milliseconds);
  } else {
    Sleep(milliseconds);
  }
}

void DoorKit::State::Emit(uint8_t bg, uint8_t fg, uint8_t bl, std::string_view text,
                          bool line_end) {
  if (settings.stop_keys_active && settings.output_stopped) return;
  std::string out(text.substr(0, kMaxText));
  if (line_end) out += "\r\n";
  if (out.size() > kMaxText) out.resize(kMaxText);

  ClockCheck();
  if (bg != background || fg != foreground || bl != blink) {
    background = bg;
    foreground = fg;
    blink = bl;
    ClockCheck();
  }
  if (settings.local_only) {
    Show(out);
  } else {
    // The whole text goes to the caller at once; the screen copy leaves out
    // the BELs, which would only ring the local speaker.
    SendToCaller(out);
    if (settings.snoop) {
      std::string shown;
      shown.reserve(out.size());
      std::copy_if(out.begin(), out.end(), std::back_inserter(shown),
                   [](char c) { return c != kBel; });
      Show(shown);
    }
  }
  ClockCheck();
}

void DoorKit::State::SendNewLine() {
  if (!settings.local_only) SendToCaller("\r\n");
  if (settings.snoop || settings.local_only) Show("\r\n");
}

void DoorKit::State::SleepUntilInput(bool& line_quiet) {
  int line_fd = -1;
  if (!settings.local_only) {
    line_fd = TheLine().PollDescriptor();
    if (line_fd < 0) {
      // A line without a descriptor waits itself; the keyboard is only
      // looked at, so that neither keeps the other waiting.
      if (keyboard && keyboard->PollDescriptor() >= 0) {
        pollfd k{keyboard->PollDescriptor(), POLLIN, 0};
        if (::poll(&k, 1, 0) > 0) return;
      }
      line->WaitForInput(kWakeMs);
      return;
    }
  }
  // Bytes that the line has read already: no wait (a poll would not see them).
  if (line_fd >= 0 && line->HoldsReceived()) return;
  pollfd fds[2];
  nfds_t n = 0;
  int line_slot = -1;
  if (line_fd >= 0 && !line_quiet) {
    line_slot = static_cast<int>(n);
    fds[n++] = {line_fd, line->PollEvents(), 0};
  }
  if (keyboard && keyboard->PollDescriptor() >= 0)
    fds[n++] = {keyboard->PollDescriptor(), POLLIN, 0};
  // A signal ends the poll early (EINTR); the clock check that follows
  // notices a console break.
  if (::poll(fds, n, kWakeMs) <= 0) return;
  if (line_slot >= 0) {
    short ev = fds[line_slot].revents;
    // A hang-up without data would wake every poll at once: leave the line
    // to the clock checks for the rest of this wait.
    if ((ev & (POLLHUP | POLLERR | POLLNVAL)) && !(ev & POLLIN)) line_quiet = true;
  }
}

std::optional<Key> DoorKit::State::LookForLineKey() {
  Line& l = TheLine();
  for (int i = 0; i < kKeyBytesPerLook; ++i) {
    // The line waits for more bytes however long they take: an ESC may be
    // the start of a sequence until the next byte tells.
    if (auto key = line_keys.Next(true)) return key;
    if (!l.CharWaiting()) return std::nullopt;
    line_keys.Feed(l.Receive());
  }
  return line_keys.Next(true);
}

uint8_t DoorKit::State::WaitForKey() {
  OpenKeyboard();
  for (;;) {
    ClockCheck();
    idle_countdown = settings.inactivity_limit;

    std::optional<Key> local;
    std::optional<Key> remote;
    bool line_quiet = false;
    {
      FlagOn waiting(waiting_for_key);
      for (;;) {
        ClockCheck();
        if (keyboard && (local = keyboard->ReadKey())) break;
        if (!settings.local_only && (remote = LookForLineKey())) break;
        // Nothing more has arrived: what is held for the caller goes now.
        if (!KeysArrived()) SendHeld();
        SleepUntilInput(line_quiet);
      }
    }

    const bool after_cr = line_ended_by_cr;
    line_ended_by_cr = false;
    if (local) {
      // Extended keys belong to the local sysop facilities: not typed.
      if (local->extended) continue;
      return local->code;
    }
    {
      FlagOn held(line_key_held);
      ClockCheck();
    }
    // An arrow or function key of the caller's is one key, and no character.
    if (remote->extended) continue;
    if (remote->code == '\r') line_ended_by_cr = true;
    if (remote->code == '\n') {
      // The LF of a CR LF belongs to the line end before it; an LF alone
      // is the Enter of a client that sends LF for it.
      if (after_cr) continue;
      return '\r';
    }
    return remote->code;
  }
}

std::string DoorKit::State::ReadLine(std::string_view echo, uint16_t upper_case,
                                     uint16_t max_length) {
  // The line is a text: it never holds more than 255 characters.
  const size_t limit = std::min<size_t>(max_length, kMaxText);
  std::string typed;
  // Held output is dropped when a stop ends the reading: the run ends.
  FlagOn holding(holding_output);
  held_for_caller.clear();
  held_for_screen.clear();
  for (;;) {
    // The keys that arrived together are used up: their echoes go.
    if (!KeysArrived()) SendHeld();
    uint8_t c = WaitForKey();
    if (c == 8 || c == 16 || c == 127) {
      if (!typed.empty()) {
        typed.pop_back();
        if (!settings.local_only) {
          ClockCheck();
          SendToCaller("\b \b");
        }
        Show("\b \b");
      }
      continue;
    }
    if (c == 13) break;
    // A code 0 (telnet's CR NUL leaves one) counts with the control codes.
    if (IsControlCode(c) && !settings.accept_control_keys) continue;
    if (upper_case == 1 && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (typed.size() >= limit) {
      Emit(background, foreground, blink, "\a", false);
      continue;
    }
    typed += static_cast<char>(c);
    if (echo.empty()) {
      char shown = static_cast<char>(c);
      Emit(background, foreground, blink, std::string_view(&shown, 1), false);
    } else {
      Emit(background, foreground, blink, echo, false);
    }
  }
  SendNewLine();
  SendHeld();
  return typed;
}

DoorKit::DoorKit(Clock& clock, ScreenOutput& screen, KitEnvironment env)
    : state_(std::make_unique<State>(clock, screen, std::move(env), settings)) {}

// A hold ends with the kit, however the run ended.
DoorKit::~DoorKit() { HoldHangup(false); }

void DoorKit::DoorStart() {
  State& s = *state_;
  s.output_no_wait = s.env.output_no_wait;
  settings = KitSettings{};
  s.last_minute_seen = 0;
  s.idle_countdown = 0;
  s.waiting_for_key = false;
  s.background = 0;
  s.foreground = 15;
  s.blink = 0;
  // The reports of every stop go where the local screen is when it is not
  // standard output: standard error, or nowhere when that is the caller's
  // own line.
  if (s.screen->mode().callers_line) {
    SetReportDescriptor(-1);
  } else if (s.screen->descriptor() != STDOUT_FILENO) {
    SetReportDescriptor(s.screen->descriptor());
  }
  if (s.line_name.standard_io()) SetHangupMeansCarrierLoss(true);
  s.screen->Clear();
  s.screen->Write("\r\n\xFE TOVRA door kit 1.0\r\n");
}

void DoorKit::OpenLine() { state_->OpenLine(); }

void DoorKit::SendLine(uint8_t background, uint8_t foreground, uint8_t blink,
                       std::string_view text) {
  state_->Emit(background, foreground, blink, text, true);
}

void DoorKit::SendText(uint8_t background, uint8_t foreground, uint8_t blink,
                       std::string_view text) {
  state_->Emit(background, foreground, blink, text, false);
}

void DoorKit::SendNewLine() { state_->SendNewLine(); }

std::string DoorKit::ReadLine(std::string_view echo, uint16_t upper_case, uint16_t max_length) {
  return state_->ReadLine(echo, upper_case, max_length);
}

void DoorKit::CheckClock() { state_->ClockCheck(); }

void DoorKit::HoldCallerStops() {
  state_->holding = true;
  HoldHangup(true);
}

void DoorKit::EndHold() {
  State& s = *state_;
  HoldHangup(false);
  if (s.kept_exit == 0 && HeldHangupSeen()) s.kept_exit = kExitCarrierLost;
  s.holding = false;
  if (s.kept_exit != 0) throw Stop::Exit(s.kept_exit);
}

std::optional<std::chrono::steady_clock::duration> DoorKit::TimeWithoutCaller() const {
  const State& s = *state_;
  if (!s.holding || s.kept_exit == 0) return std::nullopt;
  return s.SteadyNow() - s.gone_at;
}

void DoorKit::WriteLocalLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  state_->screen->Write(line);
}

}  // namespace tovra
