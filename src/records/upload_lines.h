// What an upload run says, to the caller and in the sysop log: a received
// file put in place, and the checks (the duplicate checks, the upload
// tester and the FILE_ID.DIZ import); and the rules of a received file's name and
// size that its records and lines keep (what a bare file name is, the DOS
// name rule, is dos/dos_path.h's). Pure texts and rules, knowing
// nothing of a run, so that a journal's lines can be checked against them.
#ifndef TOVRA_RECORDS_UPLOAD_LINES_H_
#define TOVRA_RECORDS_UPLOAD_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovra {

/// The kilobytes of a file of `blocks` 128-byte blocks (the byte count
/// rounded to blocks first), rounded to the nearest, halves away from zero;
/// at most 65535.
uint16_t KbytesOfBlocks(int32_t blocks);

/// The sysop log's line for a received file put in place:
/// ` - TOVRA uploaded "NAME" = KK`.
std::string UploadedLine(std::string_view name, uint32_t kbytes);

/// What became of a file that a check refused, as its sysop log line ends.
inline constexpr std::string_view kErased = "erased";
inline constexpr std::string_view kLeftInPlace = "left in HS_UL_DIR";
inline constexpr std::string_view kMovedToBad = "moved to BAD_UL_DIR";
inline constexpr std::string_view kBadNameTaken =
    "left in HS_UL_DIR, its name is taken in BAD_UL_DIR";
/// A file that an earlier line of the same HS.LOG names already.
inline constexpr std::string_view kSentTwice = "sent twice";
/// A copy (the duplicate check by content) whose original changed before
/// the copy was to be erased.
inline constexpr std::string_view kOriginalChanged =
    "left in HS_UL_DIR, the file on the BBS has changed since";

/// The sysop log's line for a file that a check refused:
/// ` - TOVRA refused "NAME": WHY; OUTCOME` (without "; OUTCOME" when it is
/// empty).
std::string RefusedLine(std::string_view name, std::string_view why, std::string_view outcome);
/// A refused line with another outcome (a line that follows it, after CR
/// LF, kept as it is).
std::string WithOutcome(std::string_view refused_line, std::string_view outcome);

/// The duplicate check: ` - TOVRA refused "NAME": already on the BBS; OUTCOME`,
/// and "NAME is already on the BBS and was not added." for the caller.
std::string DuplicateLine(std::string_view name, std::string_view outcome);
std::string DuplicateNotice(std::string_view name);

/// The duplicate check by content: ` - TOVRA refused "NAME": the same as
/// "OLD"; OUTCOME`, or `the same files as "OLD"` for an archive of the same
/// files; OLD, the file on the BBS, as its directory spells it, control
/// characters as "?", cut to kShownOriginalWidth characters. The caller is
/// told DuplicateNotice's line.
std::string CopyLine(std::string_view name, std::string_view original, bool same_files,
                     std::string_view outcome);
inline constexpr size_t kShownOriginalWidth = 40;

/// The upload tester: "Testing NAME..." for the caller while it runs.
std::string TestingNotice(std::string_view name);
/// The sysop log's line for a file the tester did not pass:
/// ` - TOVRA refused "NAME": upload test, REASON; OUTCOME` when the tester
/// found it bad, ` - TOVRA refused "NAME": could not be tested, REASON;
/// OUTCOME` when the test could not be made; and when the tester printed
/// something, CR LF and ` - TOVRA tester on "NAME": OUTPUT`, its last line
/// with control characters as "?", cut so that this line holds at most
/// kLogLineWidth characters.
std::string FailedTestLine(std::string_view name, bool bad, std::string_view reason,
                           std::string_view output, std::string_view outcome);
inline constexpr size_t kLogLineWidth = 79;
/// For the caller: "NAME did not pass the upload test and was not added."
/// (bad), "NAME could not be tested and was not added." (not tested).
std::string FailedTestNotice(std::string_view name, bool bad);

/// What a FailedTestLine says: why the file was refused ("upload test,
/// exit code 1", "could not be tested, exit code 2") and the tester's line
/// (empty when it printed nothing).
struct FailedTestSaid {
  std::string why;
  std::string output;
};
FailedTestSaid ReadFailedTestLine(std::string_view line);

/// The sysop log's line for a held file that the sysop admitted (tovra
/// --admit), after its "uploaded" line:
/// ` - TOVRA admitted "NAME" from BAD_UL_DIR (held: WHY)`.
std::string AdmittedLine(std::string_view name, std::string_view why);

/// The FILE_ID.DIZ import: ` - TOVRA described "NAME" from its FILE_ID.DIZ`
/// after the file's "uploaded" line, and "The description of NAME is taken
/// from its FILE_ID.DIZ." for the caller.
std::string DizLine(std::string_view name);
std::string DizNotice(std::string_view name);
/// On the local screen, when a reader of FILE_ID.DIZ could not do its
/// work: "No FILE_ID.DIZ read from NAME: TROUBLE."
std::string DizTroubleLine(std::string_view name, std::string_view trouble);

}  // namespace tovra

#endif  // TOVRA_RECORDS_UPLOAD_LINES_H_
