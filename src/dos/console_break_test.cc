/*
 * Checks that a noted break signal makes the next file operation or clock reading throw a Stop
 * before it has any effect. NoteBreakSignal mostly stands in for a real signal, and CatchStop
 * turns the Stop into a value to examine. Taking the break clears it, so one open file can serve a
 * whole loop of cases. The last test installs the real handlers and raises the signals.
 */
#include "dos/console_break.h"

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "dos/posix_dos.h"
#include "dos/record_file.h"
#include "fault_dos.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

// The pending signal and the hang-up setting are globals of the process, so they are reset on both
// sides of a test; a leftover signal would stop the next test's first operation.
class ConsoleBreakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetBreak();
    SetHangupMeansCarrierLoss(false);
    dir_.Write("DATA.DAT", std::string(8, 'r'));
  }
  void TearDown() override {
    ResetBreak();
    SetHangupMeansCarrierLoss(false);
  }

  ScratchDir dir_;
  std::unique_ptr<Dos> dos_ = dir_.MakeDos();
};

TEST_F(ConsoleBreakTest, NextOperationStops) {
  // The hang-up setting changes the result of SIGHUP alone: 1 with it, 255 without.
  static const struct {
    int signo;
    bool hangup_is_carrier_loss;
    int exit_code;
  } kCases[] = {
      {SIGINT, false, 255}, {SIGTERM, false, 255}, {SIGHUP, false, 255},
      {SIGHUP, true, 1},    {SIGINT, true, 255},   {SIGTERM, true, 255},
  };
  FileHandle f = dos_->Open("DATA.DAT", OpenMode::kReadWrite);
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.signo) + (c.hangup_is_carrier_loss ? " carrier" : ""));
    SetHangupMeansCarrierLoss(c.hangup_is_carrier_loss);
    NoteBreakSignal(c.signo);
    EXPECT_TRUE(BreakPending());
    std::optional<Stop> stop = CatchStop([&] { dos_->Write(f, "WRITTEN", 7); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), Stop::Kind::kExit);
    EXPECT_EQ(stop->exit_code(), c.exit_code);
    EXPECT_FALSE(BreakPending());                           // taken once
    EXPECT_EQ(dir_.Read("DATA.DAT"), std::string(8, 'r'));  // nothing written
  }
  EXPECT_EQ(dos_->Size(f), 8);
  dos_->Close(f);
}

TEST_F(ConsoleBreakTest, EveryOperationAndTheClockLookForIt) {
  FileHandle f = dos_->Open("DATA.DAT", OpenMode::kReadWrite);
  // Each is stopped before it acts, so f outlives the Close in this list and is closed after the
  // loop, and DATA.DAT survives Truncate and Erase.
  const std::function<void()> kOps[] = {
      [&] { dos_->Open("DATA.DAT", OpenMode::kRead); },
      [&] {
        char c;
        dos_->Read(f, &c, 1);
      },
      [&] { dos_->Seek(f, 0); },
      [&] { dos_->Size(f); },
      [&] { dos_->Truncate(f, 0); },
      [&] { dos_->OpenReceived("DATA.DAT", "C:\\", OpenMode::kReadWrite); },
      [&] { dos_->MoveReceived(f, "OTHER.DAT"); },
      [&] { dos_->EraseReceived(f); },
      [&] { dos_->Erase("DATA.DAT"); },
      [&] { dos_->FileExists("DATA.DAT"); },
      [&] { dos_->Lock(f, 0, 0); },
      [&] { dos_->Unlock(f, 0, 0); },
      [&] { dos_->Now(); },
      [&] { dos_->Close(f); },
  };
  int i = 0;
  for (const auto& op : kOps) {
    SCOPED_TRACE(i++);
    NoteBreakSignal(SIGINT);
    std::optional<Stop> stop = CatchStop(op);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->exit_code(), 255);
  }
  EXPECT_EQ(dir_.Read("DATA.DAT"), std::string(8, 'r'));
  dos_->Close(f);
}

TEST_F(ConsoleBreakTest, RecordReadFromTheReadAheadBlockLooksForIt) {
  RecordFile file(*dos_, "DATA.DAT", 4);
  uint8_t rec[4];
  file.Read(rec);
  NoteBreakSignal(SIGTERM);
  // With 4-byte records the file holds two. When the second comes out of memory, no file operation
  // notices the break, so Read must look for it itself.
  std::optional<Stop> stop = CatchStop([&] { file.Read(rec); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->exit_code(), 255);
  file.Close();
}

TEST_F(ConsoleBreakTest, HandlersNoteSignalsWithoutRestartingCalls) {
  // Signal actions belong to the whole process; the old ones are put back at the end for the tests
  // that follow.
  struct sigaction saved[5];
  const int kSignals[5] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
  for (int i = 0; i < 5; ++i) sigaction(kSignals[i], nullptr, &saved[i]);
  InstallBreakHandlers();
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signo);
    struct sigaction now;
    sigaction(signo, nullptr, &now);
    EXPECT_EQ(now.sa_flags & SA_RESTART, 0);
    // raise returns after the handler has run, so the flag can be read at once. Now() then takes
    // the break, which makes room for the next signal, as the handler keeps the first one noted.
    raise(signo);
    EXPECT_TRUE(BreakPending());
    EXPECT_EQ(RunTimeErrorOf([&] { dos_->Now(); }), -1);  // an exit, no report
  }
  for (int signo : {SIGPIPE, SIGXFSZ}) {
    struct sigaction now;
    sigaction(signo, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
  }
  for (int i = 0; i < 5; ++i) sigaction(kSignals[i], &saved[i], nullptr);
}

}  // namespace
}  // namespace tovra
