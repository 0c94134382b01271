// A Dos for tests that forwards to a real one, counts and logs every file
// operation, and can fail any of them with a chosen DOS error number
// exactly as a real failure looks: the Stop of a run-time error with the
// caller's Site, thrown before anything is forwarded. It also gives the
// clock a value the test sets and captures what the program writes to its
// local screen (standard output and error).
//
// Counted operations: Open, OpenReceived, Create, Read, Write, Seek, Size (Stamp too),
// Truncate, Close, MoveReceived, Erase and EraseReceived, Sync,
// SyncDirectory and SyncChangedDirectories, ListDirectory, MakeOwnDirectory,
// DirectoryId, Lock and Unlock, screen writes included.
// FileExists is logged but neither counted nor failed: a failure of it (a
// directory that cannot be listed) is a stop that the real Dos makes on
// its own. Now and StandardHandle are neither counted nor logged.
#ifndef TOVRA_TESTS_UNIT_FAULT_DOS_H_
#define TOVRA_TESTS_UNIT_FAULT_DOS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace tovra {

enum class DosOp {
  kOpen,
  kOpenReceived,
  kCreate,
  kRead,
  kWrite,
  kSeek,
  kSize,
  kTruncate,
  kClose,
  kMove,   // MoveReceived, MoveReceivedIfFree
  kErase,  // Erase and EraseReceived
  kSync,   // Sync, SyncDirectory and SyncChangedDirectories
  kLock,
  kUnlock,
  kFileExists,
  kListDirectory,
  kMakeDirectory,  // MakeOwnDirectory
  kDirectoryId,
};

const char* DosOpName(DosOp op);

/// One call, as the log keeps it.
struct DosCall {
  DosOp op = DosOp::kOpen;
  /// The DOS path as the program passed it; for an operation on a handle,
  /// the path the handle was opened with ("<stdout>", "<stderr>" for the
  /// screen).
  std::string path;
  std::string target;  // Move: the new name
  FileHandle handle = -1;
  OpenMode mode = OpenMode::kRead;  // Open
  int64_t amount = 0;  // Read, Write: bytes asked; Seek, Lock, Unlock: offset; Truncate: length
  int64_t number = 0;  // its number among the counted operations; 0 for FileExists
  int failed = 0;      // the error number injected; 0 when forwarded

  /// E.g. "Open HS.LOG read", "Write C:\SYSOP.LOG 12", "Move A B",
  /// "Size X !101" (failed with 101).
  std::string ToString() const;
};

/// A fault to inject: operation number `at` (1-based) among those it counts
/// fails with `error`, or every one from `at` on.
struct DosFault {
  int64_t at = 1;
  int error = kDeviceError;
  bool from_then_on = false;
  /// Count only operations of this kind.
  std::optional<DosOp> op;
  /// Count only operations on this DOS path, spelled as the program does.
  std::string path;
  /// A Write forwards this many of its bytes (at most all) and then stops
  /// with `error`: a torn write.
  std::optional<size_t> torn_bytes;
};

class FaultDos : public DosWrapper {
 public:
  explicit FaultDos(Dos& target) : DosWrapper(target) {}

  /// Fails counted operation number `n` with `error`, once.
  void FailAt(int64_t n, int error);
  /// Fails every counted operation from number `n` on.
  void FailFrom(int64_t n, int error);
  /// Fails the `n`th operation of kind `op`.
  void FailOpAt(DosOp op, int64_t n, int error);
  /// The `n`th Write forwards its first `kept` bytes, then stops with 101.
  void TearWriteAt(int64_t n, size_t kept);
  void AddFault(DosFault fault) {
    faults_.push_back(std::move(fault));
    seen_.push_back(0);
  }
  void ClearFaults() {
    faults_.clear();
    seen_.clear();
  }

  /// Counted operations so far.
  int64_t operations() const { return operations_; }
  /// Faults injected so far.
  int64_t injected() const { return injected_; }
  const std::vector<DosCall>& log() const { return log_; }
  /// The log, one DosCall::ToString per call.
  std::vector<std::string> LogLines() const;
  void ClearLog() { log_.clear(); }

  /// From now on the clock reads `t`, moved on after each reading by the
  /// auto-advance (0 seconds unless set).
  void SetNow(LocalTime t) {
    fake_now_ = t;
    clock_set_ = true;
  }
  void SetAutoAdvance(int seconds) { advance_seconds_ = seconds; }
  int clock_readings() const { return clock_readings_; }

