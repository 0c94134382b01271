#include "upload/descriptions.h"

#include <string>

#include "records/upload_directory_file.h"
#include "textutil/words.h"
#include "upload/upload_run.h"

namespace tovra {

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
    run.upload.SetDescription(answer);
    uploads.Seek(records_read - 1);
    uploads.Write(run.upload);
  }
  uploads.Close();
}

}  // namespace tovra
