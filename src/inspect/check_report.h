// The report of `tovra-inspect check`: a table of each kind of finding that
// was found, or one JSON object with every kind.
//
// Table: for each kind with findings, a title line naming the kind, their
// count and where they lie, then an aligned table of them and an empty
// line; last, one line with the count of findings ("Nothing found") and
// what was checked. Lines end with LF.
//
// JSON: {"TAG_UL_DIR", "ULDIR_DAT", "USER_LST_PATH", "SYSOP_LOG_PATH",
// "HS_UL_DIR" (the settings read), "data_file", "hs_ul_dir_listed",
// "today" (its day number), "record_count", "upload_dir_names",
// "hs_ul_dir_names", "finding_count", then an array for each kind, empty
// when nothing of it was found: "unrecorded_files", "missing_files",
// "duplicate_names", "partial_records", "waiting", "left_in_hs_ul_dir",
// "pending_journal", "sysop_log_problems", "config_problems",
// "file_problems", "in_bad_ul_dir"}, one finding a line. Texts are
// translated from code page 437 to UTF-8, with their raw bytes in "_hex"
// fields beside those that come from records and directories.
#ifndef TOVRA_INSPECT_CHECK_REPORT_H_
#define TOVRA_INSPECT_CHECK_REPORT_H_

#include <string>

#include "inspect/check_findings.h"

namespace tovra {

/// The table; `utf8`: texts in UTF-8, else their bytes as they are.
std::string FormatCheckTable(const CheckFindings& findings, bool utf8);

/// The JSON object, ended with LF.
std::string FormatCheckJson(const CheckFindings& findings);

}  // namespace tovra

#endif  // TOVRA_INSPECT_CHECK_REPORT_H_
