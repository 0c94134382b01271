// The local screen written through the Dos seam's screen handles, so that a
// failing write stops the program like any other file operation.
#ifndef TOVRA_DOOR_DOS_SCREEN_OUTPUT_H_
#define TOVRA_DOOR_DOS_SCREEN_OUTPUT_H_

#include <string_view>

#include "door/screen_output.h"
#include "dos/dos.h"

namespace tovra {

class DosScreenOutput : public ScreenOutput {
 public:
  explicit DosScreenOutput(Dos& dos) : dos_(dos) {}

  void Write(int fd, std::string_view bytes) override {
    dos_.Write(dos_.ScreenHandle(fd), bytes.data(), bytes.size());
  }

 private:
  Dos& dos_;
};

}  // namespace tovra

#endif  // TOVRA_DOOR_DOS_SCREEN_OUTPUT_H_
