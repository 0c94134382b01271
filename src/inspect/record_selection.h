// Which records tovra-inspect shows: all of them, or those that --record,
// --waiting and --uploader pick (every option given must hold).
#ifndef TOVRA_INSPECT_RECORD_SELECTION_H_
#define TOVRA_INSPECT_RECORD_SELECTION_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "inspect/inspect_options.h"
#include "inspect/record_snapshot.h"

namespace tovra {

/// The exit code when --record names a record that the file does not hold.
inline constexpr int kNoSuchRecordExitCode = 1;

/// True when an upload record's Uploader is `name`: the same bytes, or the
/// same text once its code page 437 characters are read as UTF-8 (as a
/// name typed on a UTF-8 terminal arrives).
bool UploaderMatches(std::string_view uploader, std::string_view name);

/// The indexes, in file order, of the records of `snap` that `options`
/// select. A --record past the last whole record stops with a one-line
/// message naming `options.path` and exit code 1.
std::vector<int64_t> SelectRecords(const RecordSnapshot& snap, const InspectOptions& options);

}  // namespace tovra

#endif  // TOVRA_INSPECT_RECORD_SELECTION_H_
