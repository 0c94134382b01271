// The records of a user list or an upload directory data file as
// tovra-inspect shows them: an aligned table, or one JSON object.
//
// Table columns, users:   Index, UserName, UploadKbytes (value), UploadKbytes
//                         hex (its six bytes), UploadCount, Held (flag 14).
// Table columns, uploads: Index, FileName, Description, SizeBlocks, Uploader,
//                         DateText, DayNumber, UploadFlags (hex).
// JSON: {"file", "kind", "record_size", "record_count", "partial_bytes",
// "records": [...]}, one record object a line, with every field of the
// table (texts translated to UTF-8, a "<Field>_hex" of its raw bytes beside
// each text) and, for uploads, Word92, Byte94 and Byte146 too.
#ifndef TOVRA_INSPECT_RECORD_LISTING_H_
#define TOVRA_INSPECT_RECORD_LISTING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/inspect_options.h"
#include "inspect/record_snapshot.h"

namespace tovra {

/// The table of records `indexes` of `snap` (a file of `kind`), every
/// line ended with LF. `utf8`: texts in UTF-8, else their bytes as they are.
std::string FormatRecordTable(InspectKind kind, const RecordSnapshot& snap,
                              const std::vector<int64_t>& indexes, bool utf8);

/// The JSON object of records `indexes` of `snap`, read from `file` (shown
/// as given), ended with LF.
std::string FormatRecordJson(InspectKind kind, std::string_view file, const RecordSnapshot& snap,
                             const std::vector<int64_t>& indexes);

}  // namespace tovra

#endif  // TOVRA_INSPECT_RECORD_LISTING_H_
