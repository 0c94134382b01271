// The caller log over arbitrary bytes: FindCallerRecordNumber takes the
// last line (45 characters), finds the first word from the fourth on that
// begins with "#" and reads the rest of it as a number, as the reference
// does; when no such word is there it stops with exit code 11 and its
// message, having closed the log. RecordNumberInLine is held to the same
// reference on the whole input taken as one line. The last line itself, as
// ReadLastLine scans it in blocks and as a loop reading the log line by
// line leaves it, is the reference's last line cut to 45, with reads of
// every size cutting the log apart.
//
// Input: the bytes of the caller log.
#ifndef TOVRA_FUZZ_CHECKS_CALLER_LOG_CHECK_H_
#define TOVRA_FUZZ_CHECKS_CALLER_LOG_CHECK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../check.h"
#include "../memory_dos.h"
#include "../reference/dos_lines.h"
#include "../reference/numbers.h"
#include "../reference/words.h"
#include "dos/text_file.h"
#include "upload/caller_identification.h"

namespace tovra::fuzz {

inline std::optional<int16_t> RefRecordNumber(std::string_view line) {
  line = RefCut(line);
  std::vector<WordSpan> words = WordSpans(line);
  for (size_t k = 4; k <= words.size(); ++k) {
    if (line[words[k - 1].begin] == '#') {
      std::string word = RefExtractWords(line, static_cast<unsigned>(k), 1);
      return RefTextToInt(std::string_view(word).substr(1));
    }
  }
  return std::nullopt;
}

inline void ExpectSameNumber(std::optional<int16_t> got, std::optional<int16_t> want,
                             std::string_view line) {
  if (got.has_value() != want.has_value()) {
    Fail(std::string(got ? "a record number found in " : "no record number found in ") +
         Shown(line));
  }
  if (got) ExpectEqual<int>(*got, *want, "the record number", line);
}

// The field after reading the log line by line into it.
inline std::string LastLineReadLineByLine(Dos& dos, const std::string& path) {
  TextReader reader(dos, path);
  std::string line;
  while (!reader.Eof()) line = reader.ReadLine(45);
  reader.Close();
  return line;
}

inline void CheckCallerLog(const uint8_t* data, size_t size) {
  const std::string_view bytes = AsText(data, size);
  const std::string kPath = "C:\\BBS\\CALLER.LOG";

  ExpectSameNumber(RecordNumberInLine(bytes), RefRecordNumber(bytes), bytes);

  std::vector<std::string> lines = DosLines(bytes);
  const std::string last = lines.empty() ? std::string() : lines.back().substr(0, 45);
  const std::optional<int16_t> want = RefRecordNumber(last);

  for (size_t max_read : {SIZE_MAX, size_t{1}, size_t{2}, size_t{5}}) {
    MemoryDos dos;
    dos.max_read = max_read;
    dos.Put(kPath, bytes);
    ExpectEqual<std::string>(ReadLastLine(dos, kPath, 45), last, "the last line as scanned", bytes);
    ExpectEqual<std::string>(LastLineReadLineByLine(dos, kPath), last,
                             "the last line as read line by line", bytes);
    Expect(dos.OpenCount() == 0, "the caller log left open by a reading");
  }

  for (size_t max_read : {SIZE_MAX, size_t{4}}) {
    MemoryDos dos;
    dos.max_read = max_read;
    dos.Put(kPath, bytes);
    Settings settings;
    settings.caller_log_path = kPath;
    std::optional<int16_t> got;
    std::optional<Stop> stop = StopOf([&] { got = FindCallerRecordNumber(dos, settings); });
    Expect(dos.OpenCount() == 0, "the caller log left open");
    if (stop) {
      Expect(stop->kind() == Stop::Kind::kMessage && stop->exit_code() == kExitNoCallerRecord,
             "FindCallerRecordNumber stopped other than with exit code 11");
      Expect(stop->message().find(kPath) != std::string::npos,
             "the stop's message does not name the caller log");
    }
    ExpectSameNumber(got, want, last);
  }
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_CALLER_LOG_CHECK_H_