  /// What was written to standard output (1) or standard error (2); these
  /// writes never reach the real descriptors.
  const std::string& screen(int fd) const { return fd == 2 ? screen_err_ : screen_out_; }
  void ClearScreen() {
    screen_out_.clear();
    screen_err_.clear();
  }

  // Each call takes the caller's site by default, as Dos does, so that a
  // test may call a FaultDos directly.
  FileHandle Open(std::string_view p, OpenMode m,
                  Site s = std::source_location::current()) override;
  size_t Read(FileHandle f, void* b, size_t n, Site s = std::source_location::current()) override;
  void Write(FileHandle f, const void* b, size_t n,
             Site s = std::source_location::current()) override;
  void Seek(FileHandle f, int64_t o, Site s = std::source_location::current()) override;
  int64_t Size(FileHandle f, Site s = std::source_location::current()) override;
  FileStamp Stamp(FileHandle f, Site s = std::source_location::current()) override;
  FileHandle Create(std::string_view p, Site s = std::source_location::current()) override;
  void Sync(FileHandle f, Site s = std::source_location::current()) override;
  void SyncDirectory(std::string_view d, Site s = std::source_location::current()) override;
  void SyncChangedDirectories(Site s = std::source_location::current()) override;
  void Truncate(FileHandle f, int64_t l, Site s = std::source_location::current()) override;
  void Close(FileHandle f, Site s = std::source_location::current()) override;
  ReceivedFile OpenReceived(std::string_view p, std::string_view d, OpenMode m,
                            Site s = std::source_location::current()) override;
  bool MoveReceivedIfFree(FileHandle f, std::string_view to,
                          Site s = std::source_location::current()) override;
  void EraseReceived(FileHandle f, Site s = std::source_location::current()) override;
  void Erase(std::string_view p, Site s = std::source_location::current()) override;
  bool FileExists(std::string_view p) override;
  OwnDirectory MakeOwnDirectory(std::string_view p,
                                Site s = std::source_location::current()) override;
  std::optional<FileId> DirectoryId(std::string_view d,
                                    Site s = std::source_location::current()) override;
  std::vector<std::string> ListDirectory(std::string_view d,
                                         Site s = std::source_location::current()) override;
  void Lock(FileHandle f, int64_t o, int64_t n, Site s = std::source_location::current()) override;
  void Unlock(FileHandle f, int64_t o, int64_t n,
              Site s = std::source_location::current()) override;
  FileHandle StandardHandle(int fd) override;
  /// The captured screen, as StandardHandle gives it.
  FileHandle ScreenHandle(int fd) override { return StandardHandle(fd); }
  LocalTime Now() override;

 private:
  // Handles of the captured screen, out of the way of the target's.
  static constexpr FileHandle kScreenHandle = 0x7fff0000;

  bool IsScreen(FileHandle f) const { return f == kScreenHandle + 1 || f == kScreenHandle + 2; }
  std::string PathOf(FileHandle f) const;
  // Counts and logs the call; throws the stop of a fault that hits it,
  // except a torn write, which is returned for Write to carry out.
  const DosFault* Enter(DosCall call, Site site);
  // Throws the stop of `fault` as the failure of the call logged last.
  [[noreturn]] void Fail(const DosFault& fault, Site site);

  std::vector<DosFault> faults_;
  std::vector<int64_t> seen_;  // per fault: the operations it has counted
  std::vector<DosCall> log_;
  int64_t operations_ = 0;
  int64_t injected_ = 0;
  std::map<FileHandle, std::string> paths_;

  bool clock_set_ = false;
  LocalTime fake_now_;
  int advance_seconds_ = 0;
  int clock_readings_ = 0;

  std::string screen_out_;
  std::string screen_err_;
};

/// `t` moved on by `seconds` (0 or more), through days, months and years.
LocalTime AdvanceLocalTime(LocalTime t, int64_t seconds);

/// Runs `fn` and returns the Stop it throws, or nothing when it returns.
std::optional<Stop> CatchStop(const std::function<void()>& fn);

/// The error number of the run-time error that `fn` stops with; 0 when it
/// returns, -1 when it stops otherwise (an exit or a message).
int RunTimeErrorOf(const std::function<void()>& fn);

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_FAULT_DOS_H_
