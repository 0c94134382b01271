// The whole program run in-process over a scratch BBS tree, with every one
// of its file operations failing in turn: once, or from then on, with
// several error numbers; and every write torn. After each run the exit
// code and the run-time error report must name the error, and the BBS
// files must hold nothing but what the steps before the stop wrote, each
// record and line whole.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bbs_tree.h"
#include "door_run.h"
#include "dos/stop.h"
#include "fault_dos.h"
#include "records/journal_file.h"
#include "scratch_dir.h"
#include "upload_run_scenario.h"

namespace tovra {
namespace {

constexpr std::string_view kPrompt = "Enter the description for ";

struct RunResult {
  int exit_code = 0;
  std::string screen;  // the local screen through the seam, then the report
  std::vector<DosCall> log;
  int64_t operations = 0;
  int64_t injected = 0;
  TreeSnapshot tree;                 // the BBS tree after the run
  std::vector<std::string> outside;  // files of the scratch directory outside it

  /// The first call that a fault hit; null when none did.
  const DosCall* FirstFailed() const {
    for (const DosCall& call : log) {
      if (call.failed != 0) return &call;
    }
    return nullptr;
  }
};

// The screen's last line, without its CR LF; the whole screen when it does
// not end with one.
std::string LastScreenLine(const std::string& screen) {
  if (screen.size() < 2 || screen.compare(screen.size() - 2, 2, "\r\n") != 0) return screen;
  std::string body = screen.substr(0, screen.size() - 2);
  size_t end = body.rfind("\r\n");
  return end == std::string::npos ? body : body.substr(end + 2);
}

// Whether `line` is a run-time error report, "Runtime error NNN at
// SSSS:OOOO." (three decimal digits, two groups of four upper-case hex
// digits); takes its number and site.
bool ParseReport(const std::string& line, std::string& number, std::string& site) {
  static constexpr std::string_view kForm = "Runtime error ddd at hhhh:hhhh.";
  if (line.size() != kForm.size()) return false;
  for (size_t i = 0; i < kForm.size(); ++i) {
    char c = line[i];
    bool ok = kForm[i] == 'd'   ? (c >= '0' && c <= '9')
              : kForm[i] == 'h' ? ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
                                : c == kForm[i];
    if (!ok) return false;
  }
  number = line.substr(14, 3);
  site = line.substr(21, 9);
  return true;
}

// The figures of a loop, for the record of the test and docs/reliability.md.
struct LoopFigures {
  int runs = 0;
  int finished = 0;                  // runs whose work the next run finished
  std::set<int64_t> operations;      // operation numbers a fault hit
  std::set<std::string> sites;       // SSSS:OOOO of the reports
  std::map<std::string, int> kinds;  // runs per kind of operation hit

  void Count(const DosCall& call, const std::string& site) {
    operations.insert(call.number);
    sites.insert(site);
    ++kinds[DosOpName(call.op)];
  }

  std::string Text() const {
    std::string text = std::to_string(runs) + " runs (" + std::to_string(finished) +
                       " finished by the next), " + std::to_string(operations.size()) +
                       " operations hit, " + std::to_string(sites.size()) + " code sites;";
    for (const auto& [kind, n] : kinds) text += " " + kind + " " + std::to_string(n);
    return text;
  }
};

class UploadRunFaultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    template_dir_ = new ScratchDir;
    WriteScenarioTree(template_dir_->path() + "/bbs");
    before_ = new TreeSnapshot(SnapshotTree(template_dir_->path() + "/bbs"));
  }
  static void TearDownTestSuite() {
    delete before_;
    delete template_dir_;
    before_ = nullptr;
    template_dir_ = nullptr;
  }

  // Runs the whole program over a fresh copy of the tree, with `arm`
  // setting the faults.
  RunResult Run(const std::function<void(FaultDos&)>& arm) {
    CopyTree(template_dir_->path() + "/bbs", run_dir_.path() + "/bbs");
    return RunOver(arm);
  }

  // Runs the whole program over the tree as the last run left it.
  RunResult RunOver(const std::function<void(FaultDos&)>& arm) {
    std::string root = run_dir_.path() + "/bbs";
    RunResult result;
    {
      std::unique_ptr<Dos> real = MakePosixDos(BbsDosOptions(root));
      FaultDos dos(*real);
      dos.SetNow(ScenarioClock());
      if (arm) arm(dos);

      result.exit_code = RunDoorWithAnsweringCaller(dos);

      result.screen = dos.screen(1) + dos.screen(2) + report_.Take();
      result.log = dos.log();
      result.operations = dos.operations();
      result.injected = dos.injected();
    }
    for (auto& [rel, bytes] : SnapshotTree(run_dir_.path())) {
      if (rel.rfind("bbs/", 0) == 0) {
        result.tree[rel.substr(4)] = std::move(bytes);
      } else {
        result.outside.push_back(rel);
      }
    }
    return result;
  }

