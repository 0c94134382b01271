#include "upload/node_state_setup.h"

#include <string>
#include <string_view>

#include "config/journal_settings.h"
#include "dos/text_file.h"
#include "records/held_files.h"
#include "records/journal_file.h"
#include "records/node_state.h"

namespace tovra {
namespace {

// One line on the local screen and in the sysop log ("-- TOVRA: " there).
void Say(Dos& dos, DoorKit& kit, const Settings& settings, const std::string& what) {
  kit.WriteLocalLine(what);
  AppendFile sysop_log(dos, settings.sysop_log_path);
  sysop_log.WriteLine("-- TOVRA: " + what);
  sysop_log.Sync();
  sysop_log.Close();
}

// Says why the state directory cannot be used, then stops with 5 naming it.
[[noreturn]] void Refuse(Dos& dos, DoorKit& kit, const Settings& settings, const std::string& why) {
  const std::string dir(kNodeStateDirectory);
  try {
    Say(dos, kit, settings, "The node's state directory " + dir + " " + why + ": nothing done.");
  } catch (const Stop&) {
    // The log cannot take it: the report on the screen names the directory.
  }
  RunTimeError(kAccessDenied, {"creating", dir, dos.HostPathForReport(dir)});
}

// Whether a regular file is at `path` (a symbolic link followed), of
// `size` bytes when that is not -1. Stops when the name cannot be looked
// for: a file of the run's that is there is never taken for none.
bool IsRegularFile(Dos& dos, std::string_view path, int64_t size = -1) {
  if (!dos.FileExists(path)) return false;
  std::optional<EntryInfo> info = dos.LookAt(path);
  return info && info->regular && (size < 0 || info->size == size);
}

// Moves the file an earlier release kept at `old_path` to `new_path` in the
// state directory, where that has none; returns whether it did.
bool TakeIn(Dos& dos, std::string_view old_path, std::string_view new_path) {
  if (!IsRegularFile(dos, old_path) || dos.FileExists(new_path)) return false;
  if (!dos.RenameIfFree(old_path, new_path)) return false;
  // The state directory gains it before the node directory loses it for
  // good: after a power cut it is in one of the two.
  dos.SyncDirectory(kNodeStateDirectory);
  dos.SyncDirectory("");
  return true;
}

}  // namespace

NodeStateFound PrepareNodeState(Dos& dos, DoorKit& kit, const Settings& settings) {
  const JournalSettings journal_settings = JournalSettingsOf(settings);
  OwnDirectory state = dos.MakeOwnDirectory(kNodeStateDirectory);
  if (!state.directory) {
    Refuse(dos, kit, settings,
           "is taken by a file that is no directory; TOVRA keeps its journal "
           "there");
  }
  if (state.made) dos.SyncDirectory("");
  const CallersDirectories callers(dos, journal_settings);
  if (std::string_view key = callers.At(state.id); !key.empty()) {
    Refuse(dos, kit, settings, "is " + std::string(key) + " of tovra.cfg, where callers' files go");
  }
  JournalFile::ReserveNames(dos);

  NodeStateFound found;
  if (!callers.ReachNodeDirectory(dos)) {
    if (TakeIn(dos, kOldJournalPath, JournalFile::kPath)) {
      Say(dos, kit, settings,
          "Moved " + std::string(kOldJournalPath) + " of an earlier release to " +
              std::string(JournalFile::kPath) + ".");
    }
    TakeIn(dos, kOldDonePath, JournalFile::kDonePath);
    TakeIn(dos, kOldHeldPath, HeldFiles::kPath);
    return found;
  }
  // A list of held files there may be a caller's too: it would name files
  // in BAD_UL_DIR as his.
  found.old_held_left = dos.FileExists(kOldHeldPath);
  // A caller may have sent a file of that name: it is his, never the
  // program's state.
  if (dos.FileExists(kOldJournalPath)) {
    Say(dos, kit, settings,
        std::string(kOldJournalPath) +
            " in the node directory is not carried out: callers' files come there; a journal "
            "of an earlier release goes to " +
            std::string(JournalFile::kPath) + " by hand.");
  }
  // A note is read only when it is a regular file of a note's size: the
  // file is input, and no file of a caller's may stop the run.
  if (!dos.FileExists(JournalFile::kDonePath) &&
      IsRegularFile(dos, kOldDonePath, static_cast<int64_t>(JournalDone::kSize))) {
    std::optional<JournalDone> note = JournalFile::ReadDone(dos, kOldDonePath);
    if (note && note->hs_log_stamp) found.old_note = note;
  }
  return found;
}

}  // namespace tovra
