// The one seam between the program and the operating system: DOS-style file
// services and the clock.
//
// Every path handed to it is a DOS path as the BBS files, tovra.cfg and
// HS.LOG carry them; only the implementation turns one into a host path.
// A failure never comes back as a result: each operation either succeeds or
// throws a Stop with its DOS error number and the caller's Site. The console
// break (SIGINT, SIGTERM, SIGHUP) is noticed at the next operation or clock
// reading.
#ifndef TOVRA_DOS_DOS_H_
#define TOVRA_DOS_DOS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/clock.h"
#include "dos/stop.h"
#include "dos/unique_fd.h"

namespace tovra {

/// DOS error numbers, as the run-time error report and the exit code carry them.
enum DosError : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kNotSameDevice = 17,
  kDiskReadError = 100,   // a record read got fewer bytes than a record
  kDiskWriteError = 101,  // a write could not be completed
  kWriteProtected = 150,
  kDeviceError = 162,
};

enum class OpenMode {
  kRead,       // existing file, reading
  kReadWrite,  // existing file, reading and writing; never created
  kAppend,     // existing file, every write goes to its end; never created
};

/// An open file of the seam.
using FileHandle = int;

/// A file on the host: its device and inode, the same under any name.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;

  bool operator==(const FileId&) const = default;
};

/// What tells one file on the host from another beyond its bytes: its
/// identity, its length and the times of its last change of contents and
/// of status. A file written anew (even with the same bytes, even under the
/// same inode) has another stamp.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;  // st_mtim, in nanoseconds since 1970
  int64_t changed_ns = 0;   // st_ctim, in nanoseconds since 1970

  bool operator==(const FileStamp&) const = default;
};

/// What OpenReceived finds at the path of a file that the transfer log
/// names. Only kOpen may be moved or erased.
enum class Received {
  kOpen,        // a regular file directly inside the directory, no other link: opened
  kMissing,     // the directory holds no entry of that name
  kOutside,     // the path's directory is not the one given
  kNotRegular,  // a symbolic link, a directory, a FIFO, a device or a socket
  kOtherLinks,  // a regular file with another hard link
  kRunFile,     // one of the files this run has opened, whatever its name
};

struct ReceivedFile {
  Received status = Received::kMissing;
  FileHandle handle = -1;  // kOpen: the open file
  FileId id;               // the entry's, when there is one in the directory
  std::string name;        // the entry's name in the directory, so found
};

/// A regular file directly inside a directory, as a listing with stamps
/// finds it.
struct DirectoryFile {
  std::string name;  // as the directory spells it
  FileStamp stamp;
};

/// What MakeOwnDirectory finds at the name of a directory of the
/// program's own.
struct OwnDirectory {
  bool made = false;       // nothing had the name: the directory was made now
  bool directory = false;  // a directory has the name (not a symbolic link to one)
  FileId id;               // what has the name
};

/// Where a DOS path that names a program leads on the host.
struct ProgramPath {
  int error = 0;          // the DOS error when it leads nowhere
  std::string host_path;  // otherwise, the program's host path

  bool ok() const { return error == 0; }
};

/// What is at a DOS path, looked at without opening it.
struct EntryInfo {
  FileId id;
  bool directory = false;
  bool regular = false;
  bool symbolic_link = false;  // the path's last part is a link (what it leads to is told)
  bool readable = false;       // this process may read it (a directory: list it)
  bool writable = false;       // this process may write it (a directory: make names in it)
  bool executable = false;     // this process may run it (a directory: search it)
  int64_t size = 0;
  LocalTime modified;       // the local date and time of its last change
  int64_t modified_ns = 0;  // the same, st_mtim in nanoseconds since 1970
};

class Dos : public Clock {
 public:
  Dos() = default;
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;
  virtual ~Dos() = default;

