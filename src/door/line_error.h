// The stop for a caller's line that cannot be opened.
#ifndef TOVRA_DOOR_LINE_ERROR_H_
#define TOVRA_DOOR_LINE_ERROR_H_

#include <string>
#include <string_view>

#include "door/kit_exits.h"
#include "dos/stop.h"

namespace tovra {

/// Exit code 6 with the line "Cannot open the caller's line NAME: REASON".
inline Stop CannotOpenLine(std::string_view name, std::string_view reason) {
  return Stop::Message(kExitLineNotOpened, "Cannot open the caller's line " + std::string(name) +
                                               ": " + std::string(reason));
}

}  // namespace tovra

#endif  // TOVRA_DOOR_LINE_ERROR_H_
