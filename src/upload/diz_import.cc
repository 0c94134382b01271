#include "upload/diz_import.h"

#include <optional>
#include <string>

#include "records/upload_lines.h"
#include "textutil/diz_text.h"
#include "upload/check_time.h"
#include "upload/received_programs.h"

namespace tovra {

void ImportDescription(UploadRun& run, const TransferFile& file, const Admission& admitted,
                       JournalStep& step) {
  Dos& dos = run.dos;
  DoorKit& kit = run.kit;
  ReceivedFile found = dos.OpenReceived(file.path, run.settings.hs_ul_dir, OpenMode::kRead);
  if (found.status != Received::kOpen) return;  // a file that stays where it is may be absent
  DizRead diz;
  // The file the step acts on, and no other put in its place since.
  if (admitted.entry.empty() || found.id == admitted.id) {
    diz = ReadReceivedDiz(dos, found.handle, run.settings.DizReaderFor(file.file_name),
                          [&kit] { CheckTime(kit); });
  }
  dos.Close(found.handle);
  for (const std::string& trouble : diz.troubles) {
    kit.WriteLocalLine(DizTroubleLine(file.file_name, trouble));
  }
  if (!diz.text) return;
  std::string description = DizDescription(*diz.text);
  if (description.empty()) return;

  step.record.SetDescription(description);
  step.log_line += "\r\n" + DizLine(file.file_name);
  kit.SendLine(0, 7, 0, DizNotice(file.file_name));
}

}  // namespace tovra
