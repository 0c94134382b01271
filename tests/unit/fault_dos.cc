/*
 * Wraps a target Dos so that a test can watch its operations and make them fail. A counted
 * operation describes itself as a DosCall and passes it to Enter, which numbers it, logs it and
 * compares it with the faults set; the target is called only after Enter returns. Open, Create and
 * OpenReceived note the path of a new handle in paths_, and later calls on that handle take from
 * there the name to log and match. Screen writes end in strings here, and FileExists,
 * StandardHandle and Now go round Enter.
 */
#include "fault_dos.h"

#include <algorithm>

#include "dos/console_break.h"

namespace tovra {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table directly.
int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

const char* ModeName(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return "read";
    case OpenMode::kReadWrite:
      return "readwrite";
    case OpenMode::kAppend:
      return "append";
  }
  return "?";
}

DosCall MakeCall(DosOp op, std::string path) {
  DosCall call;
  call.op = op;
  call.path = std::move(path);
  return call;
}

}  // namespace

const char* DosOpName(DosOp op) {
  switch (op) {
    case DosOp::kOpen:
      return "Open";
    case DosOp::kOpenReceived:
      return "OpenReceived";
    case DosOp::kCreate:
      return "Create";
    case DosOp::kSync:
      return "Sync";
    case DosOp::kRead:
      return "Read";
    case DosOp::kWrite:
      return "Write";
    case DosOp::kSeek:
      return "Seek";
    case DosOp::kSize:
      return "Size";
    case DosOp::kTruncate:
      return "Truncate";
    case DosOp::kClose:
      return "Close";
    case DosOp::kMove:
      return "Move";
    case DosOp::kErase:
      return "Erase";
    case DosOp::kLock:
      return "Lock";
    case DosOp::kUnlock:
      return "Unlock";
    case DosOp::kFileExists:
      return "FileExists";
    case DosOp::kListDirectory:
      return "ListDirectory";
    case DosOp::kMakeDirectory:
      return "MakeOwnDirectory";
    case DosOp::kDirectoryId:
      return "DirectoryId";
  }
  return "?";
}

std::string DosCall::ToString() const {
  std::string s = DosOpName(op);
  s += ' ';
  s += path;
  switch (op) {
    case DosOp::kOpen:
    case DosOp::kOpenReceived:
      s += ' ';
      s += ModeName(mode);
      break;
    case DosOp::kMove:
      s += ' ';
      s += target;
      break;
    case DosOp::kRead:
    case DosOp::kWrite:
    case DosOp::kSeek:
    case DosOp::kTruncate:
    case DosOp::kLock:
    case DosOp::kUnlock:
      s += ' ';
      s += std::to_string(amount);
      break;
    default:
      break;
  }
  if (failed != 0) s += " !" + std::to_string(failed);
  return s;
}

// Each unit keeps its remainder and carries the quotient to the next, so `seconds` must not be
// negative. For 28 February 1995 23:59:50 plus 15: s is 65, leaving second 5 and carrying 1; the
// minute becomes 0, the hour 0, and one day is left for the loop, which moves the date to 1 March.
LocalTime AdvanceLocalTime(LocalTime t, int64_t seconds) {
  int64_t s = t.second + seconds;
  t.second = static_cast<int>(s % 60);
  int64_t m = t.minute + s / 60;
  t.minute = static_cast<int>(m % 60);
  int64_t h = t.hour + m / 60;
  t.hour = static_cast<int>(h % 24);
  int64_t days = h / 24;
  while (days > 0) {
    int left = DaysInMonth(t.year, t.month) - t.day;
    if (days <= left) {
      t.day += static_cast<int>(days);
      break;
    }
    // The extra day is the step from the last of the month to the first of the next.
    days -= left + 1;
    t.day = 1;
    if (++t.month > 12) {
      t.month = 1;
      ++t.year;
    }
  }
  return t;
}

// Only a Stop is caught; an exception of another type passes through to the test.
std::optional<Stop> CatchStop(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Stop& stop) {
    return stop;
  }
  return std::nullopt;
}