  /// Opens an existing file. Stops with 2, 3, 4, 5, ... on failure; in the
  /// modes kRead and kReadWrite with 5, without waiting, when it is no
  /// regular file (a FIFO, a device, a directory).
  virtual FileHandle Open(std::string_view dos_path, OpenMode mode,
                          Site site = std::source_location::current()) = 0;
  /// Reads up to `n` bytes at the file's position and advances; returns the
  /// count, 0 at the end of the file.
  virtual size_t Read(FileHandle f, void* buf, size_t n,
                      Site site = std::source_location::current()) = 0;
  /// Reads at the file's position until `n` bytes are had or the file
  /// ends; returns the count.
  size_t ReadFully(FileHandle f, void* buf, size_t n, Site site = std::source_location::current()) {
    size_t got = 0;
    while (got < n) {
      size_t r = Read(f, static_cast<char*>(buf) + got, n - got, site);
      if (r == 0) break;
      got += r;
    }
    return got;
  }
  /// Writes all `n` bytes at the file's position (the end, in append mode)
  /// in one system call where the system allows; a short write stops with 101.
  virtual void Write(FileHandle f, const void* buf, size_t n,
                     Site site = std::source_location::current()) = 0;
  /// Moves the position to byte `offset` from the start (not beyond 2^31).
  virtual void Seek(FileHandle f, int64_t offset, Site site = std::source_location::current()) = 0;
  /// The file's length in bytes.
  virtual int64_t Size(FileHandle f, Site site = std::source_location::current()) = 0;
  /// The open file's stamp: its device, inode, length and times.
  virtual FileStamp Stamp(FileHandle f, Site site = std::source_location::current()) = 0;
  /// Makes a file of the program's own (its crash journal), empty, open for
  /// reading and writing; one that is there is emptied. Never used on a BBS
  /// file.
  virtual FileHandle Create(std::string_view dos_path,
                            Site site = std::source_location::current()) = 0;
  /// Writes what was written to the file through to the disk.
  virtual void Sync(FileHandle f, Site site = std::source_location::current()) = 0;
  /// Sets what was written to the file going to the disk, without waiting
  /// for it, so that the Syncs of several files that follow wait for their
  /// writing together rather than one after another. Only a hint: it never
  /// stops, and a Sync is still what makes the file durable.
  virtual void StartSync(FileHandle f) { (void)f; }
  /// Writes the directory's entries (names made, moved or erased in it)
  /// through to the disk. An empty path is the current directory, as
  /// everywhere a directory is named (an empty TAG_UL_DIR or HS_UL_DIR).
  virtual void SyncDirectory(std::string_view dos_dir,
                             Site site = std::source_location::current()) = 0;
  /// Writes through to the disk the entries of every directory in which
  /// this program made, erased or moved in a name since that directory was
  /// last synced, each directory once. A rename counts as a change of the
  /// directory that gains the name (file systems keep a rename whole, and
  /// its sync there makes it durable); a move made as a link and an unlink
  /// changes both.
  virtual void SyncChangedDirectories(Site site = std::source_location::current()) = 0;
  /// Cuts the file to `length` bytes.
  virtual void Truncate(FileHandle f, int64_t length,
                        Site site = std::source_location::current()) = 0;
  virtual void Close(FileHandle f, Site site = std::source_location::current()) = 0;

