// The programs a received file is handed to: the archive reading (its
// FILE_ID.DIZ) and the sysop's upload tester. They run as children, given
// what the Dos seam hands out of the file (a descriptor that only reads, its
// host path), never the seam itself.
#ifndef TOVRA_UPLOAD_RECEIVED_PROGRAMS_H_
#define TOVRA_UPLOAD_RECEIVED_PROGRAMS_H_

#include <functional>
#include <source_location>
#include <string_view>

#include "process/diz_reader.h"
#include "dos/dos.h"
#include "process/upload_tester.h"

namespace tovra {

/// The FILE_ID.DIZ (or DESC.SDI) of the archive opened by OpenReceived as
/// `f`, read in a confined child process (process/diz_reader.h); no text when
/// it has none or cannot be read, whatever the reason. When that child
/// reads no format of its bytes, `reader` (the DOS path of the sysop's
/// reader for the file's type; empty: none) runs on it as an untrusted
/// child; a reader whose path leads nowhere could not be started. `tick` is
/// called at least once a second meanwhile; what it throws goes on, the
/// child killed. Stops only for a handle that OpenReceived did not give.
DizRead ReadReceivedDiz(Dos& dos, FileHandle f, std::string_view reader,
                        const std::function<void()>& tick,
                        Site site = std::source_location::current());

/// Runs the sysop's upload tester (process/upload_tester.h) on the file opened
/// by OpenReceived as `f`: `tester` is the DOS path of the program, `test`
/// the rest of what it needs (its `tester` and `file`, the host paths, are
/// filled in here). A tester whose path leads nowhere could not be
/// started. Stops only for a handle that OpenReceived did not give, and
/// when `test.tick` or `test.show_line` throws.
UploadTestVerdict TestReceived(Dos& dos, FileHandle f, std::string_view tester, UploadTest test,
                               Site site = std::source_location::current());

}  // namespace tovra

#endif  // TOVRA_UPLOAD_RECEIVED_PROGRAMS_H_
