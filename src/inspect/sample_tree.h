// `tovra-inspect sample DIR`: lays out a small, complete BBS under DIR to
// try the door on, served to it as drive C:
//
//   DOOR\tovra.cfg, DOOR\HS.LOG   the node directory
//   BBS\USERS.LST                 the user list (SYSOP, ADA LOVELACE, JOHN SMITH)
//   BBS\CALLER.LOG                the caller log, Ada Lovelace on last
//   BBS\SYSOP.LOG                 the sysop log
//   UL\ULDIR.DAT, UL\...          the upload directory, two files waiting
//                                 for a description
//   HSLINK\UP\...                 what HS/Link received: two files whole,
//                                 one failed transfer
//
// Every file is new: a DIR that holds anything is refused, nothing written.
#ifndef TOVRA_INSPECT_SAMPLE_TREE_H_
#define TOVRA_INSPECT_SAMPLE_TREE_H_

#include <string>

namespace tovra {

/// Lays out the sample under `dir` (made when missing, its parent must
/// exist) and returns what to print: where it is and the command that runs
/// the door on it with the terminal as the caller's line, `door` being the
/// door's path. Stops with a message and exit code 1 when `dir` cannot be
/// used.
std::string LayOutSample(const std::string& dir, const std::string& door);

/// The door's path for the command: `tovra` beside the running program
/// when it is there, else "tovra" (found on PATH).
std::string DoorBesideThisProgram();

}  // namespace tovra

#endif  // TOVRA_INSPECT_SAMPLE_TREE_H_
