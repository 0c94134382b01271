// Where the local screen's bytes go: standard output or standard error. The
// screen needs nothing else of the system.
#ifndef TOVRA_DOOR_SCREEN_OUTPUT_H_
#define TOVRA_DOOR_SCREEN_OUTPUT_H_

#include <string_view>

namespace tovra {

class ScreenOutput {
 public:
  ScreenOutput() = default;
  ScreenOutput(const ScreenOutput&) = delete;
  ScreenOutput& operator=(const ScreenOutput&) = delete;
  virtual ~ScreenOutput() = default;

  /// Writes `bytes` to descriptor `fd` (1 or 2) in one write that never
  /// waits: what the screen cannot take at once is lost. Any other failure
  /// stops the program.
  virtual void Write(int fd, std::string_view bytes) = 0;
};

}  // namespace tovra

#endif  // TOVRA_DOOR_SCREEN_OUTPUT_H_
