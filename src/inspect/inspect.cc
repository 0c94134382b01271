/*
 * Turns the parsed arguments into one InspectOutput by the first branch that applies: help,
 * version, sample, check, and last the record listing. Nothing is written to the terminal here;
 * the caller gets the text and the exit code. A command line that cannot be used leaves as a
 * thrown Stop, before any branch is tried.
 */
#include "inspect/inspect.h"

#include "inspect/check_report.h"
#include "inspect/file_area_check.h"
#include "inspect/inspect_options.h"
#include "inspect/record_listing.h"
#include "inspect/record_selection.h"
#include "inspect/record_snapshot.h"
#include "inspect/sample_tree.h"
#include "records/upload_record.h"
#include "records/user_record.h"

namespace tovra {

InspectOutput RunInspect(Dos& dos, const std::vector<std::string>& args, bool utf8) {
  InspectOutput output;
  InspectOptions options = ParseInspectOptions(args);
  // ParseInspectOptions returns before reading the operands when help or version is set, so kind
  // and path still hold their defaults. Both must be tested before kind is.
  if (options.help) {
    output.out = std::string(kInspectUsage) + "\n";
    return output;
  }
  if (options.version) {
    output.out = std::string(kInspectVersion) + "\n";
    return output;
  }
  if (options.kind == InspectKind::kSample) {
    output.out = LayOutSample(options.path, DoorBesideThisProgram());
    return output;
  }
  if (options.kind == InspectKind::kCheck) {
    CheckFindings findings = CheckFileArea(dos, !options.no_tester);
    output.out = options.json ? FormatCheckJson(findings) : FormatCheckTable(findings, utf8);
    output.exit_code = findings.Count() == 0 ? 0 : kFoundSomethingExitCode;
    return output;
  }
  // Only users and uploads get this far. Another kind without a branch of its own above would be
  // read with the upload record's size.
  size_t record_size =
      options.kind == InspectKind::kUsers ? UserRecord::kSize : UploadRecord::kSize;
  RecordSnapshot snap = ReadRecordSnapshot(dos, options.path, record_size);
  std::vector<int64_t> indexes = SelectRecords(snap, options);
  if (options.json) {
    output.out = FormatRecordJson(options.kind, options.path, snap, indexes);
    return output;
  }
  output.out = FormatRecordTable(options.kind, snap, indexes, utf8);
  // The JSON listing has returned by now, so this note goes with the table only, and the exit code
  // stays 0.
  if (snap.partial_bytes() != 0) {
    output.err = "tovra-inspect: " + options.path + ": " + std::to_string(snap.partial_bytes()) +
                 " bytes after the last whole record (the length, " +
                 std::to_string(snap.file_size) + ", is not a multiple of " +
                 std::to_string(record_size) + ")\r\n";
  }
  return output;
}

}  // namespace tovra
