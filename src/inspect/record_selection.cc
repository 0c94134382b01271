/*
 * Picks the indexes of the records to show, in file order. A record asked for by number must
 * exist, or a Stop is thrown, and it still has to pass the filters, so the result may be empty.
 */
#include "inspect/record_selection.h"

#include <algorithm>
#include <string>

#include "dos/stop.h"
#include "records/upload_record.h"
#include "textutil/cp437.h"

namespace tovra {
namespace {

bool Selected(const RecordSnapshot& snap, int64_t index, const InspectOptions& options) {
  // The two filters read upload fields, so for a user list they are ignored.
  if (options.kind != InspectKind::kUploads || (!options.waiting && !options.uploader)) {
    return true;
  }
  UploadRecord r;
  std::string_view bytes = snap.Record(index);
  std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
  if (options.waiting && r.Description() != "?") return false;
  if (options.uploader && !UploaderMatches(r.Uploader(), *options.uploader)) return false;
  return true;
}

}  // namespace

bool UploaderMatches(std::string_view uploader, std::string_view name) {
  // The name may be given in the file's own bytes or in UTF-8: "J\x81rgen" is found by either
  // form. Case counts.
  return uploader == name || Cp437ToUtf8(uploader) == name;
}

std::vector<int64_t> SelectRecords(const RecordSnapshot& snap, const InspectOptions& options) {
  std::vector<int64_t> indexes;
  if (options.record) {
    int64_t n = *options.record;
    // Indexes start at 0, so with 2 records number 2 is already too high.
    if (n >= snap.record_count()) {
      throw Stop::Message(kNoSuchRecordExitCode,
                          "tovra-inspect: " + options.path + " has no record " + std::to_string(n) +
                              ": it holds " + std::to_string(snap.record_count()) +
                              " whole records");
    }
    if (Selected(snap, n, options)) indexes.push_back(n);
    return indexes;
  }
  for (int64_t i = 0; i < snap.record_count(); ++i) {
    if (Selected(snap, i, options)) indexes.push_back(i);
  }
  return indexes;
}

}  // namespace tovra