int RunTimeErrorOf(const std::function<void()>& fn) {
  std::optional<Stop> stop = CatchStop(fn);
  if (!stop) return 0;
  return stop->kind() == Stop::Kind::kRuntimeError ? stop->error_number() : -1;
}

// With no kind or path set, the fault counts whatever reaches Enter. Its count starts at zero when
// it is added, not when the FaultDos is built: added after five operations, FailAt(1, error) hits
// the sixth.
void FaultDos::FailAt(int64_t n, int error) {
  DosFault fault;
  fault.at = n;
  fault.error = error;
  AddFault(fault);
}

void FaultDos::FailFrom(int64_t n, int error) {
  DosFault fault;
  fault.at = n;
  fault.error = error;
  fault.from_then_on = true;
  AddFault(fault);
}

void FaultDos::FailOpAt(DosOp op, int64_t n, int error) {
  DosFault fault;
  fault.at = n;
  fault.error = error;
  fault.op = op;
  AddFault(fault);
}

// Counts screen writes too, since they pass through Enter as kWrite like those to files.
void FaultDos::TearWriteAt(int64_t n, size_t kept) {
  DosFault fault;
  fault.at = n;
  fault.error = kDiskWriteError;
  fault.op = DosOp::kWrite;
  fault.torn_bytes = kept;
  AddFault(fault);
}

std::vector<std::string> FaultDos::LogLines() const {
  std::vector<std::string> lines;
  for (const DosCall& call : log_) lines.push_back(call.ToString());
  return lines;
}

std::string FaultDos::PathOf(FileHandle f) const {
  if (f == kScreenHandle + 1) return "<stdout>";
  if (f == kScreenHandle + 2) return "<stderr>";
  auto it = paths_.find(f);
  // A handle not opened through this object, or already closed, is shown by its number, such as
  // "#5".
  return it == paths_.end() ? "#" + std::to_string(f) : it->second;
}

const DosFault* FaultDos::Enter(DosCall call, Site site) {
  call.number = ++operations_;
  const DosFault* hit = nullptr;
  for (size_t i = 0; i < faults_.size(); ++i) {
    const DosFault& fault = faults_[i];
    // Operations filtered out here do not advance the fault's count. After FailOpAt(DosOp::kWrite,
    // 2, 101), the sequence Open, Write, Seek, Write fails at the fourth operation, the second
    // Write.
    if (fault.op && *fault.op != call.op) continue;
    if (!fault.path.empty() && fault.path != call.path) continue;
    int64_t n = ++seen_[i];
    bool hits = fault.from_then_on ? n >= fault.at : n == fault.at;
    // The first fault in the list wins, but the loop goes on so that the later ones still count
    // this operation. The pointer is into faults_, so it holds only until the faults are added to
    // or cleared.
    if (hits && hit == nullptr) hit = &fault;
  }
  // Logged before any throw, so that a failed operation appears in the log with its error number.
  log_.push_back(std::move(call));
  if (hit == nullptr) return nullptr;
  log_.back().failed = hit->error;
  // Torn bytes matter only to a Write; on another kind of operation such a fault fails outright,
  // with nothing forwarded.
  if (hit->torn_bytes && log_.back().op == DosOp::kWrite) return hit;
  Fail(*hit, site);
}

void FaultDos::Fail(const DosFault& fault, Site site) {
  ++injected_;
  CheckBreak();  // a real operation looks for the break first
  throw Stop::RuntimeError(fault.error, site);
}

FileHandle FaultDos::Open(std::string_view p, OpenMode m, Site s) {
  DosCall call = MakeCall(DosOp::kOpen, std::string(p));
  call.mode = m;
  Enter(std::move(call), s);
  FileHandle f = target_.Open(p, m, s);
  // Reached only when the target's Open succeeded; after a failure the logged handle stays -1.
  // Assignment replaces an older path if the target hands out the same number again.
  paths_[f] = std::string(p);
  log_.back().handle = f;
  return f;
}

