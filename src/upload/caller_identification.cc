/*
 * Turns the last caller log line into a record number: FindCallerRecordNumber reads that line,
 * RecordNumberInLine searches it, and a line without a match ends the run through a thrown Stop.
 */
#include "upload/caller_identification.h"

#include <string>

#include "dos/text_file.h"
#include "textutil/numbers.h"
#include "textutil/words.h"

namespace tovra {
namespace {

constexpr size_t kCallerLogWidth = 45;

}  // namespace

std::optional<int16_t> RecordNumberInLine(std::string_view line) {
  // Words 1 to 3 are never looked at. A line holds at most 255 characters,
  // so it has fewer than 255 words.
  for (unsigned k = 4; k <= 255; ++k) {
    uint8_t p = WordStart(static_cast<uint8_t>(k), line);
    if (p == 0) return std::nullopt;
    // Positions count from 1, string indexes from 0.
    if (line[p - 1] == '#') {
      std::string word = ExtractWords(line, static_cast<uint8_t>(k), 1);
      // The "#" is dropped before reading; "#" alone or "#abc" gives 0, which still counts as
      // found.
      return TextToInt(std::string_view(word).substr(1));
    }
  }
  return std::nullopt;
}

int16_t FindCallerRecordNumber(Dos& dos, const Settings& settings) {
  const std::string line = ReadLastLine(dos, settings.caller_log_path, kCallerLogWidth);
  std::optional<int16_t> number = RecordNumberInLine(line);
  if (!number) {
    throw Stop::Message(kExitNoCallerRecord, "The last line of the caller log " +
                                                 settings.caller_log_path +
                                                 " names no caller record (#number).");
  }
  return *number;
}

}  // namespace tovra
