/*
 * Runs CheckSysopLogEnd on one small log after another, each in its own scratch directory, and
 * compares the problems with what the row expects. The check goes through a FaultDos, whose list
 * of calls then shows the mode of the open and the size of each read. At the end the log must hold
 * the same bytes as before.
 */
#include "inspect/sysop_log_end.h"

#include <gtest/gtest.h>

#include <string>

#include "fault_dos.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

using Kind = SysopLogProblem::Kind;

TEST(SysopLogEndTest, FindsAMissingLineEndAndACtrlZInTheLast128Bytes) {
  // 302 bytes with the CR LF: put after "a" and a Ctrl-Z they make 304, so the last 128 bytes
  // start at offset 176, well past the Ctrl-Z at 1.
  std::string lines(300, 'x');
  lines += "\r\n";
  static const struct {
    const char* name;
    std::string log;
    bool no_line_end;
    int64_t ctrl_z;  // -1: none
  } cases[] = {
      {"empty", "", false, -1},
      {"lines", "one\r\ntwo\r\n", false, -1},
      {"no line end", "one\r\ntwo", true, -1},
      {"LF alone", "one\n", true, -1},
      {"CR alone", "one\r", true, -1},
      {"a Ctrl-Z at the end", "one\r\n\x1a", true, 5},
      {"a Ctrl-Z within the last 128 bytes", "one\r\n\x1atwo\x1a\r\n", false, 5},
      {"a Ctrl-Z before the last 128 bytes", "a\x1a" + lines, false, -1},
      {"a Ctrl-Z 128 bytes from the end", std::string("\x1a") + std::string(125, 'x') + "\r\n",
       false, 0},
      {"a Ctrl-Z 129 bytes from the end", std::string("\x1a") + std::string(126, 'x') + "\r\n",
       false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write("SYSOP.LOG", c.log);
    std::unique_ptr<Dos> real = dir.MakeDos();
    FaultDos dos(*real);
    std::vector<SysopLogProblem> problems = CheckSysopLogEnd(dos, "C:\\SYSOP.LOG");
    // The place of the next problem expected: a missing line end comes first, so a Ctrl-Z is at 1
    // after it and at 0 without it.
    size_t k = 0;
    if (c.no_line_end) {
      ASSERT_GT(problems.size(), k);
      EXPECT_EQ(problems[k].kind, Kind::kNoLineEnd);
      EXPECT_EQ(problems[k++].length, static_cast<int64_t>(c.log.size()));
    }
    if (c.ctrl_z >= 0) {
      ASSERT_GT(problems.size(), k);
      EXPECT_EQ(problems[k].kind, Kind::kCtrlZ);
      EXPECT_EQ(problems[k++].offset, c.ctrl_z);
    }
    EXPECT_EQ(problems.size(), k);
    for (const DosCall& call : dos.log()) {
      if (call.op == DosOp::kOpen) {
        EXPECT_EQ(call.mode, OpenMode::kRead);
      }
      if (call.op == DosOp::kRead) {
        EXPECT_LE(call.amount, 128);
      }
    }
    EXPECT_EQ(dir.Read("SYSOP.LOG"), c.log);
  }
}

}  // namespace
}  // namespace tovra