size_t FaultDos::Read(FileHandle f, void* b, size_t n, Site s) {
  DosCall call = MakeCall(DosOp::kRead, PathOf(f));
  call.handle = f;
  call.amount = static_cast<int64_t>(n);
  Enter(std::move(call), s);
  // The screen check comes after Enter, so a refused call is still counted and logged, and an
  // injected fault takes precedence. Its `failed` stays 0, because the error was not injected.
  if (IsScreen(f)) RunTimeError(kDeviceError, s);
  return target_.Read(f, b, n, s);
}

void FaultDos::Write(FileHandle f, const void* b, size_t n, Site s) {
  DosCall call = MakeCall(DosOp::kWrite, PathOf(f));
  call.handle = f;
  call.amount = static_cast<int64_t>(n);
  const DosFault* torn = Enter(std::move(call), s);
  // A Write of 147 bytes torn at 100 forwards 100; torn at 200 it forwards all 147, and still
  // stops with the error.
  size_t forward = torn ? std::min(n, *torn->torn_bytes) : n;
  if (IsScreen(f)) {
    (f == kScreenHandle + 2 ? screen_err_ : screen_out_)
        .append(static_cast<const char*>(b), forward);
  } else if (forward > 0 || !torn) {
    // A write torn at 0 bytes does not reach the target at all, while an ordinary write of 0 bytes
    // is passed on.
    target_.Write(f, b, forward, s);
  }
  // Has to follow the forwarding, or the kept bytes would never arrive.
  if (torn) Fail(*torn, s);
}

void FaultDos::Seek(FileHandle f, int64_t o, Site s) {
  DosCall call = MakeCall(DosOp::kSeek, PathOf(f));
  call.handle = f;
  call.amount = o;
  Enter(std::move(call), s);
  if (IsScreen(f)) RunTimeError(kDeviceError, s);
  target_.Seek(f, o, s);
}

int64_t FaultDos::Size(FileHandle f, Site s) {
  DosCall call = MakeCall(DosOp::kSize, PathOf(f));
  call.handle = f;
  Enter(std::move(call), s);
  if (IsScreen(f)) RunTimeError(kDeviceError, s);
  return target_.Size(f, s);
}

FileStamp FaultDos::Stamp(FileHandle f, Site s) {
  // Logged as kSize, so a fault set on that kind counts Stamp and Size together.
  DosCall call = MakeCall(DosOp::kSize, PathOf(f));
  call.handle = f;
  Enter(std::move(call), s);
  if (IsScreen(f)) RunTimeError(kDeviceError, s);
  return target_.Stamp(f, s);
}

FileHandle FaultDos::Create(std::string_view p, Site s) {
  Enter(MakeCall(DosOp::kCreate, std::string(p)), s);
  FileHandle f = target_.Create(p, s);
  paths_[f] = std::string(p);
  log_.back().handle = f;
  return f;
}

void FaultDos::Sync(FileHandle f, Site s) {
  DosCall call = MakeCall(DosOp::kSync, PathOf(f));
  call.handle = f;
  Enter(std::move(call), s);
  if (IsScreen(f)) RunTimeError(kDeviceError, s);
  target_.Sync(f, s);
}

void FaultDos::SyncDirectory(std::string_view d, Site s) {
  Enter(MakeCall(DosOp::kSync, std::string(d)), s);
  target_.SyncDirectory(d, s);
}

void FaultDos::SyncChangedDirectories(Site s) {
  // There is no single path to log, so a fault limited to a path matches this call only by this
  // exact text.
  Enter(MakeCall(DosOp::kSync, "(the directories changed)"), s);
  target_.SyncChangedDirectories(s);
}

void FaultDos::Truncate(FileHandle f, int64_t l, Site s) {
  DosCall call = MakeCall(DosOp::kTruncate, PathOf(f));
  call.handle = f;
  call.amount = l;
  Enter(std::move(call), s);
  if (IsScreen(f)) RunTimeError(kDeviceError, s);
  target_.Truncate(f, l, s);
}

void FaultDos::Close(FileHandle f, Site s) {
  DosCall call = MakeCall(DosOp::kClose, PathOf(f));
  call.handle = f;
  Enter(std::move(call), s);
  if (IsScreen(f)) return;  // a standard handle is never closed
  target_.Close(f, s);
  // Forgotten only once the target has closed the file: after a failed Close the handle keeps its
  // name for the calls that follow.
  paths_.erase(f);
}

