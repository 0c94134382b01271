// Sysop log lines that the crash journal keeps track of: each is written
// once, its place marked in the journal before it is written, so that the
// run that finishes an interrupted one can tell whether it is there.
#ifndef TOVRA_UPLOAD_JOURNAL_LINES_H_
#define TOVRA_UPLOAD_JOURNAL_LINES_H_

#include <cstddef>
#include <string_view>

#include "dos/text_file.h"
#include "records/journal_file.h"

namespace tovra {

/// Writes `text` to the sysop log unless the journal's mark of line `index`
/// shows it (or `instead`, when given) already there; marks where it goes.
/// Without a journal the line is simply written.
void WriteLineOnce(AppendFile& sysop_log, JournalFile* journal, size_t index, std::string_view text,
                   std::string_view instead = {});

}  // namespace tovra

#endif  // TOVRA_UPLOAD_JOURNAL_LINES_H_
