// The door kit: all talk with the caller. Sends text to the caller's line
// with a copy on the local screen, reads a line typed by the caller or at the
// local keyboard, and watches the clock, the caller's idle time and the
// carrier, ending the program when one runs out.
#ifndef TOVRA_DOOR_DOOR_KIT_H_
#define TOVRA_DOOR_DOOR_KIT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/kit_exits.h"
#include "door/kit_settings.h"
#include "door/line.h"
#include "door/line_name.h"
#include "door/local_screen.h"
#include "door/screen_output.h"
#include "dos/clock.h"

namespace tovra {

class Keyboard;
class LocalScreen;

/// Opens the line that TOVRA_LINE names, for the configured port; stops
/// with exit code 6 and its message when it cannot.
using LineOpener =
    std::function<std::unique_ptr<Line>(const LineName& name, uint8_t com_port_index)>;

/// What the kit takes from the process at start-up; tests make their own.
struct KitEnvironment {
  std::string line_name;           // TOVRA_LINE, parsed once by the kit
  bool output_no_wait = false;     // OUTBUFF is "ON", letter case ignored
  bool use_local_keyboard = true;  // standard input, when a terminal and not the line
  LineOpener open_line;            // empty: the real lines
  /// The local keyboard, when use_local_keyboard is on; empty: standard
  /// input, when it is a terminal and not the caller's line.
  std::function<std::unique_ptr<Keyboard>()> open_keyboard;
  /// How the local screen shows its bytes; unset: probed from its
  /// descriptor and the locale.
  std::optional<ScreenMode> screen_mode;
  /// The pause before the end for inactivity; empty: the process sleeps.
  std::function<void(int milliseconds)> pause;
  /// The time that passes, for TimeWithoutCaller; empty: the system's
  /// steady clock.
  std::function<std::chrono::steady_clock::time_point()> steady_now;
};

KitEnvironment KitEnvironmentFromProcess();

class DoorKit {
 public:
  /// Reads the time from `clock` and shows the local screen through
  /// `screen`; both must outlive the kit.
  DoorKit(Clock& clock, ScreenOutput& screen, KitEnvironment env);
  DoorKit(const DoorKit&) = delete;
  DoorKit& operator=(const DoorKit&) = delete;
  ~DoorKit();

  KitSettings settings;

  /// Sets the start values, clears the local screen and shows the kit's
  /// start-up line there.
  void DoorStart();
  /// Opens the caller's line (after the configuration is read), asks for
  /// CTS/RTS flow control unless OUTBUFF is on, and registers the exit
  /// actions that give the line and the keyboard their modes back.
  void OpenLine();

  void SendLine(uint8_t background, uint8_t foreground, uint8_t blink, std::string_view text);
  void SendText(uint8_t background, uint8_t foreground, uint8_t blink, std::string_view text);
  void SendNewLine();
  /// Reads a line typed by the caller (or at the local keyboard), without its CR.
  /// The echoes and BELs of the keys that arrived together go to the caller
  /// in one write, and to the local screen in one, once those keys are used
  /// up (a stop meanwhile drops them).
  std::string ReadLine(std::string_view echo, uint16_t upper_case, uint16_t max_length);

  /// Writes `text` and CR LF on the local screen only (the program's notices).
  void WriteLocalLine(std::string_view text);

  /// From now on a lost carrier, the time used up and the send time-out do
  /// not end the program at once: the first of them is kept, nothing more
  /// is sent to the caller (the local screen keeps its copy), and EndHold
  /// ends the program with its exit code. For work that, once begun, is
  /// finished without the caller (the transfer log pass and its credit).
  void HoldCallerStops();
  /// Ends the hold; a stop kept meanwhile ends the program now.
  void EndHold();
  /// While the caller's stops are held: how long ago the first of them was
  /// kept (the caller hung up, his time was used up, his line took nothing
  /// more); nothing while the caller is there.
  std::optional<std::chrono::steady_clock::duration> TimeWithoutCaller() const;

  /// One clock check, as every output makes it: a new clock minute takes a
  /// minute off the time left (stopping with exit code 2 when none is left),
  /// and a lost carrier stops with exit code 1. For waits that send nothing.
  void CheckClock();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tovra

#endif  // TOVRA_DOOR_DOOR_KIT_H_
