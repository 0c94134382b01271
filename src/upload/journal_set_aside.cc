/*
 * Gets a verdict on the journal from WhyNotCarriedOut; no reason leaves it untouched, a reason has
 * it renamed and reported.
 */
#include "upload/journal_set_aside.h"

#include <optional>
#include <string>

#include "config/journal_settings.h"
#include "dos/text_file.h"
#include "records/journal_validation.h"

namespace tovra {

bool SetAsideUnlessGenuine(Dos& dos, DoorKit& kit, const Settings& settings, JournalFile& journal) {
  std::optional<std::string> why =
      WhyNotCarriedOut(dos, JournalSettingsOf(settings), journal.found(), journal.contents());
  if (!why) return false;
  // Done before the reporting, since both lines quote the new name.
  const std::string name = journal.SetAside();
  const std::string what =
      std::string(JournalFile::kPath) + " is not carried out, " + *why + "; set aside as " + name;
  kit.WriteLocalLine(what + ".");
  AppendFile sysop_log(dos, settings.sysop_log_path);
  sysop_log.WriteLine("-- TOVRA: " + what);
  // Synced so that the line is on disk before the run goes on.
  sysop_log.Sync();
  sysop_log.Close();
  return true;
}

}  // namespace tovra
