/*
 * Puts together the log lines and caller notices of an upload run, and takes refused lines apart
 * again. The refusals are all built by RefusedLine, which sets the order of name, reason and
 * outcome. WithOutcome and ReadFailedTestLine find those parts by their punctuation alone, so a
 * change to the quotes, the separator or the line end on one side must be made on the other too.
 */
#include "records/upload_lines.h"

#include <algorithm>
#include <cstdint>

#include "records/real6.h"
#include "textutil/numbers.h"
#include "textutil/printable.h"

namespace tovra {
namespace {

constexpr std::string_view kOutcomeSeparator = "; ";
constexpr std::string_view kLineEnd = "\r\n";

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

// Twelve blocks are 1536 bytes, 1.5 K, and give 2; three blocks are 384 bytes and give 0. The
// product is made in 64 bits because from 16777216 blocks on it no longer fits in 32; such a size
// skips the division, whose input is a 32-bit number, and gives 65535 at once.
uint16_t KbytesOfBlocks(int32_t blocks) {
  int64_t scaled = int64_t{blocks} * 128;
  int32_t kbytes =
      scaled > INT32_MAX
          ? 65535
          : RealRound(RealDivide(RealFromInt(static_cast<int32_t>(scaled)), kReal1024));
  // The limit comes before the cast: 65536 cast to 16 bits would be 0.
  return static_cast<uint16_t>(std::min(kbytes, 65535));
}

std::string UploadedLine(std::string_view name, uint32_t kbytes) {
  return " - TOVRA uploaded \"" + std::string(name) +
         "\" = " + IntToText(static_cast<int32_t>(kbytes)) + "K";
}

std::string RefusedLine(std::string_view name, std::string_view why, std::string_view outcome) {
  std::string line = " - TOVRA refused " + Quoted(name) + ": " + std::string(why);
  if (!outcome.empty()) line += std::string(kOutcomeSeparator) + std::string(outcome);
  return line;
}

// The reasons, the outcomes and the file names hold no "; " (a name has no
// blank): the last one of the first line begins the outcome.
std::string WithOutcome(std::string_view refused_line, std::string_view outcome) {
  size_t first_end = refused_line.find(kLineEnd);
  std::string_view first = refused_line.substr(0, first_end);
  // Searching only the first line keeps a "; " in the tester's output from being taken for the
  // separator. When the line has no outcome yet, rfind finds nothing, the whole first line is kept
  // and the new outcome is added to it.
  std::string line(first.substr(0, first.rfind(kOutcomeSeparator)));
  if (!outcome.empty()) line += std::string(kOutcomeSeparator) + std::string(outcome);
  // The rest starts at its CR LF, so the line break comes along with it.
  if (first_end != std::string_view::npos) line += refused_line.substr(first_end);
  return line;
}

std::string DuplicateLine(std::string_view name, std::string_view outcome) {
  return RefusedLine(name, "already on the BBS", outcome);
}

std::string DuplicateNotice(std::string_view name) {
  return std::string(name) + " is already on the BBS and was not added.";
}

std::string CopyLine(std::string_view name, std::string_view original, bool same_files,
                     std::string_view outcome) {
  std::string shown = Printable(original.substr(0, kShownOriginalWidth));
  // The last three characters give way to the dots, so the width stays the same: a name of 50
  // characters shows its first 37 and "...", one of exactly 40 is shown whole.
  if (original.size() > kShownOriginalWidth) shown.replace(shown.size() - 3, 3, "...");
  return RefusedLine(name, (same_files ? "the same files as " : "the same as ") + Quoted(shown),
                     outcome);
}

std::string TestingNotice(std::string_view name) { return "Testing " + std::string(name) + "..."; }

std::string FailedTestLine(std::string_view name, bool bad, std::string_view reason,
                           std::string_view output, std::string_view outcome) {
  std::string line = RefusedLine(
      name, std::string(bad ? "upload test, " : "could not be tested, ") + std::string(reason),
      outcome);
  if (output.empty()) return line;
  std::string said = " - TOVRA tester on " + Quoted(name) + ": ";
  // The text before the output takes 23 characters and the name, so "A.ZIP" leaves 51 of 79 for
  // the output. From a name of 56 characters on there is no room and the second line is left out;
  // without this test the subtraction below could go under zero and wrap to a huge length.
  if (said.size() >= kLogLineWidth) return line;
  return line + std::string(kLineEnd) + said +
         Printable(output.substr(0, kLogLineWidth - said.size()));
}

std::string FailedTestNotice(std::string_view name, bool bad) {
  return std::string(name) + (bad ? " did not pass the upload test and was not added."
                                  : " could not be tested and was not added.");
}

// Both fields stay empty when the line has no quoted name followed by a colon. The parts are
// copied into strings, so the result does not depend on the line staying alive.
FailedTestSaid ReadFailedTestLine(std::string_view line) {
  FailedTestSaid said;
  const size_t first_end = line.find(kLineEnd);
  std::string_view first = line.substr(0, first_end);
  // The name is quoted and holds no blank: the reason follows it.
  const size_t why = first.find("\": ");
  if (why == std::string_view::npos) return said;
  first.remove_prefix(why + 3);
  // Without an outcome there is no separator to find, and the whole rest of the line is the
  // reason.
  said.why = first.substr(0, first.rfind(kOutcomeSeparator));
  if (first_end != std::string_view::npos) {
    std::string_view second = line.substr(first_end + kLineEnd.size());
    // The first match ends the name; the output may hold the same characters later and is still
    // kept whole.
    const size_t output = second.find("\": ");
    if (output != std::string_view::npos) said.output = second.substr(output + 3);
  }
  return said;
}

std::string AdmittedLine(std::string_view name, std::string_view why) {
  return " - TOVRA admitted " + Quoted(name) + " from BAD_UL_DIR (held: " + std::string(why) + ")";
}

std::string DizLine(std::string_view name) {
  return " - TOVRA described " + Quoted(name) + " from its FILE_ID.DIZ";
}

std::string DizNotice(std::string_view name) {
  return "The description of " + std::string(name) + " is taken from its FILE_ID.DIZ.";
}

std::string DizTroubleLine(std::string_view name, std::string_view trouble) {
  return "No FILE_ID.DIZ read from " + std::string(name) + ": " + std::string(trouble) + ".";
}

}  // namespace tovra
