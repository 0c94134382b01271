// The upload session: a stopped run finished, the caller found, the
// transfer log planned, checked and carried out, the run ended, the
// descriptions asked.
#ifndef TOVRA_UPLOAD_UPLOAD_SESSION_H_
#define TOVRA_UPLOAD_UPLOAD_SESSION_H_

#include <string>

#include "config/settings.h"
#include "door/door_kit.h"
#include "dos/dos.h"
#include "records/upload_record.h"

namespace tovra {

/// The upload session: finds the caller, has the transfer log worked
/// through, writes the summary and credit lines, credits the caller and,
/// when the run put files of its own in place, asks for the descriptions.
void RunUploadSession(Dos& dos, DoorKit& kit, const Settings& settings);

/// The date as the upload records carry it: month/day/year, two digits each
/// for month and day.
std::string UploadDateText(const LocalTime& date);

/// The record of a new upload on `date` by `uploader` (his proper name, cut
/// to the field), whose uploads wait for validation when `held`: everything
/// but its FileName and SizeBlocks, the description "?".
UploadRecord NewUploadRecord(const LocalTime& date, std::string uploader, bool held);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_UPLOAD_SESSION_H_
