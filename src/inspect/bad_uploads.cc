#include "inspect/bad_uploads.h"

#include <string>

#include "config/journal_settings.h"
#include "inspect/name_prefix.h"
#include "records/held_files.h"
#include "records/node_state.h"
#include "textutil/day_number.h"

namespace tovra {

std::vector<BadUpload> ListBadUploads(Dos& dos, const Settings& settings, uint16_t today) {
  std::vector<BadUpload> out;
  if (settings.bad_ul_dir.empty()) return out;
  NamePrefix where = DirectoryPrefix(settings.bad_ul_dir);
  std::string dir = DirectoryOf(where);
  std::optional<EntryInfo> info = dos.LookAt(dir);
  if (!info || !info->directory) return out;  // a finding of tovra.cfg
  // The list the door reads: the state directory's, or the one an earlier
  // release left in the node directory, which the next run takes in where
  // no caller's file can lie there (upload/node_state_setup.h).
  std::string_view list = HeldFiles::kPath;
  if (!dos.FileExists(list) && dos.FileExists(kOldHeldPath) &&
      !CallersDirectories(dos, JournalSettingsOf(settings)).ReachNodeDirectory(dos)) {
    list = kOldHeldPath;
  }
  const std::vector<HeldEntry> held = HeldFiles::Read(dos, list);
  for (const std::string& name : dos.ListDirectory(dir)) {
    if (!name.starts_with(where.start)) continue;
    std::optional<EntryInfo> file = dos.LookAt(where.dir + name);
    if (!file || file->directory) continue;
    BadUpload bad;
    bad.name = name.substr(where.start.size());
    const LocalTime& m = file->modified;
    uint16_t day = DateToDayNumber(static_cast<int16_t>(m.month), static_cast<int16_t>(m.day),
                                   static_cast<int16_t>(m.year));
    // Held for its uploader when it is the very file that was held.
    const HeldEntry* entry = HeldFiles::FindFile(held, bad.name, file->id);
    if (entry != nullptr && !entry->released &&
        HeldFiles::IsHeldFile(entry->file, file->id, file->size, file->modified_ns)) {
      const HeldFile& h = entry->file;
      bad.held = true;
      bad.caller = h.caller;
      bad.uploader = h.caller_name;
      bad.reason = h.reason;
      bad.output = h.output;
      day = h.day;
    }
    bad.days = int64_t{today} - int64_t{day};
    out.push_back(std::move(bad));
  }
  return out;
}

}  // namespace tovra
