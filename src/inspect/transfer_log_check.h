// HS.LOG, when the node directory holds one, read as the door reads it:
// lines ended by CR. A line end of LF alone is a character of its line to
// the door, which reads 80 characters of a line after its outcome code
// and skips the rest: with LF line ends it sees the first file line only,
// and the files of the others are never processed, without a word.
#ifndef TOVRA_INSPECT_TRANSFER_LOG_CHECK_H_
#define TOVRA_INSPECT_TRANSFER_LOG_CHECK_H_

#include <optional>

#include "dos/dos.h"
#include "inspect/check_findings.h"

namespace tovra {

/// The line ends of HS.LOG, when it is there and can be read: kLfLineEnds
/// when every line ends with LF alone, kMixedLineEnds when some do (with
/// the first line so joined, as the door reads it); nothing when they are
/// the door's.
std::optional<FileProblem> CheckTransferLogLineEnds(Dos& dos);

}  // namespace tovra

#endif  // TOVRA_INSPECT_TRANSFER_LOG_CHECK_H_
