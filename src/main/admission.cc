/*
 * Decides whether a file of a transfer may be handled, and words the refusal when it may not.
 * AdmitTransferFile() opens the file through OpenReceived(), has RefusalOf() turn the status into
 * a Refusal, and closes it again, handing on an id and a name instead of a handle.
 * ReportLeftAlone() writes one line to the local screen and returns another for its caller to use.
 */
#include "main/admission.h"

#include <string>

namespace tovra {
namespace {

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
  }
  return "";
}

// An absent file is no refusal here, so a caller for whom it matters must test for kMissing first.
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
  // A status outside the enumeration refuses the file instead of admitting it.
  return Refusal::kNotRegular;
}

// The text as a screen or the log may show it: control characters as "?".
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast matters where char is signed: bytes from 128 up would be negative, below 32, and
    // turn into "?".
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return out;
}

}  // namespace

// An empty refusal means admitted. The id and the name are filled only for a file that is to be
// moved.
Admission AdmitTransferFile(UploadRun& run, const TransferFile& file, bool received) {
  if (!file.usable) return {Refusal::kNoUsableName, {}, {}};
  Dos& dos = run.dos;
  const Settings& settings = run.settings;

  // A received file that stays where it is is only looked at: it is not
  // opened for writing, and its record is written even when it is absent.
  if (received && settings.tag_ul_dir == settings.hs_ul_dir) {
    ReceivedFile found = dos.OpenReceived(file.path, settings.hs_ul_dir, OpenMode::kRead);
    if (found.status == Received::kOpen) dos.Close(found.handle);
    return {RefusalOf(found.status), {}, {}};
  }

  ReceivedFile found = dos.OpenReceived(file.path, settings.hs_ul_dir, OpenMode::kReadWrite);
  // Must come before the next test: RefusalOf() gives nothing for kMissing, so the file would be
  // returned as admitted, without an id.
  if (found.status == Received::kMissing) {
    RunTimeError(kFileNotFound, {"opening", file.path, dos.HostPathForReport(file.path)});
  }
  if (found.status != Received::kOpen) return {RefusalOf(found.status), {}, {}};
  dos.Close(found.handle);
  // The id lets a later open tell this very file from another one under the same name.
  return {std::nullopt, found.id, found.name};
}

std::string ReportLeftAlone(UploadRun& run, std::string_view line, const TransferFile& file,
                            Refusal why) {
  run.kit.WriteLocalLine("HS.LOG line left alone, " + std::string(Reason(why)) + ": " +
                         Printable(line));
  // Without a path, the whole line stands in for the name.
  std::string_view named = file.path.empty() ? line : std::string_view(file.path);
  return " - TOVRA left alone \"" + Printable(named) + "\": " + Reason(why);
}

}  // namespace tovra