  /// Opens (kRead or kReadWrite), for a move or an erase, the file at
  /// `dos_path` only when the
  /// path names a regular file directly inside the directory `dos_dir` (the
  /// same host directory), that is no symbolic link, has no other hard
  /// link and is none of the files this run has opened with Open; says
  /// what it found otherwise, opening nothing. The file is held by its
  /// directory, so that a later move or erase acts on this entry and no
  /// other. Stops when a directory on the way is missing (3), cannot be
  /// searched or listed (5), or the file cannot be opened for reading and
  /// writing.
  virtual ReceivedFile OpenReceived(std::string_view dos_path, std::string_view dos_dir,
                                    OpenMode mode, Site site = std::source_location::current()) = 0;
  /// Moves a file opened by OpenReceived to `to`; never replaces an existing
  /// one (5 when the target name is taken, also in another letter case; 17
  /// across file systems). The handle stays open.
  void MoveReceived(FileHandle f, std::string_view to,
                    Site site = std::source_location::current()) {
    if (!MoveReceivedIfFree(f, to, site)) {
      RunTimeError(kAccessDenied,
                   {"moving the received file to", std::string(to), HostPathForReport(to)}, site);
    }
  }
  /// MoveReceived, except that a target name that is taken (also in another
  /// letter case, also when it is taken between a test and the move) moves
  /// nothing and gives false, and does not stop.
  virtual bool MoveReceivedIfFree(FileHandle f, std::string_view to,
                                  Site site = std::source_location::current()) = 0;
  /// A new descriptor that can only read the file opened by OpenReceived
  /// (or OpenToRead) as `f`, whatever the mode it was opened in, to be
  /// handed to another program; none when it cannot be had. Stops only for
  /// a handle that neither gave.
  virtual UniqueFd ReadOnlyDescriptor(FileHandle f,
                                      Site site = std::source_location::current()) = 0;
  /// The host path of the file opened by OpenReceived as `f`, to be handed
  /// to another program. Stops only for a handle that OpenReceived did not
  /// give.
  virtual std::string ReceivedHostPath(FileHandle f,
                                       Site site = std::source_location::current()) = 0;
  /// The host path of the program at `dos_path`, to be run; the DOS error
  /// instead when the path leads nowhere. Never stops.
  virtual ProgramPath ResolveProgram(std::string_view dos_path) = 0;
  /// Erases a file opened by OpenReceived. The handle stays open.
  virtual void EraseReceived(FileHandle f, Site site = std::source_location::current()) = 0;
  /// Deletes a file.
  virtual void Erase(std::string_view dos_path, Site site = std::source_location::current()) = 0;
  /// Gives a file of the program's own (never a BBS file nor a received
  /// one) the name `to`; never replaces: false, nothing renamed, when `to`
  /// is taken (also in another letter case). Stops as Open does when
  /// `from` cannot be found.
  virtual bool RenameIfFree(std::string_view from, std::string_view to,
                            Site site = std::source_location::current()) = 0;
  /// The identity of the directory `dos_dir` (empty: the current
  /// directory), a symbolic link followed; nothing when there is no such
  /// directory (a name on the way or the last one missing, or no
  /// directory). Stops when it cannot be looked at (5, 162, ...): what
  /// rests on it must not take an I/O error for "another directory".
  virtual std::optional<FileId> DirectoryId(std::string_view dos_dir,
                                            Site site = std::source_location::current()) = 0;
  /// Makes the directory `dos_path` of the program's own (its last part as
  /// spelled, never a name found with its letters folded) when nothing has
  /// that name, writable by its owner only; says what has the name then:
  /// the directory made now, a directory that was there, or anything else
  /// (a file, a symbolic link), which it leaves as it is. Stops when its
  /// directory cannot be found (3) or nothing can be made in it (5).
  virtual OwnDirectory MakeOwnDirectory(std::string_view dos_path,
                                        Site site = std::source_location::current()) = 0;
  /// Keeps a name for the program's own files, whether or not such a file
  /// exists: `dos_path`'s last part in its directory, where each "?" stands
  /// for any one character and letters are compared folded. Stops when the
  /// directory cannot be found (3).
  virtual void ReserveName(std::string_view dos_path,
                           Site site = std::source_location::current()) = 0;
  /// Whether `dos_path` names, in the same host directory, a name kept with
  /// ReserveName; false when its directory is not there. Stops when a
  /// directory on the way cannot be searched or looked at.
  virtual bool IsReservedName(std::string_view dos_path) = 0;
  /// A directory search for the name: true when an entry of any kind (a
  /// directory included) is found, false when the name or a directory on
  /// the way is missing. Stops when a directory cannot be searched or
  /// listed (5), and at the console break.
  virtual bool FileExists(std::string_view dos_path) = 0;
  /// The names of the entries of a directory, of any kind, without "." and
  /// "..", in byte order. Stops with 3 when there is no such directory, 5
  /// when it cannot be read.
  virtual std::vector<std::string> ListDirectory(std::string_view dos_dir,
                                                 Site site = std::source_location::current()) = 0;

