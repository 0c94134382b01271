// The node's state directory made ready before a run reads its journal
// (records/node_state.h): made where it is not there yet, refused where its
// name is taken by something else or tovra.cfg lets callers' files come
// into it, and the journal and note that an earlier release kept in the
// node directory itself taken in where no caller's file can lie there, or
// left alone, with a line for the sysop, where one can.
#ifndef TOVRA_UPLOAD_NODE_STATE_SETUP_H_
#define TOVRA_UPLOAD_NODE_STATE_SETUP_H_

#include <optional>

#include "config/settings.h"
#include "door/door_kit.h"
#include "dos/dos.h"
#include "records/journal.h"

namespace tovra {

struct NodeStateFound {
  /// The note of what was done of HS.LOG that an earlier release left in
  /// the node directory, where a caller's file may lie too: a note of
  /// version 2 only (it names the HS.LOG file by its stamp, which nobody
  /// can know before that file is written), for a state directory that
  /// has no note of its own yet. Nothing otherwise.
  std::optional<JournalDone> old_note;
  /// A list of held files that an earlier release left in the node
  /// directory, where a caller's file may lie too: never read, left where
  /// it is for the sysop (tovra --admit says so when it finds a name not
  /// held).
  bool old_held_left = false;
};

/// Makes the state directory when it is not there (the node directory
/// synced after), and keeps the names of the run's own files
/// (JournalFile::ReserveNames). Where no caller's file can lie in the node
/// directory (CallersDirectories::ReachNodeDirectory), an earlier release's
/// TOVRA.JNL, TOVRA.DON and TOVRA.HLD there are moved into the state
/// directory where it has none of its own (both directories synced after),
/// the journal with one line on the local screen and in the sysop log;
/// where one can, they are left where they are, never carried out nor
/// read as the program's, and a journal there is told of in one such line
/// at every run. A state directory's name taken
/// by anything but a directory, or a state directory that is one callers'
/// files come into (HS_UL_DIR, TAG_UL_DIR's or BAD_UL_DIR's), stops the run
/// with 5 and one such line, before anything is changed.
NodeStateFound PrepareNodeState(Dos& dos, DoorKit& kit, const Settings& settings);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_NODE_STATE_SETUP_H_
