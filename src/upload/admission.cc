#include "upload/admission.h"

#include <string>

#include "dos/dos_path.h"
#include "textutil/printable.h"

namespace tovra {
namespace {

// The longest file name the records and DOS hold.
constexpr size_t kDosNameWidth = 12;

const char* Reason(Refusal why) {
  switch (why) {
    case Refusal::kNoUsableName:
      return "no usable file name";
    case Refusal::kOutside:
      return "not in HS_UL_DIR";
    case Refusal::kNotRegular:
      return "not a regular file";
    case Refusal::kOtherLinks:
      return "a file with other links";
    case Refusal::kRunFile:
      return "a file the run uses";
    case Refusal::kLongName:
      return "a name longer than a DOS name";
  }
  return "";
}

std::optional<Refusal> RefusalOf(Received status) {
  switch (status) {
    case Received::kOpen:
    case Received::kMissing:
      return std::nullopt;
    case Received::kOutside:
      return Refusal::kOutside;
    case Received::kNotRegular:
      return Refusal::kNotRegular;
    case Received::kOtherLinks:
      return Refusal::kOtherLinks;
    case Received::kRunFile:
      return Refusal::kRunFile;
  }
  return Refusal::kNotRegular;
}

}  // namespace

Admission AdmitTransferFile(UploadRun& run, const TransferFile& file, bool received) {
  if (!file.usable) return {Refusal::kNoUsableName, {}, {}};
  if (file.file_name.size() > kDosNameWidth) return {Refusal::kLongName, {}, {}};
  Dos& dos = run.dos;
  const Settings& settings = run.settings;
  // The run's own files (its journal, its note) by their names, also where
  // none is there yet and where HS/Link has put a file of such a name.
  if (dos.IsReservedName(file.path) ||
      dos.IsReservedName(AfterPrefix(settings.tag_ul_dir, file.file_name))) {
    return {Refusal::kRunFile, {}, {}};
  }

  // A received file that stays where it is is only looked at: it is not
  // opened for writing, and its record is written even when it is absent.
  if (received && SameDosText(settings.tag_ul_dir, settings.hs_ul_dir)) {
    ReceivedFile found = dos.OpenReceived(file.path, settings.hs_ul_dir, OpenMode::kRead);
    if (found.status == Received::kOpen) dos.Close(found.handle);
    return {RefusalOf(found.status), {}, {}};
  }

  ReceivedFile found = dos.OpenReceived(file.path, settings.hs_ul_dir, OpenMode::kReadWrite);
  if (found.status == Received::kMissing) {
    RunTimeError(kFileNotFound, {"opening", file.path, dos.HostPathForReport(file.path)});
  }
  if (found.status != Received::kOpen) return {RefusalOf(found.status), {}, {}};
  dos.Close(found.handle);
  return {std::nullopt, found.id, found.name};
}

std::string ReportLeftAlone(UploadRun& run, std::string_view line, const TransferFile& file,
                            Refusal why) {
  run.kit.WriteLocalLine("HS.LOG line left alone, " + std::string(Reason(why)) + ": " +
                         Printable(line));
  std::string_view named = file.path.empty() ? line : std::string_view(file.path);
  return " - TOVRA left alone \"" + Printable(named) + "\": " + Reason(why);
}

}  // namespace tovra
