#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "config/journal_settings.h"
#include "dos/dos_path.h"
#include "dos/text_file.h"
#include "records/real6.h"
#include "records/step_assessment.h"
#include "records/upload_directory_file.h"
#include "records/upload_lines.h"
#include "textutil/numbers.h"
#include "textutil/printable.h"
#include "textutil/words.h"
#include "upload/admission.h"
#include "upload/duplicate_check.h"
#include "upload/transfer_plan.h"
#include "upload/upload_run.h"

namespace tovra {
namespace {

constexpr size_t kLogRestWidth = 80;
constexpr uint8_t kPathWord = 10;

// The step of a failed upload, erased.
JournalStep EraseStep(const Settings& settings, const Admission& admitted) {
  JournalStep step;
  step.kind = JournalStep::Kind::kErase;
  step.source = InDirectory(settings.hs_ul_dir, admitted.entry);
  step.source_id = admitted.id;
  return step;
}

// The step of a received file: moved (unless HS_UL_DIR is TAG_UL_DIR),
// recorded, logged.
JournalStep ReceivedStep(UploadRun& run, const TransferFile& file, const Admission& admitted) {
  const Settings& settings = run.settings;
  JournalStep step;
  step.source_id = admitted.id;
  if (!admitted.entry.empty()) step.source = InDirectory(settings.hs_ul_dir, admitted.entry);
  step.kind = admitted.entry.empty() ? JournalStep::Kind::kRecord : JournalStep::Kind::kMove;
  step.target = AfterPrefix(settings.tag_ul_dir, file.file_name);
  step.record = run.upload;
  step.record.SetFileName(file.file_name);
  step.record.SetSizeBlocks(file.size_blocks);
  step.kbytes = file.kbytes;
  step.log_line = UploadedLine(file.file_name, file.kbytes);
  return step;
}

JournalStep LeftAloneStep(UploadRun& run, std::string_view line, const TransferFile& file,
                          Refusal why) {
  JournalStep step;
  step.log_line = ReportLeftAlone(run, line, file, why);
  return step;
}

// The files that the steps planned so far move or erase.
using PlannedFiles = std::set<std::pair<uint64_t, uint64_t>>;

std::pair<uint64_t, uint64_t> Key(const FileId& id) { return {id.device, id.inode}; }

// What one line of HS.LOG will do, from its outcome code and the rest of
// the line: the steps of one file's way. `names` are the names on the BBS
// when the duplicate check is on.
JournalStep PlanLine(UploadRun& run, BbsNames* names, const PlannedFiles& planned, char code,
                     const std::string& rest, bool received) {
  const Settings& settings = run.settings;
  TransferFile file = ParseTransferLine(rest);
  Admission admitted = AdmitTransferFile(run, file, received);
  if (admitted.refusal) return LeftAloneStep(run, code + rest, file, *admitted.refusal);
  if (!received) return EraseStep(settings, admitted);
  if (names) {
    bool sent_twice = !admitted.entry.empty() && planned.count(Key(admitted.id)) != 0;
    if (std::optional<JournalStep> refused =
            CheckDuplicate(run, *names, file, admitted, sent_twice)) {
      return *refused;
    }
  }
  JournalStep step = ReceivedStep(run, file, admitted);
  if (names) TreatTakenNameAsDuplicate(settings, step);
  // The checks that take time (the tester, the FILE_ID.DIZ import) are made
  // once the journal holds the whole plan.
  step.checks = UploadChecksTurnedOn(settings);
  return step;
}

}  // namespace

TransferFile ParseTransferLine(std::string_view log_rest) {
  TransferFile file;
  // Word 10 is the last word when it ends the 80 characters read: the
  // blanks after it are no part of the path, nor is the one that a final
  // backslash leaves after the name.
  file.path = DosName(ExtractWords(log_rest, kPathWord, 1));
  std::string blanked = file.path;
  std::replace(blanked.begin(), blanked.end(), '\\', ' ');
  file.file_name = DosName(ExtractWords(blanked, WordCount(blanked), 1));
  // A control character would show a name other than the file's (a NUL
  // would end the path early).
  file.usable = WordCount(log_rest) >= kPathWord && IsBareFileName(file.file_name) &&
                !HasControlCharacter(file.path);

  // Blocks of 128 bytes and kilobytes, each rounded to the nearest, halves
  // away from zero. A block count that does not fit the record's 16 bits
  // is stored as 65535; the kilobytes come from the full count.
  int32_t bytes = TextToLongInt(ExtractWords(log_rest, 1, 1));
  int32_t blocks = std::max(0, RealRound(RealDivide(RealFromInt(bytes), kReal128)));
  file.size_blocks = static_cast<uint16_t>(std::min(blocks, 65535));
  file.kbytes = KbytesOfBlocks(blocks);
  return file;
}

bool TransferPlan::Receives() const {
  return std::any_of(steps.begin(), steps.end(),
                     [](const JournalStep& s) { return tovra::Receives(s); });
}

bool TransferPlan::Pending() const {
  return std::any_of(steps.begin(), steps.end(), [](const JournalStep& s) { return s.Pending(); });
}

bool TransferPlan::Changes() const {
  return std::any_of(steps.begin(), steps.end(),
                     [](const JournalStep& s) { return ActionOf(s) != StepAction::kNone; });
}

TransferPlan PlanTransferLog(UploadRun& run, int64_t skip, bool plan_rest) {
  DoorKit& kit = run.kit;
  const Settings& settings = run.settings;

  kit.SendLine(0, 7, 0, "TOVRA TAG/HS-Link interface v1.0");
  kit.SendLine(0, 7, 0, "Putting your uploads in place for the BBS...");
  kit.SendNewLine();

  TextReader log(run.dos, "HS.LOG");
  kit.WriteLocalLine("Reading HS.LOG...");

  TransferPlan plan;
  std::optional<BbsNames> names;
  PlannedFiles planned;  // the files moved or erased so far
  try {
    if (settings.dupe_check) names.emplace(run);
    for (; !log.Eof() && log.Offset() < skip; ++plan.skipped_lines) log.SkipLine();
    plan.hs_log_bytes = log.Offset();
    for (; !plan_rest && !log.Eof(); ++plan.left_lines) log.SkipLine();
    while (!log.Eof()) {
      int code = log.ReadChar();
      if (code <= 'D') {  // an empty line, or no file line
        log.SkipLine();
        plan.hs_log_bytes = log.Offset();
        continue;
      }
      std::string rest = log.ReadLine(kLogRestWidth);
      bool received = code == 'H';
      bool failed = code == 'E' || code == 'L';
      if (received || (failed && settings.kill_bad_ul)) {
        JournalStep step = PlanLine(run, names ? &*names : nullptr, planned,
                                    static_cast<char>(code), rest, received);
        // A file that an earlier line moves or erases will not be there
        // when this line comes to it (with the duplicate check on, such a
        // line is a duplicate instead).
        if (!step.source.empty() && !planned.insert(Key(step.source_id)).second) {
          RunTimeError(kFileNotFound,
                       {"opening", step.source, run.dos.HostPathForReport(step.source)});
        }
        if (names) names->Note(step);
        plan.steps.push_back(std::move(step));
      }
      plan.hs_log_bytes = log.Offset();
    }
  } catch (const Stop& stop) {
    plan.stopped = stop;  // carried out once the steps planned so far are done
  }
  return plan;
}

}  // namespace tovra
