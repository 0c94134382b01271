#include "dos/posix_dos.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos/console_break.h"
#include "dos/directory_names.h"
#include "dos/dos_path.h"
#include "dos/eintr.h"
#include "dos/errno_map.h"
#include "dos/file_system_kind.h"
#include "dos/folded_names.h"
#include "dos/move_file.h"
#include "dos/non_blocking.h"

namespace tovra {
namespace {

// The first handle of an opened file; 0 to 2 are the standard ones and, as
// in DOS, 3 and 4 belong to devices the program never uses.
constexpr FileHandle kFirstFileHandle = 5;
// How long Lock waits for another holder of the lock, and between tries.
constexpr auto kLockWait = std::chrono::seconds(30);
constexpr long kLockRetryNanoseconds = 20 * 1000 * 1000;
// How long a write to a descriptor that takes no more output waits.
constexpr int kWriteWaitSeconds = 60;
// FileExists looks at this many characters of a name.
constexpr size_t kSearchNameLength = 79;

// A directory as the configuration names it: an empty one (blanks aside)
// is the current directory.
std::string_view DirectoryPath(std::string_view dos_dir) {
  return DosName(dos_dir).empty() ? std::string_view(".") : dos_dir;
}

// The host directory that holds the entry at the host path `path`, and the
// entry's name in it.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class PosixDos : public Dos {
 public:
  explicit PosixDos(const PosixDosOptions& options) : resolver_(options), files_(kFirstFileHandle) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      size_limit_ = static_cast<int64_t>(limit.rlim_cur);
    }
  }

  ~PosixDos() override {
    for (size_t h = kFirstFileHandle; h < files_.size(); ++h) {
      // The table holds its descriptors by number; they are closed here.
      if (!files_[h].standard) UniqueFd(files_[h].fd).Reset();
      if (files_[h].own_dir_fd) UniqueFd(files_[h].dir_fd).Reset();
    }
  }

  FileHandle Open(std::string_view dos_path, OpenMode mode, Site site) override;
  size_t Read(FileHandle f, void* buf, size_t n, Site site) override;
  void Write(FileHandle f, const void* buf, size_t n, Site site) override;
  void Seek(FileHandle f, int64_t offset, Site site) override;
  int64_t Size(FileHandle f, Site site) override;
  FileStamp Stamp(FileHandle f, Site site) override;
  FileHandle Create(std::string_view dos_path, Site site) override;
  void Sync(FileHandle f, Site site) override;
  void StartSync(FileHandle f) override;
  void SyncDirectory(std::string_view dos_dir, Site site) override;
  void SyncChangedDirectories(Site site) override;
  void Truncate(FileHandle f, int64_t length, Site site) override;
  void Close(FileHandle f, Site site) override;
  ReceivedFile OpenReceived(std::string_view dos_path, std::string_view dos_dir, OpenMode mode,
                            Site site) override;
  bool MoveReceivedIfFree(FileHandle f, std::string_view to, Site site) override;
  UniqueFd ReadOnlyDescriptor(FileHandle f, Site site) override;
  std::string ReceivedHostPath(FileHandle f, Site site) override;
  ProgramPath ResolveProgram(std::string_view dos_path) override;
  void EraseReceived(FileHandle f, Site site) override;
  void Erase(std::string_view dos_path, Site site) override;
  bool RenameIfFree(std::string_view from, std::string_view to, Site site) override;
  std::optional<FileId> DirectoryId(std::string_view dos_dir, Site site) override;
  OwnDirectory MakeOwnDirectory(std::string_view dos_path, Site site) override;
  void ReserveName(std::string_view dos_path, Site site) override;
  bool IsReservedName(std::string_view dos_path) override;
  bool FileExists(std::string_view dos_path) override;
  std::vector<std::string> ListDirectory(std::string_view dos_dir, Site site) override;
  std::vector<DirectoryFile> ListFiles(std::string_view dos_dir, Site site) override;
  std::optional<FileStamp> DirectoryStamp(std::string_view dos_dir) override;
  std::optional<FileHandle> OpenToRead(std::string_view dos_dir, std::string_view name,
                                       Site site) override;
  void ReplaceOwnFile(std::string_view from, std::string_view to, Site site) override;
  void Lock(FileHandle f, int64_t offset, int64_t length, Site site) override;
  void Unlock(FileHandle f, int64_t offset, int64_t length, Site site) override;
  bool LockDirectory(std::string_view dos_dir, std::chrono::milliseconds wait, Site site) override;
  bool DirectoryLockHeld(std::string_view dos_dir) override;
  FileHandle StandardHandle(int fd) override;
  FileHandle ScreenHandle(int fd) override;
  LocalTime Now() override;
  std::optional<EntryInfo> LookAt(std::string_view dos_path) override;

 private:
  struct OpenFile {
    int fd = -1;
    bool standard = false;      // 0, 1 or 2: never closed
    bool regular = false;       // a regular file: one write per Write
    bool append = false;        // every write goes to the end
    bool lock_unknown = false;  // the file system keeps no locks
    bool no_wait = false;       // the local screen: what it cannot take now is dropped
    bool only_read = false;     // opened by OpenToRead: a file of the BBS that is only read
    std::optional<FileSystemKind> kind;  // its file system's, once a lock asked
    // A received file: the directory that holds it (open, and its host
    // path), its name there, and its host path (for a program of the
    // sysop's).
    int dir_fd = -1;
    bool own_dir_fd = false;  // closed with the file; else the run's kept one
    std::string dir;
    std::string name;
    std::string host_path;
    // The DOS path it was opened by, for the report of a failure.
    std::string dos_path;
  };

  // The operation under way, told with a failure: on the DOS path
  // `dos_path` (the caller's text, alive during the call), or on the open
  // file `file`, or the move of `file` to `dos_path`. Nothing is copied
  // unless it fails.
  struct UnderWay {
    const char* operation = nullptr;
    std::string_view dos_path;
    const OpenFile* file = nullptr;
  };
  // Starts a call: the break is looked for, and nothing of an earlier
  // call is told with a failure of this one.
  void Enter() {
    CheckBreak();
    under_way_ = {};
  }
  void Begin(const char* operation, std::string_view dos_path) {
    under_way_ = {operation, dos_path, nullptr};
  }
  void Begin(const char* operation, const OpenFile& file, std::string_view to = {}) {
    under_way_ = {file.standard ? nullptr : operation, to, &file};
  }
  // Stops with the run-time error `number` of the operation under way.
  [[noreturn]] void Fail(int number, Site site) {
    FailedCall call;
    const UnderWay& u = under_way_;
    if (u.operation != nullptr) {
      call.operation = u.operation;
      if (u.file != nullptr && u.dos_path.empty()) {
        call.dos_path = u.file->dos_path;
        call.host_path = u.file->host_path;
      } else {
        if (u.file != nullptr) call.operation += " " + u.file->dos_path + " to";
        call.dos_path = std::string(u.dos_path);
        call.host_path = HostPathForReport(u.dos_path);
      }
    }
    RunTimeError(number, std::move(call), site);
  }
  [[noreturn]] void FailErrno(int err, Site site) { Fail(DosErrorFromErrno(err), site); }
  // The host path that `dos_path` stands for, as far as it leads: the
  // entry, else the name it would have in its directory; empty when even
  // the directory is not found.
  std::string HostPathForReport(std::string_view dos_path) override {
    HostPath host = resolver_.ResolveExisting(dos_path);
    if (host.ok()) return host.path;
    EntryPath entry = resolver_.ResolveEntry(dos_path);
    if (!entry.ok()) return "";
    if (entry.name.empty()) return entry.dir;
    return entry.dir + (entry.dir.ends_with('/') ? "" : "/") + entry.name;
  }

  // Whether the open file `st` is one this run has opened with Open.
  bool IsRunFile(const struct stat& st) const {
    return std::find(run_files_.begin(), run_files_.end(), IdOf(st)) != run_files_.end();
  }

  OpenFile& Get(FileHandle f, Site site) {
    if (f < 0 || static_cast<size_t>(f) >= files_.size() || files_[f].fd < 0) {
      under_way_ = {};
      Fail(kDeviceError, site);  // a handle the program never had
    }
    return files_[f];
  }

  FileHandle Add(OpenFile file) {
    for (size_t h = kFirstFileHandle; h < files_.size(); ++h) {
      if (files_[h].fd < 0) {
        files_[h] = file;
        return static_cast<FileHandle>(h);
      }
    }
    files_.push_back(file);
    return static_cast<FileHandle>(files_.size() - 1);
  }

  // A file opened by OpenReceived.
  OpenFile& GetReceived(FileHandle f, Site site);
  // Makes a lock just had on `length` bytes of `file` from `offset` a point
  // of coherence where its file system's kernel does not (FUSE): the file's
  // attributes (its length, for the appends) asked for afresh, and the
  // pages of the range cached before dropped, so that what another node
  // wrote before giving the lock up is what is read and appended to.
  void Refresh(OpenFile& file, int64_t offset, int64_t length, Site site);
  // Lists the directory `dos_dir` into `names` (in byte order); returns its
  // host path. Stops as ListDirectory does.
  std::string ListHost(std::string_view dos_dir, std::vector<std::string>* names, Site site);
  // Waits until `fd` takes output again; stops when it does not in time.
  void WaitWritable(int fd, Site site);
  // Stops with 101, before anything is written, when the file-size limit
  // would cut short a write of `n` bytes that overwrites bytes of the file:
  // a record half new and half old amid the file is worse than none
  // written. (Past the end, a cut leaves a partial record there, which the
  // next append writes over.)
  void CheckSizeLimit(const OpenFile& file, size_t n, Site site);

  // Makes a change of the entries of the host directory `dir` with
  // `change` (0 or an errno), through the folded look-ups (which keep
  // their view of it) and noting the directory as one to sync.
  int ChangeEntries(const std::string& dir, std::string_view made, bool after_others,
                    const std::function<int()>& change) {
    int err = resolver_.Change(dir, made, after_others, change);
    if (err == 0) MarkChanged(dir);
    return err;
  }
  void MarkChanged(const std::string& dir) {
    if (std::find(changed_dirs_.begin(), changed_dirs_.end(), dir) == changed_dirs_.end()) {
      changed_dirs_.push_back(dir);
    }
  }
  // Syncs the directory at the host path `dir`: 0 or the errno. With
  // `synced`, only when it is none of those (and then noted there).
  static int SyncHostDirectory(const std::string& dir, std::vector<FileId>* synced = nullptr);

  static FileId IdOf(const struct stat& st) {
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  }
  static FileStamp StampOf(const struct stat& st) {
    auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
  }

  DosPathResolver resolver_;
  // A directory received files must lie in: its identity, and, once a
  // file in it is opened, its descriptor and the host path it was opened
  // by, kept for the run.
  struct ReceivedDirectory {
    FileId id;
    UniqueFd fd;
    std::string path;
  };
  std::map<std::string, ReceivedDirectory> dir_ids_;
  std::vector<OpenFile> files_;
  std::vector<FileId> run_files_;  // every file opened with Open
  // The directories whose entries the run changed since they were last
  // synced, in the order of their first change.
  std::vector<std::string> changed_dirs_;
  // The names kept by ReserveName: a directory and a pattern of a name in it.
  std::vector<std::pair<FileId, std::string>> reserved_;
  // The last second the clock read and its local time: the conversion,
  // the costly part of a reading, is made once a second.
  time_t last_second_ = -1;
  LocalTime last_time_;
  int64_t size_limit_ = -1;  // the process's file-size limit; -1: none
  FileHandle screen_handles_[3] = {-1, -1, -1};
  // The directories LockDirectory holds, until the program ends.
  std::vector<UniqueFd> held_directories_;
  UnderWay under_way_;
};

