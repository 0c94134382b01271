// The door kit's exit codes: how the program ends when the caller's line,
// his time or the console ends the run.
#ifndef TOVRA_DOOR_KIT_EXITS_H_
#define TOVRA_DOOR_KIT_EXITS_H_

namespace tovra {

enum KitExit : int {
  kExitCarrierLost = 1,
  kExitTimeUsedUp = 2,
  kExitInactivity = 3,
  kExitLineNotOpened = 6,
  kExitSendTimeout = 7,
  kExitConsoleBreak = 255,
};

}  // namespace tovra

#endif  // TOVRA_DOOR_KIT_EXITS_H_
