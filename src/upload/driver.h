// The program driver: start-up, the two files it insists on, the
// configuration, the upload session, and the one place every stop ends.
#ifndef TOVRA_UPLOAD_DRIVER_H_
#define TOVRA_UPLOAD_DRIVER_H_

#include "door/door_kit.h"
#include "dos/dos.h"

#include <string_view>

namespace tovra {

/// Runs the whole program over `dos` and returns its exit code.
int RunDoor(Dos& dos, KitEnvironment env);

/// tovra --admit NAME (upload/held_admission.h), run by the sysop in the
/// node directory: the configuration read as the door reads it, no
/// caller's line, what is said on the local screen (`env`'s) and a refusal
/// or a stop reported on standard error; returns the exit code.
int RunAdmission(Dos& dos, KitEnvironment env, std::string_view name);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_DRIVER_H_