FileHandle PosixDos::Open(std::string_view dos_path, OpenMode mode, Site site) {
  Enter();
  Begin("opening", dos_path);
  HostPath host = resolver_.ResolveExisting(dos_path);
  if (!host.ok()) Fail(host.error, site);
  // Without waiting: a FIFO or a device named as a file must not hang the
  // open; the descriptor blocks again once open.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::kAppend:
      // Readable too, so that the Ctrl-Z at the end can be found and cut.
      flags |= O_RDWR | O_APPEND;
      break;
  }
  UniqueFd fd(RetryOnEintr([&] { return open(host.path.c_str(), flags); }, CheckBreak));
  if (!fd.valid()) FailErrno(errno, site);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) FailErrno(errno, site);
  // A file read as text or records must be a regular file: a FIFO or a
  // device would hold the run, a directory is no file.
  if (S_ISDIR(st.st_mode) || (mode != OpenMode::kAppend && !S_ISREG(st.st_mode))) {
    Fail(kAccessDenied, site);
  }
  int status = fcntl(fd.get(), F_GETFL);
  if (status < 0 || fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) < 0) FailErrno(errno, site);
  if (!IsRunFile(st)) run_files_.push_back(IdOf(st));
  OpenFile file;
  file.fd = fd.Release();
  file.regular = S_ISREG(st.st_mode);
  file.append = mode == OpenMode::kAppend;
  file.dos_path = std::string(dos_path);
  file.host_path = host.path;
  return Add(std::move(file));
}

