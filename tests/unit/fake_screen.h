// A local screen's output for door kit tests: what is written to standard
// output and standard error, captured.
#ifndef TOVRA_TESTS_UNIT_FAKE_SCREEN_H_
#define TOVRA_TESTS_UNIT_FAKE_SCREEN_H_

#include <string>
#include <string_view>

#include "door/screen_output.h"
#include "dos/dos.h"  // kDeviceError
#include "dos/stop.h"

namespace tovra {

class FakeScreen : public ScreenOutput {
 public:
  /// What was written to standard output and standard error.
  std::string out;
  std::string err;
  int writes = 0;
  /// Nonzero: every write stops with this error.
  int error = 0;

  void Write(int fd, std::string_view bytes) override {
    if (fd != 1 && fd != 2) RunTimeError(kDeviceError);
    if (error != 0) RunTimeError(error);
    ++writes;
    (fd == 1 ? out : err).append(bytes);
  }
};

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_FAKE_SCREEN_H_
