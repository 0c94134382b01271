/*
 * Takes one caller's uploads from the transfer log to the credit in the user file.
 * RunUploadSession fills run.user and run.upload first, since ProcessTransferLog receives both
 * through run, and that pass adds up what was received in totals. The totals then feed SummaryLine
 * and, unless the uploads await validation, the caller's record.
 */
#include <string>

#include "dos/text_file.h"
#include "main/caller_identification.h"
#include "main/upload_run.h"
#include "records/real6.h"
#include "records/upload_directory_file.h"
#include "records/user_file.h"
#include "textutil/day_number.h"
#include "textutil/numbers.h"
#include "textutil/words.h"

namespace tovra {
namespace {

constexpr size_t kUploaderWidth = 36;
constexpr size_t kDateTextWidth = 8;

// Pads to two digits and never cuts: 7 gives 07, 12 stays 12.
std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + IntToText(v); }

}  // namespace

// The years 1900 to 1999 give the year minus 1900, unpadded; from 2000 on
// the BBS's own form, the two last digits (2005 gives 05).
std::string UploadDateText(const LocalTime& date) {
  std::string year = date.year < 2000 ? IntToText(date.year - 1900) : TwoDigits(date.year % 100);
  std::string text = TwoDigits(date.month) + "/" + TwoDigits(date.day) + "/" + year;
  // Month and day take two digits each, so the cut acts only when the year part is longer than two
  // characters.
  if (text.size() > kDateTextWidth) text.resize(kDateTextWidth);
  return text;
}

// The hour is left unpadded and the minute padded: 2 files, 340 Kbytes, hour 15 and minute 5 end
// in "2 files in 340 Kbytes - finished 3:05 pm".
std::string SummaryLine(const TransferTotals& totals, int hour, int minute) {
  std::string suffix = "am";
  if (hour > 12) {
    suffix = "pm";
    hour -= 12;
  }
  return " - Totaling " + std::to_string(totals.files) + " files in " +
         std::to_string(totals.kbytes) +
         " Kbytes - finished " + IntToText(hour) + ":" + TwoDigits(minute) + " " + suffix;
}

void RunUploadSession(Dos& dos, DoorKit& kit, const Settings& settings) {
  UploadRun run{dos, kit, settings, {}, {}};

  int16_t n = FindCallerRecordNumber(dos, settings);

  UserFile users(dos, settings.user_lst_path);
  users.Seek(n);
  users.Read(run.user);

  UploadDirectoryFile uploads(dos, settings.tag_ul_dir + settings.uldir_dat);
  uploads.Seek(uploads.Count());

  AppendFile sysop_log(dos, settings.sysop_log_path);

  LocalTime date = dos.Now();
  run.upload.SetDateText(UploadDateText(date));
  run.upload.SetWord92(0);
  std::string uploader = ProperName(run.user.UserName());
  if (uploader.size() > kUploaderWidth) uploader.resize(kUploaderWidth);
  run.upload.SetUploader(uploader);
  run.upload.SetDayNumber(DateToDayNumber(static_cast<int16_t>(date.month),
                                          static_cast<int16_t>(date.day),
                                          static_cast<int16_t>(date.year)));
  run.upload.SetUploadFlags(UploadRecord::kFlagAlwaysSet);
  run.upload.SetByte146(0);
  run.upload.SetDescription("?");

  LocalTime time = dos.Now();
  bool held = run.user.UploadsAwaitValidation();
  uint8_t flags = run.upload.UploadFlags();
  // Only the validation bit is set or cleared; the other bits of flags keep their values.
  run.upload.SetUploadFlags(held ? (flags | UploadRecord::kFlagAwaitsValidation)
                                 : (flags & ~UploadRecord::kFlagAwaitsValidation));

  TransferTotals totals;
  ProcessTransferLog(run, uploads, sysop_log, totals);
  // Without a received file there is no summary line, no credit and no question for descriptions.
  if (totals.files == 0) return;  // the files are released when the program ends

  sysop_log.WriteLine(SummaryLine(totals, time.hour, time.minute));
  uploads.Close();

  if (held) {
    sysop_log.WriteLine("-- TOVRA: File not credited until validated");
  } else {
    sysop_log.WriteLine("-- TOVRA: File credited upon upload");
    // The record is read again under its lock and the run's totals added to
    // what it holds now: another node's credit, and whatever the BBS changed
    // since the run began, are kept.
    UserRecord now;
    users.LockRecord(n);
    users.Seek(n);
    users.Read(now);
    now.SetUploadKbytes(RealAdd(RealFromUnsigned(totals.kbytes), now.UploadKbytes()));
    now.SetUploadCount(static_cast<uint16_t>(now.UploadCount() + totals.files));
    // Positioned again, so that the write lands on record n wherever the read left the file.
    users.Seek(n);
    users.Write(now);
    users.UnlockRecord(n);
    users.Close();
  }

  // Asked only after the credit is written and the record unlocked, so a caller who takes long to
  // answer holds up no other node there.
  AskDescriptions(run);
  sysop_log.Close();
}

}  // namespace tovra
