#include "upload/descriptions.h"

#include <string>

#include "records/upload_directory_file.h"
#include "textutil/words.h"
#include "upload/upload_run.h"

namespace tovra {
namespace {

// The BBS changed the data file while the caller typed (it packed it, or
// removed or described the record): the answer goes into the record of
// the file that still waits for it, wherever it lies now; when there is
// none, it is written nowhere, and the local screen says so. Returns the
// record to read next: the one after the record written, else the one
// now at `at`, where the record asked for lay.
int64_t AnswerWhereItIsNow(DoorKit& kit, UploadDirectoryFile& uploads, const UploadRecord& asked,
                           std::string_view answer, int64_t at) {
  const std::string caller = asked.Uploader();
  uploads.Seek(0);
  for (int64_t index = 0; !uploads.Eof(); ++index) {
    const UploadRecord::View r = uploads.ReadInPlace();
    if (r.UploaderIs(caller) && r.DescriptionIs("?") && r.FileNameIs(asked.FileName()) &&
        uploads.WriteDescription(index, asked, answer)) {
      return index + 1;
    }
  }
  kit.WriteLocalLine("The record of " + asked.FileName() +
                     " no longer waits for its description: the answer is not written.");
  return at;
}

}  // namespace

void AskDescriptions(UploadRun& run) {
  DoorKit& kit = run.kit;
  const std::string caller = ProperName(run.user.UserName());

  UploadDirectoryFile uploads(run.dos, run.settings.UploadsPath());
  // Records are counted in 64 bits, so files of any length are served.
  int64_t records_read = 0;
  while (!uploads.Eof()) {
    ++records_read;
    // Each record is tested where it was read ahead; only one of the
    // caller's that waits for its description is copied into the run's.
    const UploadRecord::View next = uploads.ReadInPlace();
    if (!next.UploaderIs(caller) || !next.DescriptionIs("?")) continue;
    next.CopyTo(run.upload);

    std::string answer;
    while (answer.empty()) {
      kit.SendLine(0, 7, 0, "Enter the description for " + run.upload.FileName());
      kit.SendText(0, 7, 0, "=>");
      answer = kit.ReadLine("", 0, UploadRecord::kDescriptionWidth);
      kit.SendNewLine();
    }
    // Into the record as it is now: what the BBS changed of it meanwhile
    // stays.
    const int64_t at = records_read - 1;
    if (!uploads.WriteDescription(at, run.upload, answer)) {
      records_read = AnswerWhereItIsNow(kit, uploads, run.upload, answer, at);
      uploads.Seek(records_read);
    }
  }
  uploads.Close();
}

}  // namespace tovra
