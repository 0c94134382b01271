/*
 * Takes the node directory's lock, or throws a Stop once the wait is over.
 */
#include "upload/node_lock.h"

#include <string>

namespace tovra {

void HoldNodeDirectory(Dos& dos, std::chrono::milliseconds wait) {
  if (dos.LockDirectory("", wait)) return;
  // Whole seconds only: a wait of 1500 ms is reported as 1.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  throw Stop::Message(kExitNodeBusy,
                      "Another run of TOVRA still works in this node directory: stopped after "
                      "waiting " +
                          std::to_string(seconds) + " seconds.");
}

}  // namespace tovra
