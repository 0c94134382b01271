/*
 * Words the log lines and the notices about refused, tested and described uploads. RefusedLine()
 * sets the form of a refusal; DuplicateLine() and FailedTestLine() only supply the reason, and
 * WithOutcome() can later replace the outcome at the end.
 */
#include "main/check_lines.h"

namespace tovra {
namespace {

// Joins an outcome on and finds it again, so an outcome must not hold it either: of "a; b",
// WithOutcome() would replace only "b".
constexpr std::string_view kOutcomeSeparator = "; ";

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

std::string RefusedLine(std::string_view name, std::string_view why, std::string_view outcome) {
  std::string line = " - TOVRA refused " + Quoted(name) + ": " + std::string(why);
  // An empty outcome leaves the separator out too, so the line ends with the reason.
  if (!outcome.empty()) line += std::string(kOutcomeSeparator) + std::string(outcome);
  return line;
}

// The reasons and the file names hold no "; " (a name has no blank): the
// last one begins the outcome.
std::string WithOutcome(std::string_view refused_line, std::string_view outcome) {
  // With no separator, at is npos and substr() keeps the whole line: the outcome is then added
  // instead of replaced. An empty new outcome just takes the old one off.
  size_t at = refused_line.rfind(kOutcomeSeparator);
  std::string line(refused_line.substr(0, at));
  if (!outcome.empty()) line += std::string(kOutcomeSeparator) + std::string(outcome);
  return line;
}

std::string DuplicateLine(std::string_view name, std::string_view outcome) {
  return RefusedLine(name, "already on the BBS", outcome);
}

std::string DuplicateNotice(std::string_view name) {
  return std::string(name) + " is already on the BBS and was not added.";
}

std::string TestingNotice(std::string_view name) { return "Testing " + std::string(name) + "..."; }

std::string FailedTestLine(std::string_view name, std::string_view reason,
                           std::string_view outcome) {
  return RefusedLine(name, "upload test, " + std::string(reason), outcome);
}

std::string FailedTestNotice(std::string_view name) {
  return std::string(name) + " did not pass the upload test and was not added.";
}

std::string DizLine(std::string_view name) {
  return " - TOVRA described " + Quoted(name) + " from its FILE_ID.DIZ";
}

std::string DizNotice(std::string_view name) {
  return "The description of " + std::string(name) + " is taken from its FILE_ID.DIZ.";
}

std::string DizTroubleLine(std::string_view name, std::string_view trouble) {
  // The full stop is added here, so the trouble is passed without one.
  return "No FILE_ID.DIZ read from " + std::string(name) + ": " + std::string(trouble) + ".";
}

}  // namespace tovra
