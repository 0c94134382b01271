// One run per node: a run holds its node directory, which holds its own
// state (the directory .tovra, records/node_state.h, and the files of an
// earlier release there), for its whole life, so that a second door
// started there meanwhile never takes a live journal for an interrupted
// one, nor makes or takes in the state beside it.
#ifndef TOVRA_UPLOAD_NODE_LOCK_H_
#define TOVRA_UPLOAD_NODE_LOCK_H_

#include <chrono>

#include "dos/dos.h"

namespace tovra {

/// How long a door waits for another run that holds its node directory:
/// longer than a run whose caller is gone takes to end (its checks get 60
/// seconds, pending_checks.h).
inline constexpr std::chrono::seconds kNodeWait{90};

/// The exit code of a door that found its node directory held by another
/// run for all that time (sysexits' "temporary failure": no run-time error
/// number and no door kit code is 75).
inline constexpr int kExitNodeBusy = 75;

/// Takes the lock of the node directory (the current directory) for the
/// rest of the program, before anything of the node's own state is read;
/// waits up to `wait` for a run that holds it, then stops with
/// kExitNodeBusy and one line on the local screen that says so, having
/// changed nothing.
void HoldNodeDirectory(Dos& dos, std::chrono::milliseconds wait = kNodeWait);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_NODE_LOCK_H_