  // A run that met no fault: the whole run done (`finishing`: that of a
  // stopped run, whose descriptions it may not ask).
  void ExpectComplete(const RunResult& r, bool finishing = false) {
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(r.outside.empty()) << JoinLines(r.outside);
    RunOutcome outcome = InspectRun(*before_, r.tree, "");
    EXPECT_TRUE(finishing ? outcome.Finished() : outcome.Complete()) << JoinLines(outcome.faults);
  }

  // A run that a fault stopped with `error`; `torn` when the fault tore a
  // write. Adds the run to `figures`.
  void ExpectStopped(const RunResult& r, int error, bool torn, LoopFigures& figures) {
    const DosCall* failed = r.FirstFailed();
    ASSERT_NE(failed, nullptr);
    SCOPED_TRACE("failed call: " + failed->ToString());

    EXPECT_EQ(r.exit_code, error) << r.screen;
    std::string last = LastScreenLine(r.screen);
    std::string number, site;
    bool reported = ParseReport(last, number, site);
    EXPECT_TRUE(reported) << "last screen line: " << last;
    char want[8];
    std::snprintf(want, sizeof want, "%03d", error);
    if (reported) {
      EXPECT_EQ(number, want);
    }

    // The stop comes on the spot: nothing follows the failed call but the
    // release of a lock. A failure while the transfer log is being read
    // (before the crash journal is written) stops the run once the steps
    // planned before it are carried out.
    const DosCall* begin = r.log.data();
    const DosCall* end = begin + r.log.size();
    auto is_op = [](DosOp op, std::string_view path) {
      return [=](const DosCall& c) { return c.op == op && c.path == path; };
    };
    const DosCall* pass = std::find_if(begin, end, is_op(DosOp::kOpen, "HS.LOG"));
    const DosCall* journal = std::find_if(begin, end, is_op(DosOp::kCreate, JournalFile::kPath));
    bool planning = pass < failed && failed <= journal;
    for (const DosCall* c = failed + 1; c != end && !planning; ++c) {
      EXPECT_TRUE(c->op == DosOp::kUnlock) << "after the failure: " << c->ToString();
    }

    std::string torn_path = torn && failed->op == DosOp::kWrite ? failed->path : std::string();
    EXPECT_TRUE(r.outside.empty()) << JoinLines(r.outside);
    RunOutcome outcome = InspectRun(*before_, r.tree, torn_path);
    EXPECT_TRUE(outcome.faults.empty()) << JoinLines(outcome.faults);

    // The next run, with nothing failing, finishes what the stopped one
    // left, exactly once: from its journal, or (nothing changed yet) by
    // itself. Only a run stopped at its description prompts leaves nothing
    // to finish.
    bool nothing_done = outcome.records_added == 0 && outcome.files_moved == 0;
    if (outcome.journal_left || nothing_done) {
      RunResult again = RunOver({});
      SCOPED_TRACE("the next run");
      ExpectComplete(again, true);
      ++figures.finished;
    }

    ++figures.runs;
    figures.Count(*failed, reported ? site : "?");
  }

  void Report(const std::string& name, const LoopFigures& figures) {
    std::cout << "[ figures  ] " << name << ": " << figures.Text() << "\n";
    RecordProperty("runs", figures.runs);
    RecordProperty("operations_hit", static_cast<int>(figures.operations.size()));
    RecordProperty("code_sites", static_cast<int>(figures.sites.size()));
  }

  static ScratchDir* template_dir_;
  static TreeSnapshot* before_;
  ScratchDir run_dir_;
  ReportCapture report_;
};

ScratchDir* UploadRunFaultsTest::template_dir_ = nullptr;
TreeSnapshot* UploadRunFaultsTest::before_ = nullptr;

TEST_F(UploadRunFaultsTest, CleanRunDoesEverything) {
  RunResult r = Run({});
  ExpectComplete(r);
  EXPECT_EQ(r.injected, 0);
  EXPECT_EQ(LastScreenLine(r.screen).find("Runtime error"), std::string::npos) << r.screen;
}

void Flip(std::string& bytes, size_t at) { bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x01); }

