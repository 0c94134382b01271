// Whether a journal found in the node's state directory may be carried out.
// Only the program writes there (records/node_state.h), but a journal there
// may be of another release, or written before the sysop changed tovra.cfg,
// or put there by hand: a CRC that matches shows only that it is whole, so
// a journal is carried out only as far as a transfer log of the run's
// configuration could have asked.
#ifndef TOVRA_RECORDS_JOURNAL_VALIDATION_H_
#define TOVRA_RECORDS_JOURNAL_VALIDATION_H_

#include <optional>
#include <string>

#include "dos/dos.h"
#include "records/journal.h"
#include "records/journal_file.h"

namespace tovra {

/// What of the run's configuration a journal is checked against (see
/// JournalSettingsOf in config/journal_settings.h): the paths as tovra.cfg
/// names them.
struct JournalSettings {
  /// TAG_UL_DIR's data file: TAG_UL_DIR followed by its name.
  std::string uploads_path;
  std::string user_lst_path;
  std::string sysop_log_path;
  std::string tag_ul_dir;
  std::string hs_ul_dir;
  /// Empty without BAD_UL_DIR.
  std::string bad_ul_dir;
  bool kill_bad_ul = false;
  /// DUPE_CONTENT: a journal's erasure of a copy of a file on the BBS.
  bool dupe_content = false;
};

/// Why `plan` is none that a run of `settings` could have written; nothing
/// when it is one. It must name the configuration's data file, user list,
/// sysop log, TAG_UL_DIR and HS_UL_DIR; a move must take a file directly
/// in HS_UL_DIR to TAG_UL_DIR (or BAD_UL_DIR) under its record's name, and
/// an erase only with KILL_BAD_UL on; no step may name a file of the run's
/// own; a record must be its file's, with its caller as uploader and its
/// size in blocks and kilobytes from one byte count; every sysop log line
/// must be the one the program writes for its step (a received file's) or
/// a line of the program's with no control character; a step's count of
/// earlier records no more than the data file had. An admission (tovra
/// --admit) is a plan of one step and no HS.LOG that moves a file directly
/// in BAD_UL_DIR which the list of held files holds, or held, for the
/// plan's caller with the size it was held with (records/held_files.h).
/// What the BBS may have changed since (the caller's record held or
/// renamed, the data file packed) is no reason: the recovery meets it.
/// Reads the list of held files; changes nothing.
std::optional<std::string> WhyNotGenuine(Dos& dos, const JournalSettings& settings,
                                         const JournalPlan& plan);

/// Why a journal as read is not carried out but set aside: another format
/// version, larger than a journal can be, no plan of this format, or the
/// reason of WhyNotGenuine. Nothing for a journal that may be carried out,
/// and for a torn one (its run had changed nothing).
std::optional<std::string> WhyNotCarriedOut(Dos& dos, const JournalSettings& settings,
                                            JournalFile::Found found,
                                            const std::optional<JournalContents>& contents);

}  // namespace tovra

#endif  // TOVRA_RECORDS_JOURNAL_VALIDATION_H_
