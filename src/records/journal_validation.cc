#include "records/journal_validation.h"

#include <set>
#include <utility>

#include "dos/dos_path.h"
#include "dos/folded_names.h"
#include "dos/record_file.h"
#include "records/held_files.h"
#include "records/step_assessment.h"
#include "records/upload_checks.h"
#include "records/upload_lines.h"
#include "records/upload_record.h"
#include "textutil/printable.h"
#include "textutil/words.h"

namespace tovra {
namespace {

// The longest sysop log line of a step that the program writes (a line
// left alone names at most the 80 characters of an HS.LOG line).
constexpr size_t kMaxStepLine = 255;

// Whether `text` is one or more sysop log lines of the program's, each
// " - TOVRA ..." without control characters, joined by CR LF.
bool IsProgramLines(std::string_view text) {
  for (;;) {
    const size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    if (!line.starts_with(" - TOVRA ") || line.size() > kMaxStepLine || HasControlCharacter(line)) {
      return false;
    }
    if (end == std::string_view::npos) return true;
    text.remove_prefix(end + 2);
  }
}

// Whether `blocks` and `kbytes` come from one byte count: the kilobytes of
// the full block count, which is stored as 65535 when it does not fit.
bool SizeAgrees(uint16_t blocks, uint32_t kbytes) {
  if (blocks < 65535) return kbytes == KbytesOfBlocks(blocks);
  return kbytes >= KbytesOfBlocks(65535) && kbytes <= 65535;
}

// Why the step of a received file (moved or recorded where it lies) is none
// that a transfer log line could have asked.
std::optional<std::string> WhyNotReceived(const JournalSettings& settings, const JournalPlan& plan,
                                          const JournalStep& step) {
  const UploadRecord& r = step.record;
  const std::string name = r.FileName();
  if (!IsBareFileName(name) || step.target != AfterPrefix(settings.tag_ul_dir, name)) {
    return "its target is not its record's name in TAG_UL_DIR";
  }
  if (!SizeAgrees(r.SizeBlocks(), step.kbytes)) {
    return "its size and kilobytes are not those of one byte count";
  }
  std::string uploader = plan.caller_name.substr(0, UploadRecord::kUploaderWidth);
  bool held = (r.UploadFlags() & UploadRecord::kFlagAwaitsValidation) != 0;
  if (r.Uploader() != uploader || held != plan.held || HasControlCharacter(r.Description())) {
    return "its record is not one the run would have written for its caller";
  }
  const std::string uploaded = UploadedLine(name, step.kbytes);
  if (step.kind == JournalStep::Kind::kAdmit) return std::nullopt;  // WhyNotAdmitted's
  if (step.log_line != uploaded && step.log_line != uploaded + "\r\n" + DizLine(name)) {
    return "its sysop log line is not the program's";
  }
  return std::nullopt;
}

// Why the admission `step` of `plan` is none that tovra --admit could
// have made: its plan of that one step and no HS.LOG, its file directly in
// BAD_UL_DIR and one that the list of held files holds (or held) for the
// plan's caller, with the size it was held with, and its lines the
// program's for it.
std::optional<std::string> WhyNotAdmitted(Dos& dos, const JournalSettings& settings,
                                          const JournalPlan& plan, const JournalStep& step) {
  if (!IsAdmission(plan) || plan.hs_log_bytes != 0 || step.Pending()) {
    return "an admission with other steps, checks, or an HS.LOG";
  }
  if (settings.bad_ul_dir.empty() || !IsDirectlyIn(step.source, settings.bad_ul_dir)) {
    return "its file is not in BAD_UL_DIR";
  }
  const std::string name = step.record.FileName();
  const std::vector<HeldEntry> entries = HeldFiles::Read(dos);
  const HeldEntry* held =
      HeldFiles::FindFile(entries, SplitDosPath(DosName(step.source)).name, step.source_id);
  if (held == nullptr || held->file.caller != plan.caller ||
      held->file.caller_name != plan.caller_name || !FoldedEqual(held->file.name, name) ||
      held->file.size_blocks != step.record.SizeBlocks() || held->file.kbytes != step.kbytes) {
    return "its file is none held for its caller";
  }
  if (step.log_line !=
      UploadedLine(name, step.kbytes) + "\r\n" + AdmittedLine(name, held->file.reason)) {
    return "its sysop log line is not the program's";
  }
  return std::nullopt;
}

// Why step `step` is none that a transfer log line of `settings` could
// have asked.
std::optional<std::string> WhyNotStep(Dos& dos, const JournalSettings& settings,
                                      const JournalPlan& plan, const JournalStep& step) {
  const StepAction action = ActionOf(step);
  const bool erases = action == StepAction::kErase || ErasesDuplicate(step);
  const bool admits = step.kind == JournalStep::Kind::kAdmit;
  if (admits) {
    if (std::optional<std::string> why = WhyNotAdmitted(dos, settings, plan, step)) return why;
    if (dos.IsReservedName(step.source)) return "it names a file of the run's own";
  } else if (HasReceivedFile(action)) {
    if (!IsDirectlyIn(step.source, settings.hs_ul_dir)) return "its file is not in HS_UL_DIR";
    if (dos.IsReservedName(step.source)) return "it names a file of the run's own";
  } else if (!step.source.empty()) {
    return "it names a file it does not act on";
  }
  const bool one_directory = SameDosText(settings.tag_ul_dir, settings.hs_ul_dir);
  if (action == StepAction::kPlace && one_directory && !admits) {
    return "a move where HS_UL_DIR is TAG_UL_DIR";
  }
  if (action == StepAction::kRecord && !one_directory) {
    return "a file recorded where it lies, outside TAG_UL_DIR";
  }
  if (erases && !settings.kill_bad_ul) return "an erase with KILL_BAD_UL off";
  if (!step.target.empty() && dos.IsReservedName(step.target)) {
    return "it names a file of the run's own";
  }
  if (HasRecord(step) ? step.earlier_records > plan.first_record : step.earlier_records != 0) {
    return "it counts more earlier records than the data file had";
  }
  // A step still to check is judged as what it does once it passes.
  JournalStep passed = step;
  passed.checks = 0;
  if (step.Pending()) {
    if ((step.checks & ~AllUploadCheckBits()) != 0 || !Receives(passed)) {
      return "it asks for checks no run makes";
    }
  }
  if (Receives(passed)) return WhyNotReceived(settings, plan, step);

  if (action == StepAction::kMoveToBad) {
    const std::string name = step.record.FileName();
    if (settings.bad_ul_dir.empty() || !IsBareFileName(name) ||
        step.target != InDirectory(settings.bad_ul_dir, name)) {
      return "its target is not its record's name in BAD_UL_DIR";
    }
  } else if (step.kind == JournalStep::Kind::kEraseSameBytes ||
             step.kind == JournalStep::Kind::kEraseSameFiles) {
    // The file it is a copy of, compared before the erasure.
    if (!settings.dupe_content) return "an erasure of a copy with DUPE_CONTENT off";
    const std::string_view original = SplitDosPath(step.target).name;
    if (!IsBareFileName(original) || step.target != AfterPrefix(settings.tag_ul_dir, original)) {
      return "the file it is a copy of is not in TAG_UL_DIR";
    }
  } else if (!step.target.empty()) {
    return "it names a target it does not move to";
  }
  if (!step.log_line.empty() && !IsProgramLines(step.log_line)) {
    return "its sysop log line is not the program's";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WhyNotGenuine(Dos& dos, const JournalSettings& settings,
                                         const JournalPlan& plan) {
  if (plan.uploads_path != settings.uploads_path || plan.users_path != settings.user_lst_path ||
      plan.sysop_log_path != settings.sysop_log_path || plan.tag_ul_dir != settings.tag_ul_dir ||
      plan.hs_ul_dir != settings.hs_ul_dir) {
    return "its files and directories are not those of tovra.cfg";
  }
  if (plan.hour > 23 || plan.minute > 59) return "its clock is no time of day";
  // The user list and the data file may have changed since the journal was
  // written (a caller held or renamed, records packed away): that is the
  // recovery's to meet, never a reason not to carry the journal out.
  if (plan.caller < 0) return "its caller is no record number";
  if (plan.first_record < 0) return "its first record is no record number";
  std::set<std::pair<uint64_t, uint64_t>> sources;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const JournalStep& step = plan.steps[i];
    std::optional<std::string> why = WhyNotStep(dos, settings, plan, step);
    if (!why && !step.source.empty() &&
        !sources.insert({step.source_id.device, step.source_id.inode}).second) {
      why = "its file is acted on by an earlier step too";
    }
    if (why) return "step " + std::to_string(i + 1) + ": " + *why;
  }
  return std::nullopt;
}

std::optional<std::string> WhyNotCarriedOut(Dos& dos, const JournalSettings& settings,
                                            JournalFile::Found found,
                                            const std::optional<JournalContents>& contents) {
  switch (found) {
    case JournalFile::Found::kTorn:
      return std::nullopt;
    case JournalFile::Found::kOtherVersion:
      return "it is of another format version";
    case JournalFile::Found::kTooLarge:
      return "it is larger than a journal can be";
    case JournalFile::Found::kNoPlan:
      return "it holds no plan of this format";
    case JournalFile::Found::kReadable:
      break;
  }
  return WhyNotGenuine(dos, settings, contents->plan);
}

}  // namespace tovra
