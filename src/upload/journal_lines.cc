/*
 * Ties each tracked sysop log line to a journal mark that holds its offset.
 */
#include "upload/journal_lines.h"

namespace tovra {

void WriteLineOnce(AppendFile& sysop_log, JournalFile* journal, size_t index, std::string_view text,
                   std::string_view instead) {
  if (journal == nullptr) {
    sysop_log.WriteLine(text);
    return;
  }
  const std::optional<int64_t>& mark = journal->contents()->marks.lines[index];
  // The mark precedes the write, so it proves nothing alone: the text must be found at that
  // offset.
  if (mark && (sysop_log.HasLineAt(*mark, text) ||
               (!instead.empty() && sysop_log.HasLineAt(*mark, instead)))) {
    return;
  }
  sysop_log.WriteLine(text, [&](int64_t offset) { journal->MarkLine(index, offset); });
}

}  // namespace tovra