ReceivedFile FaultDos::OpenReceived(std::string_view p, std::string_view d, OpenMode m, Site s) {
  DosCall call = MakeCall(DosOp::kOpenReceived, std::string(p));
  call.mode = m;
  Enter(std::move(call), s);
  ReceivedFile found = target_.OpenReceived(p, d, m, s);
  // A path is noted only for a file really opened; with another status there is no handle to name.
  if (found.status == Received::kOpen) paths_[found.handle] = std::string(p);
  log_.back().handle = found.handle;
  return found;
}

bool FaultDos::MoveReceivedIfFree(FileHandle f, std::string_view to, Site s) {
  // The new name goes to `target` alone. paths_ is not changed by a move, so later calls on this
  // handle are logged under the name it was opened with.
  DosCall call = MakeCall(DosOp::kMove, PathOf(f));
  call.handle = f;
  call.target = std::string(to);
  Enter(std::move(call), s);
  return target_.MoveReceivedIfFree(f, to, s);
}

void FaultDos::EraseReceived(FileHandle f, Site s) {
  DosCall call = MakeCall(DosOp::kErase, PathOf(f));
  call.handle = f;
  Enter(std::move(call), s);
  target_.EraseReceived(f, s);
}

void FaultDos::Erase(std::string_view p, Site s) {
  Enter(MakeCall(DosOp::kErase, std::string(p)), s);
  target_.Erase(p, s);
}

bool FaultDos::FileExists(std::string_view p) {
  // Pushed straight to the log, which leaves `number` at 0 and no fault's count advanced.
  log_.push_back(MakeCall(DosOp::kFileExists, std::string(p)));
  return target_.FileExists(p);
}

OwnDirectory FaultDos::MakeOwnDirectory(std::string_view p, Site s) {
  Enter(MakeCall(DosOp::kMakeDirectory, std::string(p)), s);
  return target_.MakeOwnDirectory(p, s);
}

std::optional<FileId> FaultDos::DirectoryId(std::string_view d, Site s) {
  Enter(MakeCall(DosOp::kDirectoryId, std::string(d)), s);
  return target_.DirectoryId(d, s);
}

std::vector<std::string> FaultDos::ListDirectory(std::string_view d, Site s) {
  Enter(MakeCall(DosOp::kListDirectory, std::string(d)), s);
  return target_.ListDirectory(d, s);
}

void FaultDos::Lock(FileHandle f, int64_t o, int64_t n, Site s) {
  DosCall call = MakeCall(DosOp::kLock, PathOf(f));
  call.handle = f;
  // Only the offset is logged; the length `n` goes to the target but does not show in ToString.
  call.amount = o;
  Enter(std::move(call), s);
  if (IsScreen(f)) RunTimeError(kDeviceError, s);
  target_.Lock(f, o, n, s);
}

void FaultDos::Unlock(FileHandle f, int64_t o, int64_t n, Site s) {
  DosCall call = MakeCall(DosOp::kUnlock, PathOf(f));
  call.handle = f;
  call.amount = o;
  Enter(std::move(call), s);
  if (IsScreen(f)) RunTimeError(kDeviceError, s);
  target_.Unlock(f, o, n, s);
}

FileHandle FaultDos::StandardHandle(int fd) {
  // These handles are what IsScreen recognises; other descriptors, such as 0, are left to the
  // target.
  if (fd == 1 || fd == 2) return kScreenHandle + fd;
  return target_.StandardHandle(fd);
}

LocalTime FaultDos::Now() {
  if (!clock_set_) return target_.Now();
  CheckBreak();
  ++clock_readings_;
  LocalTime reading = fake_now_;
  // The clock moves after the reading is taken, so the first reading is exactly the time set. From
  // 10:00:00 with an advance of 30 the readings are 10:00:00, 10:00:30, 10:01:00.
  fake_now_ = AdvanceLocalTime(fake_now_, advance_seconds_);
  return reading;
}

}  // namespace tovra
