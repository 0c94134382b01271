// The program driver: start-up, the two files it insists on, the
// configuration, the upload session, and the one place every stop ends.
#ifndef TOVRA_UPLOAD_DRIVER_H_
#define TOVRA_UPLOAD_DRIVER_H_

#include "door/door_kit.h"
#include "dos/dos.h"

namespace tovra {

/// Runs the whole program over `dos` and returns its exit code.
int RunDoor(Dos& dos, KitEnvironment env);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_DRIVER_H_