  /// The regular files directly inside the directory (a symbolic link is
  /// none), in byte order of their names, each with its stamp as it was
  /// when listed. Stops as ListDirectory.
  virtual std::vector<DirectoryFile> ListFiles(std::string_view dos_dir,
                                               Site site = std::source_location::current()) {
    (void)dos_dir;
    (void)site;
    return {};
  }
  /// The identity and stamp of the directory `dos_dir` (its change time
  /// moves whenever a name is made in it, erased or moved), looked at
  /// afresh; nothing when it is no directory or cannot be looked at.
  /// Never stops.
  virtual std::optional<FileStamp> DirectoryStamp(std::string_view dos_dir) {
    (void)dos_dir;
    return std::nullopt;
  }
  /// Opens for reading the regular file of exactly the name `name` in the
  /// directory `dos_dir` (no symbolic link followed, letters not folded): a
  /// file of the BBS that the program only reads. It does not become a file
  /// the run uses. Nothing when there is no such file, it is no regular
  /// file, or it cannot be opened; stops only at the console break.
  virtual std::optional<FileHandle> OpenToRead(std::string_view dos_dir, std::string_view name,
                                               Site site = std::source_location::current()) {
    (void)dos_dir;
    (void)name;
    (void)site;
    return std::nullopt;
  }
  /// Gives a file of the program's own the name `to`, in place of a file of
  /// its own of that name, if there is one (an earlier version of it), in
  /// one step: at every moment `to` names the one or the other.
  virtual void ReplaceOwnFile(std::string_view from, std::string_view to,
                              Site site = std::source_location::current()) {
    (void)from;
    (void)to;
    RunTimeError(kAccessDenied, site);
  }

  /// Takes or gives back an exclusive lock on `length` bytes of an open
  /// file from byte `offset` (`length` 0: to the end, however far the file
  /// grows), shared by every process that opens the same file. Waits a
  /// bounded time for another holder, then stops. On a file system that
  /// keeps no locks, goes on unlocked.
  virtual void Lock(FileHandle f, int64_t offset, int64_t length,
                    Site site = std::source_location::current()) = 0;
  virtual void Unlock(FileHandle f, int64_t offset, int64_t length,
                      Site site = std::source_location::current()) = 0;

  /// Takes an exclusive lock on the directory `dos_dir` itself (empty: the
  /// current directory), no file in it, against every other process that
  /// asks for it; it is held until the program ends, and goes with it
  /// however it ends (a kill included). Waits up to `wait` for another
  /// holder: false when one still holds it then. On a file system that
  /// keeps no such locks, goes on unlocked (true). Stops when the
  /// directory cannot be found or opened.
  virtual bool LockDirectory(std::string_view dos_dir, std::chrono::milliseconds wait,
                             Site site = std::source_location::current()) {
    (void)dos_dir;
    (void)wait;
    (void)site;
    return true;
  }
  /// Whether another process holds the lock of LockDirectory on `dos_dir`
  /// now. Only looks: never waits, never keeps a lock; false when it
  /// cannot tell. Never stops.
  virtual bool DirectoryLockHeld(std::string_view dos_dir) {
    (void)dos_dir;
    return false;
  }

  /// A handle on standard input, output or error (0, 1 or 2), for the local
  /// screen. Written with Write; never closed.
  virtual FileHandle StandardHandle(int fd) = 0;
  /// A handle on standard output or error (1 or 2) for the local screen:
  /// like StandardHandle, except that its writes never wait. What a pipe or
  /// a terminal cannot take at once (a pipe that nobody reads, a terminal
  /// stopped with Ctrl-S) is dropped; any other failure stops as in Write.
  virtual FileHandle ScreenHandle(int fd) { return StandardHandle(fd); }

  /// What is at `dos_path` (a symbolic link followed); nothing when there
  /// is no such entry or it cannot be looked at. Never stops.
  virtual std::optional<EntryInfo> LookAt(std::string_view dos_path) {
    (void)dos_path;
    return std::nullopt;
  }

  /// The host path that `dos_path` stands for, for a report to the sysop:
  /// the entry, else the name it would have in its directory; empty when
  /// not even the directory is found. Never stops.
  virtual std::string HostPathForReport(std::string_view dos_path) {
    (void)dos_path;
    return "";
  }
};

/// A Dos that forwards every call to another one, so that a test can
/// override only the call it breaks or watches.
class DosWrapper : public Dos {
 public:
  explicit DosWrapper(Dos& target) : target_(target) {}