ReceivedFile PosixDos::OpenReceived(std::string_view dos_path, std::string_view dos_dir,
                                    OpenMode mode, Site site) {
  Enter();
  // The directory's identity, found once a run: should another directory
  // take its name meanwhile, the files in that one are outside.
  auto known = dir_ids_.find(std::string(dos_dir));
  if (known == dir_ids_.end()) {
    Begin("searching", dos_dir);
    HostPath dir = resolver_.ResolveExisting(DirectoryPath(dos_dir));
    if (!dir.ok()) Fail(dir.error, site);
    struct stat st;
    if (stat(dir.path.c_str(), &st) != 0) FailErrno(errno, site);
    known = dir_ids_.emplace(std::string(dos_dir), ReceivedDirectory{IdOf(st), {}, {}}).first;
  }
  ReceivedDirectory& kept = known->second;
  const FileId want = kept.id;
  Begin("opening", dos_path);
  EntryPath entry = resolver_.ResolveEntry(dos_path);
  if (!entry.ok()) Fail(entry.error, site);
  FileId id;
  std::string name;
  auto refuse = [&](Received status) { return ReceivedFile{status, -1, id, name}; };
  auto fail = [&](int err) { FailErrno(err, site); };

  // The directory is held open, so that what is looked at, moved and
  // erased below is always an entry of this one directory. It is opened
  // once a run and kept: the path's look-up just saw this very directory
  // (the one the kept descriptor holds, alive while it is held) there.
  int dir_fd = -1;
  UniqueFd opened_dir;
  if (kept.fd.valid() && entry.dir == kept.path && entry.dir_id == want) {
    dir_fd = kept.fd.get();
  } else {
    opened_dir = UniqueFd(RetryOnEintr(
        [&] { return open(entry.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }, CheckBreak));
    if (!opened_dir.valid()) FailErrno(errno == ENOENT ? ENOTDIR : errno, site);
    struct stat have;
    if (fstat(opened_dir.get(), &have) != 0) fail(errno);
    if (IdOf(have) != want) return refuse(Received::kOutside);
    if (!kept.fd.valid()) {
      kept.fd = std::move(opened_dir);
      kept.path = entry.dir;
      dir_fd = kept.fd.get();
    } else {
      dir_fd = opened_dir.get();
    }
  }
  if (entry.name.empty()) return refuse(Received::kNotRegular);  // the directory itself

  struct stat st;
  if (int err = resolver_.FindEntry(entry.dir, dir_fd, entry.name, &name, &st)) {
    if (err == ENOENT) return refuse(Received::kMissing);
    fail(err);
  }
  id = IdOf(st);
  if (!S_ISREG(st.st_mode)) return refuse(Received::kNotRegular);
  if (st.st_nlink != 1) return refuse(Received::kOtherLinks);
  if (IsRunFile(st)) return refuse(Received::kRunFile);

  const int flags = (mode == OpenMode::kRead ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_NONBLOCK |
                    O_NOCTTY | O_CLOEXEC;
  UniqueFd fd(RetryOnEintr([&] { return openat(dir_fd, name.c_str(), flags); }, CheckBreak));
  if (!fd.valid()) {
    if (errno == ELOOP) return refuse(Received::kNotRegular);  // replaced by a link meanwhile
    fail(errno);
  }
  // What was opened is what was looked at: the entry may have changed in
  // between.
  struct stat opened;
  if (fstat(fd.get(), &opened) != 0) fail(errno);
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino || !S_ISREG(opened.st_mode) ||
      opened.st_nlink != 1) {
    return refuse(Received::kNotRegular);
  }
  OpenFile file;
  file.fd = fd.Release();
  file.regular = true;
  // The file's own descriptor of its directory, when it is not the kept one.
  file.own_dir_fd = opened_dir.valid();
  file.dir_fd = opened_dir.valid() ? opened_dir.Release() : dir_fd;
  file.dir = entry.dir;
  file.name = name;
  file.host_path = entry.dir + (entry.dir.ends_with('/') ? "" : "/") + name;
  file.dos_path = std::string(dos_path);
  return ReceivedFile{Received::kOpen, Add(std::move(file)), id, std::move(name)};
}

size_t PosixDos::Read(FileHandle f, void* buf, size_t n, Site site) {
  Enter();
  OpenFile& file = Get(f, site);
  Begin("reading", file);
  char* out = static_cast<char*>(buf);
  size_t got = 0;
  while (got < n) {
    ssize_t r = RetryOnEintr([&] { return read(file.fd, out + got, n - got); }, CheckBreak);
    if (r < 0) FailErrno(errno, site);
    if (r == 0) break;
    got += static_cast<size_t>(r);
    if (!file.regular) break;  // a terminal or pipe gives what it has
  }
  return got;
}

void PosixDos::WaitWritable(int fd, Site site) {
  for (int waited = 0; waited < kWriteWaitSeconds;) {
    struct pollfd p = {fd, POLLOUT, 0};
    int r = poll(&p, 1, 1000);
    if (r > 0) return;
    if (r < 0 && errno != EINTR) FailErrno(errno, site);
    CheckBreak();
    if (r == 0) ++waited;
  }
  Fail(kDeviceError, site);
}

void PosixDos::CheckSizeLimit(const OpenFile& file, size_t n, Site site) {
  if (size_limit_ < 0 || !file.regular || file.append) return;
  off_t at = lseek(file.fd, 0, SEEK_CUR);
  struct stat st;
  if (at < 0 || fstat(file.fd, &st) != 0) FailErrno(errno, site);
  int64_t end = static_cast<int64_t>(at) + static_cast<int64_t>(n);
  if (at < st.st_size && end > size_limit_) Fail(kDiskWriteError, site);
}

void PosixDos::Write(FileHandle f, const void* buf, size_t n, Site site) {
  Enter();
  OpenFile& file = Get(f, site);
  Begin("writing", file);
  CheckSizeLimit(file, n, site);
  const char* in = static_cast<const char*>(buf);
  size_t left = n;
  while (left > 0) {
    ssize_t w = file.no_wait ? WriteWithoutWaiting(file.fd, in, left) : write(file.fd, in, left);
    if (w < 0) {
      if (errno == EINTR) {
        CheckBreak();
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (file.no_wait) return;  // the rest is lost
        WaitWritable(file.fd, site);
      } else {
        FailErrno(errno, site);
      }
      continue;
    }
    if (w == 0) Fail(kDiskWriteError, site);
    in += w;
    left -= static_cast<size_t>(w);
    // A regular file takes the whole write at once, or it is full.
    if (left > 0 && file.regular) Fail(kDiskWriteError, site);
  }
}

void PosixDos::Seek(FileHandle f, int64_t offset, Site site) {
  Enter();
  OpenFile& file = Get(f, site);
  Begin("seeking in", file);
  if (lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0) FailErrno(errno, site);
}

int64_t PosixDos::Size(FileHandle f, Site site) {
  Enter();
  OpenFile& file = Get(f, site);
  Begin("reading the length of", file);
  struct stat st;
  if (fstat(file.fd, &st) != 0) FailErrno(errno, site);
  return static_cast<int64_t>(st.st_size);
}

FileStamp PosixDos::Stamp(FileHandle f, Site site) {
  Enter();
  OpenFile& file = Get(f, site);
  Begin("looking at", file);
  struct stat st;
  if (fstat(file.fd, &st) != 0) FailErrno(errno, site);
  return StampOf(st);
}

FileHandle PosixDos::Create(std::string_view dos_path, Site site) {
  Enter();
  Begin("creating", dos_path);
  HostPath host = resolver_.ResolveExisting(dos_path);
  const bool made = host.error == kFileNotFound;
  if (made) host = resolver_.ResolveNew(dos_path);
  if (!host.ok()) Fail(host.error, site);
  UniqueFd fd;
  auto create = [&] {
    fd.Reset(RetryOnEintr(
        [&] {
          return open(host.path.c_str(),
                      O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
        },
        CheckBreak));
    return fd.valid() ? 0 : errno;
  };
  // A new name changes its directory; an existing file is only emptied.
  if (int err = made ? ChangeEntries(DirectoryOf(host.path), NameOf(host.path), false, create)
                     : create()) {
    FailErrno(err, site);
  }
  struct stat st;
  int err = fstat(fd.get(), &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EACCES);
  if (err != 0) FailErrno(err, site);
  if (!IsRunFile(st)) run_files_.push_back(IdOf(st));
  OpenFile file;
  file.fd = fd.Release();
  file.regular = true;
  file.dos_path = std::string(dos_path);
  file.host_path = host.path;
  return Add(std::move(file));
}

void PosixDos::Sync(FileHandle f, Site site) {
  Enter();
  OpenFile& file = Get(f, site);
  Begin("syncing", file);
  if (RetryOnEintr([&] { return fsync(file.fd); }) != 0) {
    // A descriptor that cannot be synced (a pipe, a terminal) has nothing
    // to write through.
    if (errno == EINVAL || errno == EROFS) return;
    FailErrno(errno, site);
  }
}

void PosixDos::StartSync(FileHandle f) {
  if (f < 0 || static_cast<size_t>(f) >= files_.size()) return;
  const OpenFile& file = files_[f];
  if (file.fd < 0 || file.standard || !file.regular) return;
  sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int PosixDos::SyncHostDirectory(const std::string& dir, std::vector<FileId>* synced) {
  UniqueFd fd(RetryOnEintr([&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) return errno;
  if (synced != nullptr) {
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return errno;
    if (std::find(synced->begin(), synced->end(), IdOf(st)) != synced->end()) return 0;
    synced->push_back(IdOf(st));
  }
  // EINVAL: a file system that cannot sync a directory.
  if (RetryOnEintr([&] { return fsync(fd.get()); }) != 0 && errno != EINVAL) return errno;
  return 0;
}

void PosixDos::SyncDirectory(std::string_view dos_dir, Site site) {
  Enter();
  Begin("syncing the directory", dos_dir);
  HostPath dir = resolver_.ResolveExisting(DirectoryPath(dos_dir));
  if (!dir.ok()) Fail(dir.error, site);
  if (int err = SyncHostDirectory(dir.path)) FailErrno(err, site);
  std::erase(changed_dirs_, dir.path);
}

void PosixDos::SyncChangedDirectories(Site site) {
  Enter();
  // Each directory once, whatever path it was changed by.
  std::vector<FileId> synced;
  for (const std::string& dir : std::exchange(changed_dirs_, {})) {
    int err = SyncHostDirectory(dir, &synced);
    // Gone since, and its entries with it: nothing left to sync.
    if (err == ENOENT) continue;
    if (err != 0) {
      RunTimeError(DosErrorFromErrno(err), FailedCall{"syncing the directory", "", dir}, site);
    }
  }
}

void PosixDos::Truncate(FileHandle f, int64_t length, Site site) {
  Enter();
  OpenFile& file = Get(f, site);
  Begin("truncating", file);
  if (RetryOnEintr([&] { return ftruncate(file.fd, static_cast<off_t>(length)); }) != 0) {
    FailErrno(errno, site);
  }
}

void PosixDos::Close(FileHandle f, Site site) {
  Enter();
  OpenFile& file = Get(f, site);
  if (file.standard) return;
  // The handle is free at once; what it was is kept for the report.
  const OpenFile closed = std::exchange(file, OpenFile());
  if (closed.own_dir_fd) UniqueFd(closed.dir_fd).Reset();
  if (int err = UniqueFd(closed.fd).Close()) {
    int number = DosErrorFromErrno(err);
    RunTimeError(number, {"closing", closed.dos_path, closed.host_path}, site);
  }
}

PosixDos::OpenFile& PosixDos::GetReceived(FileHandle f, Site site) {
  OpenFile& file = Get(f, site);
  if (file.dir_fd < 0) {
    under_way_ = {};
    Fail(kDeviceError, site);  // not opened by OpenReceived
  }
  return file;
}

bool PosixDos::MoveReceivedIfFree(FileHandle f, std::string_view to, Site site) {
  Enter();
  OpenFile& file = GetReceived(f, site);
  Begin("moving", file, to);
  HostPath target = resolver_.ResolveNew(to);
  if (!target.ok()) {
    // A new name that is taken is 5, as is a directory that refuses access:
    // the name found as it stands tells the two apart.
    if (target.error == kAccessDenied && resolver_.ResolveExisting(to).ok()) return false;
    Fail(target.error, site);
  }
  // The target's directory is changed only once another program's change
  // of it lies in a past tick (dos/directory_views.h); the source's loses
  // the name, by the rename itself or, where the move takes a link and an
  // unlink, by an erasure of its own.
  bool by_link = false;
  const std::string to_dir = DirectoryOf(target.path);
  int err = ChangeEntries(to_dir, NameOf(target.path), true, [&] {
    return resolver_.Change(file.dir, "", false, [&] {
      return MoveWithoutReplacing(file.dir_fd, file.name, target.path, &by_link);
    });
  });
  if (err == EEXIST) return false;  // taken between the test and the move
  if (err != 0) FailErrno(err, site);
  if (by_link) MarkChanged(file.dir);
  return true;
}

UniqueFd PosixDos::ReadOnlyDescriptor(FileHandle f, Site site) {
  Enter();
  OpenFile& file = Get(f, site);
  if (!file.only_read) GetReceived(f, site);
  // The same file, opened again through /proc when this one may write.
  int status = fcntl(file.fd, F_GETFL);
  if (status >= 0 && (status & O_ACCMODE) == O_RDONLY) {
    return UniqueFd(fcntl(file.fd, F_DUPFD_CLOEXEC, 0));
  }
  std::string self = "/proc/self/fd/" + std::to_string(file.fd);
  return UniqueFd(open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

std::string PosixDos::ReceivedHostPath(FileHandle f, Site site) {
  Enter();
  return GetReceived(f, site).host_path;
}

ProgramPath PosixDos::ResolveProgram(std::string_view dos_path) {
  HostPath program = resolver_.ResolveExisting(dos_path);
  return {program.error, program.path};
}

void PosixDos::EraseReceived(FileHandle f, Site site) {
  Enter();
  OpenFile& file = GetReceived(f, site);
  Begin("erasing", file);
  int err = ChangeEntries(file.dir, "", false, [&] {
    return unlinkat(file.dir_fd, file.name.c_str(), 0) == 0 ? 0 : errno;
  });
  if (err != 0) FailErrno(err, site);
}

void PosixDos::Erase(std::string_view dos_path, Site site) {
  Enter();
  Begin("erasing", dos_path);
  HostPath host = resolver_.ResolveExisting(dos_path);
  if (!host.ok()) Fail(host.error, site);
  struct stat st;
  if (lstat(host.path.c_str(), &st) != 0) FailErrno(errno, site);
  if (S_ISDIR(st.st_mode)) Fail(kAccessDenied, site);
  int err = ChangeEntries(DirectoryOf(host.path), "", false,
                          [&] { return unlink(host.path.c_str()) == 0 ? 0 : errno; });
  if (err != 0) FailErrno(err, site);
}

bool PosixDos::RenameIfFree(std::string_view from, std::string_view to, Site site) {
  Enter();
  Begin("renaming", to);
  HostPath source = resolver_.ResolveExisting(from);
  if (!source.ok()) Fail(source.error, site);
  HostPath target = resolver_.ResolveNew(to);
  if (!target.ok()) {
    if (target.error == kAccessDenied && resolver_.ResolveExisting(to).ok()) return false;
    Fail(target.error, site);
  }
  bool by_link = false;
  const std::string from_dir = DirectoryOf(source.path);
  const std::string to_dir = DirectoryOf(target.path);
  int err = ChangeEntries(to_dir, NameOf(target.path), false, [&] {
    return resolver_.Change(from_dir, "", false, [&] {
      return MoveWithoutReplacing(AT_FDCWD, source.path, target.path, &by_link);
    });
  });
  if (err == EEXIST) return false;
  if (err != 0) FailErrno(err, site);
  if (by_link) MarkChanged(from_dir);
  return true;
}

std::optional<FileId> PosixDos::DirectoryId(std::string_view dos_dir, Site site) {
  Enter();
  Begin("looking up", dos_dir);
  HostPath host = resolver_.ResolveExisting(DirectoryPath(dos_dir));
  if (host.error == kFileNotFound || host.error == kPathNotFound) return std::nullopt;
  if (!host.ok()) Fail(host.error, site);
  struct stat st;
  if (RetryOnEintr([&] { return stat(host.path.c_str(), &st); }) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    FailErrno(errno, site);
  }
  if (!S_ISDIR(st.st_mode)) return std::nullopt;
  return IdOf(st);
}

OwnDirectory PosixDos::MakeOwnDirectory(std::string_view dos_path, Site site) {
  Enter();
  Begin("creating", dos_path);
  EntryPath entry = resolver_.ResolveEntry(dos_path);
  if (!entry.ok()) Fail(entry.error, site);
  UniqueFd dir(
      RetryOnEintr([&] { return open(entry.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!dir.valid()) FailErrno(errno == ENOENT ? ENOTDIR : errno, site);
  OwnDirectory out;
  // The name as spelled: a name that equals it with letters folded is
  // another entry, never this one.
  int err = ChangeEntries(entry.dir, entry.name, false, [&] {
    return mkdirat(dir.get(), entry.name.c_str(), 0755) == 0 ? 0 : errno;
  });
  if (err == 0) {
    out.made = true;
    resolver_.Made(entry.dir + (entry.dir.ends_with('/') ? "" : "/") + entry.name);
  } else if (err != EEXIST) {
    FailErrno(err, site);
  }
  struct stat st;
  if (fstatat(dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    FailErrno(errno, site);
  }
  out.directory = S_ISDIR(st.st_mode);
  out.id = IdOf(st);
  return out;
}

void PosixDos::ReserveName(std::string_view dos_path, Site site) {
  Enter();
  Begin("looking up", dos_path);
  EntryPath entry = resolver_.ResolveEntry(dos_path);
  if (!entry.ok()) Fail(entry.error, site);
  struct stat st;
  if (stat(entry.dir.c_str(), &st) != 0) FailErrno(errno == ENOENT ? ENOTDIR : errno, site);
  reserved_.emplace_back(IdOf(st), entry.name);
}

bool PosixDos::IsReservedName(std::string_view dos_path) {
  Enter();
  // The name is compared first: the path is resolved, and its directory
  // looked at, only for a name that may be one of the run's own. It is the
  // last component as the resolver takes it: up to a NUL, without the
  // blanks at its end.
  const std::string_view name = DosName(SplitDosPath(dos_path.substr(0, dos_path.find('\0'))).name);
  if (name != "." && name != ".." &&
      std::none_of(reserved_.begin(), reserved_.end(),
                   [&](const auto& r) { return FoldedMatch(r.second, name); })) {
    return false;
  }
  Begin("searching for", dos_path);
  EntryPath entry = resolver_.ResolveEntry(dos_path);
  if (!entry.ok()) {
    if (entry.error == kFileNotFound || entry.error == kPathNotFound) return false;
    Fail(entry.error, Site());
  }
  struct stat st;
  if (stat(entry.dir.c_str(), &st) != 0) {
    // A directory that cannot be looked at says nothing of the name.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    FailErrno(errno, Site());
  }
  return std::any_of(reserved_.begin(), reserved_.end(), [&](const auto& r) {
    return r.first == IdOf(st) && FoldedMatch(r.second, entry.name);
  });
}

bool PosixDos::FileExists(std::string_view dos_path) {
  Enter();
  Begin("searching for", dos_path);
  HostPath host = resolver_.ResolveExisting(dos_path.substr(0, kSearchNameLength));
  if (host.ok()) return true;
  if (host.error == kFileNotFound || host.error == kPathNotFound) return false;
  // A directory that cannot be searched or listed says nothing of the
  // name: that is a failure, never "does not exist".
  Fail(host.error, Site());
}

std::string PosixDos::ListHost(std::string_view dos_dir, std::vector<std::string>* names,
                               Site site) {
  Enter();
  Begin("listing", dos_dir);
  HostPath host = resolver_.ResolveExisting(DirectoryPath(dos_dir));
  // A directory that is not there is "path not found", the last name too.
  if (!host.ok()) Fail(host.error == kFileNotFound ? kPathNotFound : host.error, site);
  if (int err = ReadDirectoryNames(host.path, names)) {
    Fail(err == ENOENT || err == ENOTDIR ? kPathNotFound : DosErrorFromErrno(err), site);
  }
  return host.path;
}

std::vector<std::string> PosixDos::ListDirectory(std::string_view dos_dir, Site site) {
  std::vector<std::string> names;
  ListHost(dos_dir, &names, site);
  return names;
}

std::vector<DirectoryFile> PosixDos::ListFiles(std::string_view dos_dir, Site site) {
  std::vector<std::string> names;
  const std::string host = ListHost(dos_dir, &names, site);
  UniqueFd dir(RetryOnEintr([&] { return open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); },
                            CheckBreak));
  if (!dir.valid()) FailErrno(errno == ENOENT ? ENOTDIR : errno, site);
  std::vector<DirectoryFile> files;
  files.reserve(names.size());
  for (std::string& name : names) {
    struct stat st;
    // A name taken away since the listing, or that cannot be looked at, is
    // no file of it.
    if (fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) files.push_back({std::move(name), StampOf(st)});
  }
  CheckBreak();
  return files;
}

std::optional<FileStamp> PosixDos::DirectoryStamp(std::string_view dos_dir) {
  HostPath host = resolver_.ResolveExisting(DirectoryPath(dos_dir));
  struct stat st;
  if (!host.ok() || stat(host.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  return StampOf(st);
}

std::optional<FileHandle> PosixDos::OpenToRead(std::string_view dos_dir, std::string_view name,
                                               Site site) {
  Enter();
  (void)site;
  HostPath dir = resolver_.ResolveExisting(DirectoryPath(dos_dir));
  if (!dir.ok() || name.empty() || name.find('/') != std::string_view::npos || name == "." ||
      name == "..") {
    return std::nullopt;
  }
  std::string path = dir.path + (dir.path.ends_with('/') ? "" : "/") + std::string(name);
  // Without waiting (a FIFO in its place), and never through a link.
  UniqueFd fd(RetryOnEintr(
      [&] { return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); },
      CheckBreak));
  if (!fd.valid()) return std::nullopt;
  struct stat st;
  int status = fcntl(fd.get(), F_GETFL);
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
      fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) < 0) {
    return std::nullopt;
  }
  OpenFile file;
  file.fd = fd.Release();
  file.regular = true;
  file.only_read = true;
  file.dos_path = std::string(dos_dir) + std::string(name);
  file.host_path = std::move(path);
  return Add(std::move(file));
}

void PosixDos::ReplaceOwnFile(std::string_view from, std::string_view to, Site site) {
  Enter();
  Begin("renaming", to);
  HostPath source = resolver_.ResolveExisting(from);
  if (!source.ok()) Fail(source.error, site);
  HostPath target = resolver_.ResolveExisting(to);
  if (target.error == kFileNotFound) target = resolver_.ResolveNew(to);
  if (!target.ok()) Fail(target.error, site);
  if (RetryOnEintr([&] { return rename(source.path.c_str(), target.path.c_str()); }) != 0) {
    FailErrno(errno, site);
  }
}

void PosixDos::Lock(FileHandle f, int64_t offset, int64_t length, Site site) {
  Enter();
  OpenFile& file = Get(f, site);
  Begin("locking", file);
  struct flock range = {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);  // 0: to the end, however far
  auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (fcntl(file.fd, F_OFD_SETLK, &range) == 0) {
      Refresh(file, offset, length, site);
      return;
    }
    int err = errno;
    if (err == EINTR) {
      CheckBreak();
      continue;
    }
    if (err == EINVAL || err == ENOLCK || err == EOPNOTSUPP) {
      // A file system without such locks: go on as DOS would, unlocked.
      file.lock_unknown = true;
      return;
    }
    if ((err != EAGAIN && err != EACCES) || std::chrono::steady_clock::now() >= deadline) {
      FailErrno(err, site);
    }
    struct timespec pause = {0, kLockRetryNanoseconds};
    nanosleep(&pause, nullptr);
    CheckBreak();
  }
}

void PosixDos::Refresh(OpenFile& file, int64_t offset, int64_t length, Site site) {
  if (!file.kind) file.kind = FileSystemKindOfDescriptor(file.fd);
  if (*file.kind != FileSystemKind::kOther) return;
  struct statx sx;
  if (statx(file.fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx) != 0) {
    FailErrno(errno, site);
  }
  // Whole pages are dropped, those the range touches (clean pages: a
  // write on such a file system goes through at once); a file system that
  // cannot drop them is no worse off than before.
  const int64_t page = sysconf(_SC_PAGESIZE);
  const int64_t from = offset / page * page;
  const int64_t to = length == 0 ? 0 : (offset + length + page - 1) / page * page - from;
  posix_fadvise(file.fd, static_cast<off_t>(from), static_cast<off_t>(to), POSIX_FADV_DONTNEED);
}

void PosixDos::Unlock(FileHandle f, int64_t offset, int64_t length, Site site) {
  Enter();
  OpenFile& file = Get(f, site);
  Begin("unlocking", file);
  if (file.lock_unknown) return;
  struct flock range = {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
  if (RetryOnEintr([&] { return fcntl(file.fd, F_OFD_SETLK, &range); }) != 0) {
    FailErrno(errno, site);
  }
}

// An error of flock that says the file system keeps no such locks.
bool NoFlockThere(int err) { return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP; }

bool PosixDos::LockDirectory(std::string_view dos_dir, std::chrono::milliseconds wait, Site site) {
  Enter();
  Begin("locking", dos_dir);
  HostPath dir = resolver_.ResolveExisting(DirectoryPath(dos_dir));
  if (!dir.ok()) Fail(dir.error == kFileNotFound ? kPathNotFound : dir.error, site);
  // The directory's own descriptor carries the lock: no file that anyone
  // else could make, remove or fake stands for it.
  UniqueFd fd(RetryOnEintr(
      [&] { return open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }, CheckBreak));
  if (!fd.valid()) FailErrno(errno, site);
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    int err = errno;
    if (err == EINTR) {
      CheckBreak();
      continue;
    }
    if (NoFlockThere(err)) return true;  // as DOS would: unlocked
    if (err != EWOULDBLOCK) FailErrno(err, site);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    struct timespec pause = {0, kLockRetryNanoseconds};
    nanosleep(&pause, nullptr);
    CheckBreak();
  }
  held_directories_.push_back(std::move(fd));
  return true;
}

bool PosixDos::DirectoryLockHeld(std::string_view dos_dir) {
  HostPath dir = resolver_.ResolveExisting(DirectoryPath(dos_dir));
  if (!dir.ok()) return false;
  UniqueFd fd(open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  // A shared lock is had only while nobody holds the exclusive one; it is
  // given back at once (and with the descriptor).
  if (flock(fd.get(), LOCK_SH | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

FileHandle PosixDos::StandardHandle(int fd) {
  if (fd < 0 || fd > 2) RunTimeError(kDeviceError);
  OpenFile& file = files_[fd];
  if (file.fd < 0) {
    file.fd = fd;
    file.standard = true;
    struct stat st;
    file.regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  }
  return fd;
}

FileHandle PosixDos::ScreenHandle(int fd) {
  if (fd < 1 || fd > 2) RunTimeError(kDeviceError);
  if (screen_handles_[fd] < 0) {
    OpenFile file = files_[StandardHandle(fd)];
    file.no_wait = true;
    screen_handles_[fd] = Add(file);
  }
  return screen_handles_[fd];
}

// The local date and time of `when`.
LocalTime LocalTimeOf(time_t when) {
  struct tm tm = {};
  localtime_r(&when, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second
  return t;
}

// The conversion, the costly part of a reading, is made once a second.
LocalTime PosixDos::Now() {
  Enter();
  time_t now = time(nullptr);
  if (now == last_second_) return last_time_;
  last_time_ = LocalTimeOf(now);
  last_second_ = now;
  return last_time_;
}

std::optional<EntryInfo> PosixDos::LookAt(std::string_view dos_path) {
  HostPath host = resolver_.ResolveExisting(dos_path);
  struct stat st;
  if (!host.ok() || stat(host.path.c_str(), &st) != 0) return std::nullopt;
  EntryInfo info;
  info.id = IdOf(st);
  info.directory = S_ISDIR(st.st_mode);
  info.regular = S_ISREG(st.st_mode);
  info.readable = access(host.path.c_str(), R_OK) == 0;
  struct stat link;
  info.symbolic_link = lstat(host.path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  info.readable = access(host.path.c_str(), R_OK) == 0;
  info.writable = access(host.path.c_str(), W_OK) == 0;
  info.executable = access(host.path.c_str(), X_OK) == 0;
  info.size = static_cast<int64_t>(st.st_size);
  info.modified = LocalTimeOf(st.st_mtime);
  info.modified_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  return info;
}

}  // namespace

PosixDosOptions PosixDosOptionsFromEnvironment() {
  PosixDosOptions options;
  if (char* cwd = getcwd(nullptr, 0)) {
    options.current_directory = cwd;
    free(cwd);
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string name = std::string("TOVRA_DRIVE_") + letter;
    const char* dir = getenv(name.c_str());
    if (dir != nullptr && *dir != '\0') options.drives[letter] = dir;
  }
  return options;
}

std::unique_ptr<Dos> MakePosixDos(PosixDosOptions options) {
  return std::make_unique<PosixDos>(options);
}

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    UniqueFd null(open("/dev/null", O_RDWR));
    if (!null.valid()) continue;  // nothing to be done about it
    if (null.get() == fd) {
      null.Release();  // it is the standard descriptor now
    } else {
      dup2(null.get(), fd);
    }
  }
}

}  // namespace tovra
