// DOS paths on the host: the one place that turns a DOS path, as the BBS
// files, tovra.cfg and HS.LOG carry it, into a host path.
//
// Both `\` and `/` separate components. A drive letter X: (either case)
// names the host directory that TOVRA_DRIVE_X maps; a path without a drive
// starts at the current directory, or, when rooted, at the root of the
// current drive (the deepest mapped drive holding the current directory,
// else the host root). "C:NAME" starts at the current directory when that
// lies on drive C, else at C's root. Each component is looked up as spelled,
// and when absent, as the first name in byte order that equals it with ASCII
// letters folded. "." and ".." are taken lexically, as DOS does, and never
// climb above the root of the drive the path starts on (the host root for a
// path on no mapped drive). A path ends at its first NUL byte, as a DOS
// path string does, and blanks at the end of a component, or of the whole
// path, are no part of it, as MS-DOS pads names with blanks.
//
// Here too is the rest of what a DOS name is, which the program asks
// wherever it makes or reads one: a bare file name, a name in a directory,
// a setting joined with a name as text, and when two texts name one
// directory.
#ifndef TOVRA_DOS_DOS_PATH_H_
#define TOVRA_DOS_DOS_PATH_H_

#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "dos/directory_views.h"
#include "dos/folded_names.h"
#include "dos/posix_dos.h"

namespace tovra {

/// `text` without the blanks at its end: what MS-DOS takes of a name, a
/// path component or a whole path (a path value of tovra.cfg, word 10 of an
/// HS.LOG line), since it pads names with blanks.
std::string_view DosName(std::string_view text);

/// Whether `name` is a bare file name that keeps a move's target inside its
/// directory: not empty, no separator, no drive, no control character, no
/// blank at its end, not "." or "..".
bool IsBareFileName(std::string_view name);

/// A DOS path cut before its last component: `dir` runs up to and with its
/// last separator, or the drive of "C:NAME", and is empty for a bare name;
/// `name` is the rest.
struct DosPathParts {
  std::string_view dir;
  std::string_view name;
};
DosPathParts SplitDosPath(std::string_view path);

/// The DOS path of `name` in the directory that `dir` names, whether or not
/// `dir` ends with its separator (a directory setting such as HS_UL_DIR):
/// `dir` and `name` with a backslash between, none after an empty `dir`
/// (the current directory), a drive alone ("C:") or a final separator; the
/// blanks at the end of either no part of it.
std::string InDirectory(std::string_view dir, std::string_view name);

/// `prefix` immediately followed by `name`, as the BBS joins TAG_UL_DIR and
/// a name: a text joined as it is, only the blanks at the end of either are
/// no part of it.
std::string AfterPrefix(std::string_view prefix, std::string_view name);

/// Whether two path values are the same text as DOS takes them: equal
/// exactly, letter case and every separator counting, the blanks at their
/// ends aside.
bool SameDosText(std::string_view a, std::string_view b);

/// Whether the two texts are DOS forms of one directory: equal with their
/// letters folded, `\` and `/` alike, runs of separators as one, blanks at
/// the end of a component no part of it, and a final separator (other than
/// the root's) left off.
bool SameDosDirectory(std::string_view a, std::string_view b);

/// Whether `path` is a bare file name directly in the directory `dir`, in
/// any of its DOS forms (SameDosDirectory).
bool IsDirectlyIn(std::string_view path, std::string_view dir);

/// A resolved path: the host path, or the DOS error number that the lookup
/// gives (2 the entry itself is missing; 3 a directory on the way is missing
/// or is no directory, the drive is not mapped, a name is too long; 5 access
/// refused or, for a new name, the name is taken).
struct HostPath {
  int error = 0;
  std::string path;

  bool ok() const { return error == 0; }
};

/// A path taken apart: the host directory that holds its last component,
/// and that component as spelled (empty when the path ends on a
/// directory), or the DOS error number of the directory's lookup.
struct EntryPath {
  int error = 0;
  std::string dir;
  std::string name;
  /// The identity of the directory `dir` as the look-up saw it.
  FileId dir_id;

  bool ok() const { return error == 0; }
};

class DosPathResolver {
 public:
  /// Takes the current directory and the drive directories as absolute,
  /// normalised host paths (symbolic links resolved where they exist), so
  /// that "lies on drive C" is a plain prefix test. A relative drive
  /// directory is taken from the current directory, an empty current
  /// directory is the process's own.
  explicit DosPathResolver(const PosixDosOptions& options);
  DosPathResolver(const DosPathResolver&) = delete;
  DosPathResolver& operator=(const DosPathResolver&) = delete;

  /// The host path of an existing entry of any kind.
  HostPath ResolveExisting(std::string_view dos_path) const;

  /// The host path for a new name (the target of a move): the directories on
  /// the way must exist, the last component keeps its spelling, and the name
  /// counts as taken (5) when any name in its directory equals it with
  /// letters folded.
  HostPath ResolveNew(std::string_view dos_path) const;

  /// The directory that holds the path's last component, which is not
  /// looked up.
  EntryPath ResolveEntry(std::string_view dos_path) const;

  /// `name` in the directory at the host path `dir`, open as `dir_fd`: as
  /// spelled when it is there, else folded. Returns 0 and sets `found` and
  /// `st` (the entry itself, not what a link points to), ENOENT, or the
  /// errno of a directory that cannot be searched or listed.
  int FindEntry(const std::string& dir, int dir_fd, std::string_view name, std::string* found,
                struct stat* st) const;

  /// Makes a change of the entries of the host directory `dir` (`change`
  /// returns 0 or an errno) that the folded look-ups know of afterwards:
  /// `made` is the name it makes there, if any; `after_others` as in
  /// DirectoryViews::Change.
  int Change(const std::string& dir, std::string_view made, bool after_others,
             const std::function<int()>& change) const {
    return views_.Change(dir, made, after_others, change);
  }

  /// Notes that the run has just made the directory at the host path
  /// `dir` (DirectoryViews::Made).
  void Made(const std::string& dir) const { views_.Made(dir); }

  const std::string& current_directory() const { return current_directory_; }
  const std::map<char, std::string>& drives() const { return drives_; }

 private:
  struct Walk;

  // Finds where the path starts, taking the drive off `rest`; returns 0 or
  // a DOS error number.
  int Start(std::string_view* rest, Walk* walk) const;
  // Walks the components of `rest`, all but the last when `new_name` (that
  // one is left in the walk); returns 0 or a DOS error number.
  int Follow(std::string_view rest, bool new_name, Walk* walk) const;
  // The root of the current drive: the deepest mapped drive holding the
  // current directory, else "/".
  const std::string& CurrentDriveRoot() const;

  std::string current_directory_;
  std::map<char, std::string> drives_;
  // What the folded look-ups know of each directory, kept for the run.
  mutable DirectoryViews views_;
};

/// `path` made absolute against `base` and normalised lexically (no ".",
/// "..", empty components or trailing slash); "/" for the root.
std::string NormaliseHostPath(std::string_view path, std::string_view base);

}  // namespace tovra

#endif  // TOVRA_DOS_DOS_PATH_H_