  FileHandle Open(std::string_view p, OpenMode m, Site s) override { return target_.Open(p, m, s); }
  size_t Read(FileHandle f, void* b, size_t n, Site s) override { return target_.Read(f, b, n, s); }
  void Write(FileHandle f, const void* b, size_t n, Site s) override { target_.Write(f, b, n, s); }
  void Seek(FileHandle f, int64_t o, Site s) override { target_.Seek(f, o, s); }
  int64_t Size(FileHandle f, Site s) override { return target_.Size(f, s); }
  FileStamp Stamp(FileHandle f, Site s) override { return target_.Stamp(f, s); }
  FileHandle Create(std::string_view p, Site s) override { return target_.Create(p, s); }
  void Sync(FileHandle f, Site s) override { target_.Sync(f, s); }
  void StartSync(FileHandle f) override { target_.StartSync(f); }
  void SyncDirectory(std::string_view d, Site s) override { target_.SyncDirectory(d, s); }
  void SyncChangedDirectories(Site s) override { target_.SyncChangedDirectories(s); }
  void Truncate(FileHandle f, int64_t l, Site s) override { target_.Truncate(f, l, s); }
  void Close(FileHandle f, Site s) override { target_.Close(f, s); }
  ReceivedFile OpenReceived(std::string_view p, std::string_view d, OpenMode m, Site s) override {
    return target_.OpenReceived(p, d, m, s);
  }
  bool MoveReceivedIfFree(FileHandle f, std::string_view to, Site s) override {
    return target_.MoveReceivedIfFree(f, to, s);
  }
  UniqueFd ReadOnlyDescriptor(FileHandle f, Site s) override {
    return target_.ReadOnlyDescriptor(f, s);
  }
  std::string ReceivedHostPath(FileHandle f, Site s) override {
    return target_.ReceivedHostPath(f, s);
  }
  ProgramPath ResolveProgram(std::string_view p) override { return target_.ResolveProgram(p); }
  void EraseReceived(FileHandle f, Site s) override { target_.EraseReceived(f, s); }
  void Erase(std::string_view p, Site s) override { target_.Erase(p, s); }
  bool RenameIfFree(std::string_view f, std::string_view t, Site s) override {
    return target_.RenameIfFree(f, t, s);
  }
  std::optional<FileId> DirectoryId(std::string_view d, Site s) override {
    return target_.DirectoryId(d, s);
  }
  OwnDirectory MakeOwnDirectory(std::string_view p, Site s) override {
    return target_.MakeOwnDirectory(p, s);
  }
  void ReserveName(std::string_view p, Site s) override { target_.ReserveName(p, s); }
  bool IsReservedName(std::string_view p) override { return target_.IsReservedName(p); }
  bool FileExists(std::string_view p) override { return target_.FileExists(p); }
  std::vector<std::string> ListDirectory(std::string_view d, Site s) override {
    return target_.ListDirectory(d, s);
  }
  std::vector<DirectoryFile> ListFiles(std::string_view d, Site s) override {
    return target_.ListFiles(d, s);
  }
  std::optional<FileStamp> DirectoryStamp(std::string_view d) override {
    return target_.DirectoryStamp(d);
  }
  std::optional<FileHandle> OpenToRead(std::string_view d, std::string_view n, Site s) override {
    return target_.OpenToRead(d, n, s);
  }
  void ReplaceOwnFile(std::string_view f, std::string_view t, Site s) override {
    target_.ReplaceOwnFile(f, t, s);
  }
  void Lock(FileHandle f, int64_t o, int64_t n, Site s) override { target_.Lock(f, o, n, s); }
  void Unlock(FileHandle f, int64_t o, int64_t n, Site s) override { target_.Unlock(f, o, n, s); }
  bool LockDirectory(std::string_view d, std::chrono::milliseconds w, Site s) override {
    return target_.LockDirectory(d, w, s);
  }
  bool DirectoryLockHeld(std::string_view d) override { return target_.DirectoryLockHeld(d); }
  FileHandle StandardHandle(int fd) override { return target_.StandardHandle(fd); }
  FileHandle ScreenHandle(int fd) override { return target_.ScreenHandle(fd); }
  LocalTime Now() override { return target_.Now(); }
  std::optional<EntryInfo> LookAt(std::string_view p) override { return target_.LookAt(p); }
  std::string HostPathForReport(std::string_view p) override {
    return target_.HostPathForReport(p);
  }

 protected:
  Dos& target_;
};

}  // namespace tovra

#endif  // TOVRA_DOS_DOS_H_
