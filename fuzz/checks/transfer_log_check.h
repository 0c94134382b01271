// The transfer log over arbitrary bytes: each line's rest goes through
// ParseTransferLine as the reference parses it (word 1 the size, word 10
// the path, the last backslash-separated part the file name), and the
// whole pass, PlanTransferLog and CarryOutSteps, moves, erases, records and logs exactly
// what the reference pass over the same lines does: a file is moved or
// erased only when its path names an entry directly in HS_UL_DIR that is
// none of the run's own files, and its name has at most 12 characters;
// every other line is left alone with a line in the sysop log. No move ever leaves the upload
// directory, and the local screen shows no control character.
//
// Input: the bytes of HS.LOG.
#ifndef TOVRA_FUZZ_CHECKS_TRANSFER_LOG_CHECK_H_
#define TOVRA_FUZZ_CHECKS_TRANSFER_LOG_CHECK_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../check.h"
#include "../memory_dos.h"
#include "../reference/dos_lines.h"
#include "../reference/numbers.h"
#include "../reference/words.h"
#include "door/door_kit.h"
#include "door/dos_screen_output.h"
#include "door/line.h"
#include "dos/text_file.h"
#include "records/upload_directory_file.h"
#include "upload/transfer_plan.h"
#include "upload/transfer_steps.h"
#include "upload/upload_run.h"

namespace tovra::fuzz {

// A control character: codes 0 to 31 and DEL.
inline bool RefIsControl(char c) {
  return static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) == 127;
}

// A bare name: no separator, no drive, no control character, no blank at
// its end, not "." or "..".
inline bool RefIsBareName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.back() == ' ') return false;
  for (char c : name) {
    if (c == '\\' || c == '/' || c == ':' || RefIsControl(c)) return false;
  }
  return true;
}

inline bool RefHasControl(std::string_view path) {
  for (char c : path) {
    if (RefIsControl(c)) return true;
  }
  return false;
}

// The blanks at the end of a DOS name or path are no part of it.
inline std::string RefWithoutEndBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

inline TransferFile RefParseTransferLine(std::string_view rest) {
  TransferFile f;
  f.path = RefWithoutEndBlanks(RefExtractWords(rest, 10, 1));
  std::string blanked = f.path;
  std::replace(blanked.begin(), blanked.end(), '\\', ' ');
  f.file_name = RefWithoutEndBlanks(RefExtractWords(blanked, RefWordCount(blanked), 1));
  f.usable = RefWordCount(rest) >= 10 && RefIsBareName(f.file_name) && !RefHasControl(f.path);
  const int64_t bytes = RefTextToLongInt(RefExtractWords(rest, 1, 1));
  const int64_t blocks = bytes <= 0 ? 0 : (bytes + 64) / 128;
  f.size_blocks = static_cast<uint16_t>(std::min<int64_t>(blocks, 65535));
  f.kbytes = blocks * 128 > INT32_MAX
                 ? 65535
                 : static_cast<uint16_t>(std::min<int64_t>((blocks + 4) / 8, 65535));
  return f;
}

inline void CheckParse(std::string_view rest) {
  TransferFile got = ParseTransferLine(rest);
  TransferFile want = RefParseTransferLine(rest);
  ExpectEqual<std::string>(got.path, want.path, "path", rest);
  ExpectEqual<std::string>(got.file_name, want.file_name, "file name", rest);
  ExpectEqual<unsigned>(got.size_blocks, want.size_blocks, "blocks", rest);
  ExpectEqual<unsigned>(got.kbytes, want.kbytes, "kilobytes", rest);
  ExpectEqual<int>(got.usable, want.usable, "usable", rest);
}

// A caller's line that is always there and takes everything.
class QuietLine : public Line {
 public:
  bool Send(const uint8_t*, size_t) override { return true; }
  uint8_t Receive() override { return 0; }
  bool CharWaiting() override { return false; }
  bool RoomForOutput() override { return true; }
  bool Carrier() override { return true; }
  void SetHardwareFlowControl() override {}
};

inline KitEnvironment QuietKitEnvironment() {
  KitEnvironment env;
  env.line_name = "memory";
  env.use_local_keyboard = false;
  env.screen_mode = ScreenMode{};
  env.open_line = [](const LineName&, uint8_t) { return std::make_unique<QuietLine>(); };
  env.pause = [](int) {};
  return env;
}

