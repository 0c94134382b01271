// The node's own state: a directory of the program's own in the node
// directory (the door's current directory), `.tovra`, that holds the crash
// journal, the note of what the last run did of its HS.LOG and the journals
// set aside. Nobody but the program writes there: HS/Link writes only files
// directly in its upload directory (HS_UL_DIR), under DOS names, and
// `.tovra` is none (no DOS name starts with a dot); a line of a transfer
// log acts only on a file directly in HS_UL_DIR and moves it only into
// TAG_UL_DIR or BAD_UL_DIR, and a run refuses a configuration that makes
// any of those the state directory. So a journal found there is the
// program's own, and only such a journal is carried out.
//
// An earlier release kept TOVRA.JNL, TOVRA.DON and TOVRA.HLD (the list of
// held files) in the node directory itself. What such a file means now
// depends on whether a caller's file can be there
// (CallersDirectories::ReachNodeDirectory): where none can, it is the
// program's, and moves into the state directory; where one can, it may be a
// caller's upload, and is never carried out nor read as the program's
// (upload/node_state_setup.h).
#ifndef TOVRA_RECORDS_NODE_STATE_H_
#define TOVRA_RECORDS_NODE_STATE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "records/journal_validation.h"

namespace tovra {

/// The state directory, a DOS path from the node directory.
inline constexpr std::string_view kNodeStateDirectory = ".tovra";

/// `name` in the state directory, as a DOS path.
std::string NodeStatePath(std::string_view name);

/// The journal, the note and the list of held files as an earlier release
/// kept them, in the node directory itself.
inline constexpr std::string_view kOldJournalPath = "TOVRA.JNL";
inline constexpr std::string_view kOldDonePath = "TOVRA.DON";
inline constexpr std::string_view kOldHeldPath = "TOVRA.HLD";

/// The directories that callers' files come into: HS_UL_DIR, where HS/Link
/// receives them, and the directories that TAG_UL_DIR and BAD_UL_DIR put
/// them in, each by its setting's name and its identity (those that are
/// there). Looks, changes nothing; stops when a directory cannot be looked
/// at.
class CallersDirectories {
 public:
  CallersDirectories(Dos& dos, const JournalSettings& settings);

  /// Which of them is the host directory `id`: its setting's name, or
  /// empty when none is.
  std::string_view At(const FileId& id) const;
  /// Whether a caller's file can lie in the node directory (the current
  /// one): it is one of them. A file there with a name of the program's
  /// own may then be a caller's upload.
  bool ReachNodeDirectory(Dos& dos) const;

 private:
  std::vector<std::pair<std::string_view, FileId>> dirs_;
};

}  // namespace tovra

#endif  // TOVRA_RECORDS_NODE_STATE_H_
