// Finding the caller: the last line of the BBS caller log names his record.
#ifndef TOVRA_UPLOAD_CALLER_IDENTIFICATION_H_
#define TOVRA_UPLOAD_CALLER_IDENTIFICATION_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "config/settings.h"
#include "dos/dos.h"

namespace tovra {

/// Exit code of a run whose caller log names no caller.
constexpr int kExitNoCallerRecord = 11;

/// The record number that a caller log line carries: the first word from
/// the fourth on that begins with "#", read as a number; nothing when no
/// such word is there.
std::optional<int16_t> RecordNumberInLine(std::string_view line);

/// Reads the caller log and returns the caller's record number in the user
/// list. When its last line names none, stops the run (exit code 11) with a
/// line on the local screen that names the caller log.
int16_t FindCallerRecordNumber(Dos& dos, const Settings& settings);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_CALLER_IDENTIFICATION_H_