struct PassResult {
  std::vector<MemoryDos::Change> dos_log;  // moves and erases
  std::vector<UploadRecord> records;
  std::string sysop_log;
  TransferTotals totals;
  int stopped_on = 0;  // the error a move to a taken name, or a file gone, stops with
};

inline UploadRecord TemplateRecord() {
  UploadRecord r;
  r.SetDescription("?");
  r.SetUploader("John Smith");
  r.SetDateText("03/05/95");
  r.SetDayNumber(3715);
  r.SetUploadFlags(UploadRecord::kFlagAlwaysSet);
  return r;
}

// The sysop log's line for a line left alone.
inline std::string RefLeftAlone(const std::string& line, const TransferFile& f,
                                const char* reason) {
  std::string named = f.path.empty() ? line : f.path;
  for (char& c : named) {
    if (RefIsControl(c)) c = '?';
  }
  return " - TOVRA left alone \"" + named + "\": " + reason + "\r\n";
}

// What the pass does, worked out from the lines, with the memory Dos's
// rules for names: every file the log names is there, a move to a name
// that is taken stops with 5. A file that an earlier line moves or erases
// is no longer there when a later line comes to it: that stops with 2.
inline PassResult RefPass(std::string_view bytes, const Settings& s,
                          const std::string& sysop_start) {
  PassResult r;
  r.sysop_log = sysop_start;
  const std::set<std::string> run_files = {MemoryDos::Folded("HS.LOG"),
                                           MemoryDos::Folded("C:\\UL\\ULDIR.DAT"),
                                           MemoryDos::Folded("C:\\BBS\\SYSOP.LOG")};
  std::set<std::string> names = run_files;
  std::set<std::string> acted;  // files that a planned step moves or erases
  const std::string hs_dir = MemoryDos::Folded(s.hs_ul_dir);
  for (const std::string& line : DosLines(bytes)) {
    if (line.empty() || static_cast<unsigned char>(line[0]) <= 'D') continue;
    const char code = line[0];
    const bool received = code == 'H';
    const bool failed = code == 'E' || code == 'L';
    if (!received && !(failed && s.kill_bad_ul)) continue;
    const std::string shown = line.substr(0, 81);
    TransferFile f = RefParseTransferLine(line.substr(1, 80));
    if (!f.usable) {
      r.sysop_log += RefLeftAlone(shown, f, "no usable file name");
      continue;
    }
    // Never cut to fit: the cut would lose the extension, or make two
    // files one name.
    if (f.file_name.size() > 12) {
      r.sysop_log += RefLeftAlone(shown, f, "a name longer than a DOS name");
      continue;
    }
    const std::string path = MemoryDos::Folded(f.path);
    if (path == hs_dir) {
      r.sysop_log += RefLeftAlone(shown, f, "not a regular file");
      continue;
    }
    if (MemoryDos::DirectoryOf(path) != hs_dir) {
      r.sysop_log += RefLeftAlone(shown, f, "not in HS_UL_DIR");
      continue;
    }
    if (run_files.count(path)) {
      r.sysop_log += RefLeftAlone(shown, f, "a file the run uses");
      continue;
    }
    if (failed || s.tag_ul_dir != s.hs_ul_dir) {
      if (!acted.insert(path).second) {
        r.stopped_on = kFileNotFound;
        break;
      }
    }
    if (failed) {
      names.erase(path);
      r.dos_log.push_back({path, ""});
      continue;
    }
    if (s.tag_ul_dir != s.hs_ul_dir) {
      names.insert(path);
      const std::string target = MemoryDos::Folded(s.tag_ul_dir + f.file_name);
      if (names.count(target)) {
        r.stopped_on = kAccessDenied;
        break;
      }
      names.erase(path);
      names.insert(target);
      r.dos_log.push_back({path, target});
    }
    UploadRecord rec = TemplateRecord();
    rec.SetFileName(f.file_name);
    rec.SetSizeBlocks(f.size_blocks);
    r.records.push_back(rec);
    r.totals.kbytes += f.kbytes;
    r.totals.files += 1;
    r.sysop_log +=
        " - TOVRA uploaded \"" + f.file_name + "\" = " + std::to_string(f.kbytes) + "K\r\n";
  }
  return r;
}

