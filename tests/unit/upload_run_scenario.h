// One whole upload run over a BBS tree (bbs_tree.h), for the tests that
// stop it at every file operation, and what a stop anywhere may leave.
//
// The tree: four users, the caller JOHN SMITH at record 1 (credited at
// once); a transfer log with three files received intact, GAME.ZIP,
// DOC.TXT and README.1ST, and a failed one, BAD.ZIP, between the first two
// (KILL_BAD_UL on); a data file with an older record of the caller still
// waiting for its description, another uploader's such record and one of
// the caller's described "??"; a sysop log with a Ctrl-Z in its tail. The
// caller answers each prompt with AnswerFor(the file's name).
#ifndef TOVRA_TESTS_UNIT_UPLOAD_RUN_SCENARIO_H_
#define TOVRA_TESTS_UNIT_UPLOAD_RUN_SCENARIO_H_

#include <string>
#include <string_view>
#include <vector>

#include "bbs_tree.h"
#include "dos/dos.h"

namespace tovra {

/// The files the run writes, as the program spells them.
inline constexpr std::string_view kScenarioUploadsPath = "C:\\UL\\ULDIR.DAT";
inline constexpr std::string_view kScenarioSysopLogPath = "C:\\BBS\\SYSOP.LOG";
inline constexpr std::string_view kScenarioUsersPath = "C:\\BBS\\USERS.LST";

/// The clock of the run: 5 March 1995, 14:05.
LocalTime ScenarioClock();

/// The caller's answer to the prompt for `file_name`.
std::string AnswerFor(std::string_view file_name);

/// Writes the scenario's tree at `root`.
void WriteScenarioTree(const std::string& root);

/// What a run left in the tree, measured against the tree before it.
struct RunOutcome {
  /// Each breach of what a run, stopped or not, may leave; empty when sound.
  std::vector<std::string> faults;
  int files_moved = 0;           // received files now in the BBS upload directory
  int records_added = 0;         // whole new records in the data file
  int descriptions_written = 0;  // records now carrying their answer
  int file_lines = 0;            // new lines of the sysop log for a received file
  bool credit_lines = false;     // a credit line among the new lines
  bool torn_tail = false;        // a partial record or line at the end of a file
  bool failed_upload_erased = false;
  bool caller_credited = false;
  bool journal_left = false;  // DOOR/.tovra/TOVRA.JNL is there
  /// The sysop log holds every line of a complete run: the run's own, or
  /// those of a stopped run and of the next run that finished it (each
  /// file's line once; a summary and credit line for the files each run
  /// put in place; the line that says the interrupted run was completed).
  bool log_complete = false;

  /// Everything a complete run does, done, and nothing torn.
  bool Complete() const;
  /// The same but for the descriptions, which a run that finishes a
  /// stopped one asks only when it puts files of its own in place.
  bool Finished() const;
};

/// Compares `after` with `before` (the tree as WriteScenarioTree left it).
/// A partial record or line is allowed only at the end of the file named
/// `torn_dos_path` (the file whose write was torn; empty for none).
RunOutcome InspectRun(const TreeSnapshot& before, const TreeSnapshot& after,
                      std::string_view torn_dos_path);

/// The lines, each on a line of its own and indented, for a test's message.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_UPLOAD_RUN_SCENARIO_H_
