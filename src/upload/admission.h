// May a line of the transfer log be acted on: the received file must be the
// caller's upload and nothing else.
#ifndef TOVRA_UPLOAD_ADMISSION_H_
#define TOVRA_UPLOAD_ADMISSION_H_

#include <optional>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "upload/upload_run.h"

namespace tovra {

/// Why a line is left alone.
enum class Refusal {
  kNoUsableName,  // fewer than ten words, a control character, no bare file name
  kOutside,       // the path's directory is not HS_UL_DIR
  kNotRegular,    // a symbolic link, a directory, a FIFO, a device
  kOtherLinks,    // a file with another hard link
  kRunFile,       // one of the files the run uses (tovra.cfg, HS.LOG, a BBS file, its journal)
  kLongName,      // a file name longer than 12 characters: never cut to fit
};

struct Admission {
  std::optional<Refusal> refusal;
  /// The file to move or erase, as it was found: its identity and its name
  /// in HS_UL_DIR. None (an empty name) when there is none to act on:
  /// with HS_UL_DIR equal to TAG_UL_DIR a received file stays where it is,
  /// and is recorded even when it is absent.
  FileId id;
  std::string entry;
};

/// Decides whether the line of `file` may be acted on: a received file
/// (`received`) is moved, or a failed upload erased, only when its path
/// names a regular file directly inside HS_UL_DIR, with no other link, that
/// can be opened for reading and writing and is none of the run's own
/// files, nor has their names (.tovra, TOVRA.JNL, TOVRA.DON ... in the node
/// directory: JournalFile::ReserveNames), as the file or as its target,
/// and its name is a DOS name's length (at most 12 characters). A file that is not there at
/// all stops the run with 2, as before. Changes nothing.
Admission AdmitTransferFile(UploadRun& run, const TransferFile& file, bool received);

/// Says on the local screen that a line is left alone, and gives the sysop
/// log's line for it, naming the file; control characters as "?".
std::string ReportLeftAlone(UploadRun& run, std::string_view line, const TransferFile& file,
                            Refusal why);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_ADMISSION_H_