inline PassResult RunPass(std::string_view bytes, const Settings& s, const std::string& sysop_start,
                          std::string& screen) {
  MemoryDos dos;
  dos.create_missing = true;
  dos.Put("HS.LOG", bytes);
  MemoryDos::Bytes data = dos.Put("C:\\UL\\ULDIR.DAT", "");
  MemoryDos::Bytes log = dos.Put("C:\\BBS\\SYSOP.LOG", sysop_start);

  PassResult r;
  {
    DosScreenOutput kit_screen(dos);
    DoorKit kit(dos, kit_screen, QuietKitEnvironment());
    kit.DoorStart();
    UploadRun run{dos, kit, s, UserRecord{}, TemplateRecord()};
    UploadDirectoryFile uploads(dos, "C:\\UL\\ULDIR.DAT");
    uploads.Seek(uploads.Count());
    AppendFile sysop_log(dos, "C:\\BBS\\SYSOP.LOG");
    std::optional<Stop> stop = StopOf([&] {
      TransferPlan plan = PlanTransferLog(run, 0);
      CarryOutSteps(run, plan.steps, uploads, sysop_log, nullptr, r.totals);
      if (plan.stopped) throw *plan.stopped;
    });
    ClearExitActions();
    if (stop) {
      Expect(stop->kind() == Stop::Kind::kRuntimeError, "the pass ended otherwise");
      r.stopped_on = stop->error_number();
    }
  }
  Expect(data->size() % UploadRecord::kSize == 0, "a partial record in the data file");
  for (size_t at = 0; at < data->size(); at += UploadRecord::kSize) {
    UploadRecord rec;
    std::copy_n(data->begin() + static_cast<std::ptrdiff_t>(at), UploadRecord::kSize,
                rec.bytes.begin());
    r.records.push_back(rec);
  }
  r.sysop_log = *log;
  r.dos_log = dos.log;
  screen = dos.screen;
  return r;
}

inline void CheckPass(std::string_view bytes, bool same_directories, bool kill_bad_ul) {
  Settings s;
  s.tag_ul_dir = "C:\\UL\\";
  s.hs_ul_dir = same_directories ? "C:\\UL\\" : "C:\\HSUP\\";
  s.kill_bad_ul = kill_bad_ul;
  const std::string sysop_start = "Earlier line\r\n";

  std::string screen;
  PassResult got = RunPass(bytes, s, sysop_start, screen);
  PassResult want = RefPass(bytes, s, sysop_start);

  ExpectEqual<int>(got.stopped_on, want.stopped_on, "the run-time error the pass stopped with");
  ExpectEqual<size_t>(got.dos_log.size(), want.dos_log.size(), "moves and erases");
  for (size_t i = 0; i < got.dos_log.size(); ++i) {
    ExpectEqual<std::string>(got.dos_log[i].from, want.dos_log[i].from, "file moved or erased");
    ExpectEqual<std::string>(got.dos_log[i].to, want.dos_log[i].to, "where a file moved");
  }
  for (const MemoryDos::Change& change : got.dos_log) {
    if (change.to.empty()) continue;
    const std::string& target = change.to;
    Expect(MemoryDos::DirectoryOf(target) == MemoryDos::Folded(s.tag_ul_dir),
           "a file moved outside the upload directory");
    Expect(MemoryDos::DirectoryOf(change.from) == MemoryDos::Folded(s.hs_ul_dir),
           "a file moved from outside HS_UL_DIR");
  }
  ExpectEqual<size_t>(got.records.size(), want.records.size(), "records appended");
  for (size_t i = 0; i < got.records.size(); ++i) {
    Expect(got.records[i].bytes == want.records[i].bytes, "an appended record differs");
  }
  ExpectEqual<std::string>(got.sysop_log, want.sysop_log, "the sysop log");
  ExpectEqual<unsigned>(got.totals.files, want.totals.files, "file count");
  ExpectEqual<unsigned>(got.totals.kbytes, want.totals.kbytes, "kilobyte total");
  for (unsigned char c : screen) {
    Expect((c >= 32 && c != 127) || c == '\r' || c == '\n',
           "a control character on the local screen");
  }
}

inline void CheckTransferLog(const uint8_t* data, size_t size) {
  const std::string_view bytes = AsText(data, size);
  CheckParse(bytes);
  for (const std::string& line : DosLines(bytes)) {
    if (!line.empty()) CheckParse(std::string_view(line).substr(1, 80));
  }
  CheckPass(bytes, false, true);
  CheckPass(bytes, true, false);
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_TRANSFER_LOG_CHECK_H_