// The checker that the loops rely on refuses each thing that no run,
// stopped or not, may leave.
TEST_F(UploadRunFaultsTest, CheckerRefusesWhatNoRunMayLeave) {
  RunResult clean = Run({});
  ExpectComplete(clean);
  const size_t caller = kUserRecordBytes;  // record 1
  const size_t last_record = 5 * kUploadRecordBytes;
  // Not static: the changes capture this test's locals.
  const struct {
    const char* name;
    std::function<void(TreeSnapshot&)> change;
  } kCases[] = {
      {"caller credited with a file more",
       [&](TreeSnapshot& t) { Flip(t["BBS/USERS.LST"], caller + 474); }},
      {"caller's kilobytes credited, his count not",
       [&](TreeSnapshot& t) {
         t["BBS/USERS.LST"].replace(caller + 474, 2,
                                    before_->at("BBS/USERS.LST").substr(caller + 474, 2));
       }},
      {"another user changed", [](TreeSnapshot& t) { Flip(t["BBS/USERS.LST"], 300); }},
      {"another uploader's record answered",
       [](TreeSnapshot& t) { Flip(t["UL/ULDIR.DAT"], kUploadRecordBytes + 14); }},
      {"a record with a byte changed",
       [&](TreeSnapshot& t) { Flip(t["UL/ULDIR.DAT"], last_record + 100); }},
      {"a record appended twice",
       [&](TreeSnapshot& t) { t["UL/ULDIR.DAT"] += t["UL/ULDIR.DAT"].substr(last_record); }},
      {"a partial record with no torn write",
       [](TreeSnapshot& t) { t["UL/ULDIR.DAT"].resize(t["UL/ULDIR.DAT"].size() - 10); }},
      {"descriptions out of order",
       [&](TreeSnapshot& t) {
         t["UL/ULDIR.DAT"].replace(0, kUploadRecordBytes,
                                   before_->at("UL/ULDIR.DAT").substr(0, kUploadRecordBytes));
       }},
      {"a received file in both directories",
       [&](TreeSnapshot& t) { t["HSUP/GAME.ZIP"] = before_->at("HSUP/GAME.ZIP"); }},
      {"a received file lost", [](TreeSnapshot& t) { t.erase("UL/DOC.TXT"); }},
      {"a received file's bytes changed", [](TreeSnapshot& t) { Flip(t["UL/GAME.ZIP"], 1000); }},
      {"the failed upload kept while later files moved",
       [&](TreeSnapshot& t) { t["HSUP/BAD.ZIP"] = before_->at("HSUP/BAD.ZIP"); }},
      {"another file erased", [](TreeSnapshot& t) { t.erase("HSUP/HSLINK.TMP"); }},
      {"a file appeared", [](TreeSnapshot& t) { t["UL/STRAY.TMP"] = "x"; }},
      {"a file outside the written ones changed",
       [](TreeSnapshot& t) { Flip(t["BBS/CALLER.LOG"], 3); }},
      {"a sysop log line cut short",
       [](TreeSnapshot& t) { t["BBS/SYSOP.LOG"].resize(t["BBS/SYSOP.LOG"].size() - 3); }},
      {"a sysop log line twice",
       [](TreeSnapshot& t) { t["BBS/SYSOP.LOG"] += "-- TOVRA: File credited upon upload\r\n"; }},
      {"the old sysop log lines lost", [](TreeSnapshot& t) { t["BBS/SYSOP.LOG"].erase(0, 2); }},
      {"credited without the summary",
       [](TreeSnapshot& t) {
         std::string& log = t["BBS/SYSOP.LOG"];
         log.resize(log.rfind(" - Totaling"));
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TreeSnapshot tree = clean.tree;
    c.change(tree);
    EXPECT_FALSE(InspectRun(*before_, tree, "").faults.empty());
  }
}

// A stop while the local screen is inside a line (a prompt torn part way,
// or the caller's answer being echoed after "=>") still ends the screen
// with the report on a line of its own.
TEST_F(UploadRunFaultsTest, ReportStartsALineOfItsOwn) {
  RunResult clean = Run({});
  ExpectComplete(clean);
  const std::string first_prompt = std::string(kPrompt) + "OLD.ZIP\r\n";
  int64_t prompt_write = 0;  // among the writes
  int64_t echo_call = 0;     // among all operations
  int64_t writes = 0;
  for (const DosCall& call : clean.log) {
    if (call.op != DosOp::kWrite || call.path != "<stdout>") {
      writes += call.op == DosOp::kWrite ? 1 : 0;
      continue;
    }
    ++writes;
    if (prompt_write == 0 && call.amount == static_cast<int64_t>(first_prompt.size()))
      prompt_write = writes;
    if (echo_call == 0 && call.amount == 1) echo_call = call.number;
  }
  ASSERT_GT(prompt_write, 0);
  ASSERT_GT(echo_call, 0);

  static const struct {
    const char* name;
    bool torn;
    const char* left_on_screen;  // the end of the line the stop broke off
  } kCases[] = {
      {"prompt torn", true, "Enter the"},
      {"echo failed", false, "=>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RunResult r = Run([&](FaultDos& dos) {
      if (c.torn) {
        dos.TearWriteAt(prompt_write, 9);
      } else {
        dos.FailAt(echo_call, kDeviceError);
      }
    });
    int error = c.torn ? kDiskWriteError : kDeviceError;
    LoopFigures figures;
    ExpectStopped(r, error, c.torn, figures);
    std::string tail = std::string(c.left_on_screen) + "\r\n" + "Runtime error ";
    EXPECT_NE(r.screen.find(tail), std::string::npos) << r.screen;
  }
}

// One error number, injected once or from then on: a test of its own, so
// that the loops of the eight run side by side.
struct FaultMode {
  int error;
  bool from_then_on;
};

void PrintTo(const FaultMode& mode, std::ostream* os) {
  *os << "error " << mode.error << (mode.from_then_on ? " from then on" : " once");
}

class EveryOperationFailing : public UploadRunFaultsTest,
                              public ::testing::WithParamInterface<FaultMode> {};

TEST_P(EveryOperationFailing, OnceOrFromThenOn) {
  RunResult clean = Run({});
  ExpectComplete(clean);
  const int64_t m = clean.operations;
  ASSERT_GT(m, 0);

  const auto [error, from_then_on] = GetParam();
  LoopFigures figures;
  for (int64_t n = 1;; ++n) {
    ASSERT_LE(n, m + 1) << "faults are still met past the clean run's operations";
    SCOPED_TRACE("N=" + std::to_string(n) + (from_then_on ? " from then on" : " once") + " error " +
                 std::to_string(error));
    RunResult r = Run([&](FaultDos& dos) {
      if (from_then_on) {
        dos.FailFrom(n, error);
      } else {
        dos.FailAt(n, error);
      }
    });
    const bool met = r.injected != 0;
    EXPECT_EQ(met, n <= m) << "N=" << n << " of " << m << " operations";
    if (!met) {
      ExpectComplete(r);
      break;
    }
    const DosCall* failed = r.FirstFailed();
    if (failed != nullptr) {
      EXPECT_EQ(failed->number, n);
    }
    ExpectStopped(r, error, false, figures);
    if (HasFatalFailure()) return;
  }
  Report("failures", figures);
}

INSTANTIATE_TEST_SUITE_P(
    UploadRunFaultsTest, EveryOperationFailing,
    ::testing::Values(FaultMode{kDiskWriteError, false}, FaultMode{kDeviceError, false},
                      FaultMode{kAccessDenied, false}, FaultMode{kFileNotFound, false},
                      FaultMode{kDiskWriteError, true}, FaultMode{kDeviceError, true},
                      FaultMode{kAccessDenied, true}, FaultMode{kFileNotFound, true}),
    [](const ::testing::TestParamInfo<FaultMode>& info) {
      return "Error" + std::to_string(info.param.error) +
             (info.param.from_then_on ? "FromThenOn" : "Once");
    });

TEST_F(UploadRunFaultsTest, EveryWriteTorn) {
  RunResult clean = Run({});
  ExpectComplete(clean);

  LoopFigures figures;
  int64_t write_number = 0;
  for (const DosCall& call : clean.log) {
    if (call.op != DosOp::kWrite) continue;
    ++write_number;
    size_t size = static_cast<size_t>(call.amount);
    std::set<size_t> kept_points = {1, size / 2, size - 1};
    for (size_t kept : kept_points) {
      if (kept == 0 || kept >= size) continue;
      SCOPED_TRACE("write " + std::to_string(write_number) + " (" + call.ToString() +
                   ") torn after " + std::to_string(kept) + " bytes");
      RunResult r = Run([&](FaultDos& dos) { dos.TearWriteAt(write_number, kept); });
      ASSERT_EQ(r.injected, 1);
      ExpectStopped(r, kDiskWriteError, true, figures);
      if (HasFatalFailure()) return;
    }
  }
  Report("torn writes", figures);
}

}  // namespace
}  // namespace tovra
