// What the steps of one upload run share: the seams, the settings, the one
// user record and one upload record that the run keeps in memory, a file
// line of HS.LOG, the totals and the credit lines. The run's order:
// upload_session.h (the session), recovery.h (a stopped run finished),
// transfer_plan.h (HS.LOG planned, the checks), pending_checks.h,
// transfer_steps.h (the steps carried out), run_end.h, descriptions.h.
#ifndef TOVRA_UPLOAD_UPLOAD_RUN_H_
#define TOVRA_UPLOAD_UPLOAD_RUN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "door/door_kit.h"
#include "dos/dos.h"
#include "records/upload_record.h"
#include "records/user_record.h"

namespace tovra {

class AppendFile;
class ContentCheck;
class UploadDirectoryFile;

struct UploadRun {
  Dos& dos;
  DoorKit& kit;
  const Settings& settings;
  UserRecord user;
  UploadRecord upload;  // the template of the new records; the description pass reads into it
  /// The duplicate check by content, when DUPE_CONTENT is on.
  ContentCheck* content = nullptr;
};

/// The counters of the transfer log pass, in 32 bits, so that a run of
/// more than 65,535 K logs and credits its true total.
struct TransferTotals {
  uint32_t files = 0;
  uint32_t kbytes = 0;
};

/// The sysop log's credit lines: the caller credited, or his uploads held
/// until a sysop validates them.
inline constexpr std::string_view kCreditedLine = "-- TOVRA: File credited upon upload";
inline constexpr std::string_view kNotCreditedLine = "-- TOVRA: File not credited until validated";
/// A stopped run finished after its caller's record left the user list.
inline constexpr std::string_view kNoCallerRecordLine =
    "-- TOVRA: File not credited: the caller's record is no longer in the user list";

/// What one file line of HS.LOG says, from the rest of the line after its
/// outcome code (at most 80 characters).
struct TransferFile {
  std::string path;       // word 10, as HS/Link wrote it
  std::string file_name;  // the last backslash-separated part of the path, as it is
  uint16_t size_blocks = 0;
  uint16_t kbytes = 0;
  /// False when the line has fewer than ten words, its path holds a
  /// control character, or its file name is not a bare name: such a line is
  /// not acted on.
  bool usable = false;
};

}  // namespace tovra

#endif  // TOVRA_UPLOAD_UPLOAD_RUN_H_
