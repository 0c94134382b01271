#include "dos/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "dos/directory_views.h"
#include "dos/dos.h"
#include "dos/errno_map.h"
#include "dos/folded_names.h"
#include "textutil/printable.h"

namespace tovra {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsDriveAlone(std::string_view text) { return text.size() == 2 && text[1] == ':'; }

// The path as the resolver walks it: up to its first NUL, and without the
// blanks at the end of each component.
std::string PathText(std::string_view dos_path) {
  dos_path = dos_path.substr(0, dos_path.find('\0'));
  std::string out;
  out.reserve(dos_path.size());
  for (char c : dos_path) {
    if (IsSeparator(c)) out.resize(DosName(out).size());
    out += c;
  }
  out.resize(DosName(out).size());
  return out;
}

// The form that SameDosDirectory compares: letters folded, one backslash
// for every run of separators, no blank at the end of a component, no
// final separator but the root's ("\", "C:\").
std::string DirectoryForm(std::string_view dir) {
  std::string out;
  for (char c : DosName(dir)) {
    if (!IsSeparator(c)) {
      out += Fold(c);
      continue;
    }
    out.resize(DosName(out).size());
    if (out.empty() || out.back() != '\\') out += '\\';
  }
  const bool root = out == "\\" || (out.size() == 3 && out[1] == ':' && out[2] == '\\');
  if (!root && !out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// True when `path` is `root` or lies below it (both normalised).
bool Inside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

std::string Join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out != "/") out += '/';
  out.append(name);
  return out;
}

std::vector<std::string_view> Components(std::string_view rest) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !IsSeparator(rest[j])) ++j;
    if (j > i) parts.push_back(rest.substr(i, j - i));
    i = j;
  }
  return parts;
}

// The absolute, normalised form of `path`, with symbolic links resolved when
// it exists.
std::string Canonical(std::string_view path, std::string_view base) {
  std::string normal = NormaliseHostPath(path, base);
  std::unique_ptr<char, decltype(&free)> real(realpath(normal.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : normal;
}

// The error for a directory on the way that cannot be used.
int WayError(int err) {
  if (err == ENOENT || err == ENOTDIR || err == ELOOP) return kPathNotFound;
  return DosErrorFromErrno(err);
}

// Looks `name` up in `dir`: as spelled, else folded. Sets `path` to the
// entry's host path, and `directory` when the entry was seen to be a
// directory itself (no link), with `st` what was seen; returns 0 or a DOS
// error number.
int LookUp(DirectoryViews& views, const std::string& dir, std::string_view name, bool last,
           std::string* path, struct stat* st, bool* directory) {
  *directory = false;
  if (name.size() > NAME_MAX) return kPathNotFound;
  std::string spelled = Join(dir, name);
  if (fstatat(AT_FDCWD, spelled.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0) {
    *path = std::move(spelled);
    *directory = S_ISDIR(st->st_mode);
    return 0;
  }
  if (errno != ENOENT) return WayError(errno);
  std::string found;
  int err = views.Find(dir, name, &found);
  if (err == ENOENT) return last ? kFileNotFound : kPathNotFound;
  if (err != 0) return WayError(err);
  *path = Join(dir, found);
  return 0;
}

// 0 when `dir` is a directory, else the DOS error number; `st` is what
// was seen of it.
int CheckDirectory(const std::string& dir, struct stat* st) {
  if (stat(dir.c_str(), st) != 0) return WayError(errno);
  return S_ISDIR(st->st_mode) ? 0 : kPathNotFound;
}

}  // namespace

std::string_view DosName(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

bool IsBareFileName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || DosName(name).size() != name.size()) {
    return false;
  }
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return IsSeparator(c) || c == ':' || IsControlCharacter(c); });
}

DosPathParts SplitDosPath(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  if (cut != std::string_view::npos) {
    ++cut;
  } else {
    cut = path.size() >= 2 && path[1] == ':' ? 2 : 0;  // "C:NAME": the drive's directory
  }
  return {path.substr(0, cut), path.substr(cut)};
}

std::string InDirectory(std::string_view dir, std::string_view name) {
  std::string out(DosName(dir));
  if (!out.empty() && !IsSeparator(out.back()) && !IsDriveAlone(out)) out += '\\';
  out.append(DosName(name));
  return out;
}

std::string AfterPrefix(std::string_view prefix, std::string_view name) {
  std::string out(DosName(prefix));
  out.append(DosName(name));
  return out;
}

bool SameDosText(std::string_view a, std::string_view b) { return DosName(a) == DosName(b); }

bool SameDosDirectory(std::string_view a, std::string_view b) {
  return DirectoryForm(a) == DirectoryForm(b);
}

bool IsDirectlyIn(std::string_view path, std::string_view dir) {
  DosPathParts parts = SplitDosPath(path);
  return IsBareFileName(parts.name) && SameDosDirectory(parts.dir, dir);
}

std::string NormaliseHostPath(std::string_view path, std::string_view base) {
  std::string whole;
  if (path.empty() || path[0] != '/') {
    whole.assign(base);
    whole += '/';
  }
  whole.append(path);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < whole.size()) {
    size_t j = whole.find('/', i);
    if (j == std::string::npos) j = whole.size();
    std::string_view part(whole.data() + i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out.append(part);
  }
  return out.empty() ? "/" : out;
}

struct DosPathResolver::Walk {
  std::string floor;  // the root of the drive; ".." stops here
  std::string dir;    // where the walk stands
  std::string last;   // a new name: the last component, not looked up
  // What was seen of `dir` by its look-up, when that found a directory
  // (no link): it needs no second look to be known as one.
  bool seen_directory = false;
  struct stat seen {};
};

DosPathResolver::DosPathResolver(const PosixDosOptions& options)
    : views_(options.keep_directory_views) {
  std::string process_cwd;
  if (char* cwd = getcwd(nullptr, 0)) {
    process_cwd = cwd;
    free(cwd);
  } else {
    process_cwd = "/";
  }
  const std::string& given = options.current_directory;
  current_directory_ = Canonical(given.empty() ? process_cwd : given, process_cwd);
  for (const auto& [letter, dir] : options.drives) {
    if (!IsAsciiLetter(letter) || dir.empty()) continue;
    drives_[Fold(letter)] = Canonical(dir, current_directory_);
  }
}

const std::string& DosPathResolver::CurrentDriveRoot() const {
  static const std::string kHostRoot = "/";
  const std::string* best = &kHostRoot;
  for (const auto& [letter, dir] : drives_) {
    if (Inside(current_directory_, dir) && (best == &kHostRoot || dir.size() > best->size())) {
      best = &dir;
    }
  }
  return *best;
}

int DosPathResolver::Start(std::string_view* rest, Walk* walk) const {
  if (rest->size() >= 2 && (*rest)[1] == ':') {
    char letter = (*rest)[0];
    if (!IsAsciiLetter(letter)) return kPathNotFound;
    auto it = drives_.find(Fold(letter));
    if (it == drives_.end()) return kPathNotFound;
    rest->remove_prefix(2);
    walk->floor = it->second;
    bool rooted = !rest->empty() && IsSeparator((*rest)[0]);
    walk->dir =
        (!rooted && Inside(current_directory_, it->second)) ? current_directory_ : it->second;
    return 0;
  }
  walk->floor = CurrentDriveRoot();
  bool rooted = !rest->empty() && IsSeparator((*rest)[0]);
  walk->dir = rooted ? walk->floor : current_directory_;
  return 0;
}

int DosPathResolver::Follow(std::string_view rest, bool new_name, Walk* walk) const {
  // "." and ".." are taken lexically, as DOS does: "X\.." names the
  // directory that holds X whether or not X exists. ".." never climbs above
  // the floor.
  std::vector<std::string_view> written = Components(rest);
  std::vector<std::string_view> parts;
  for (std::string_view part : written) {
    if (part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (!parts.empty()) {
      parts.pop_back();
    } else if (walk->dir.size() > walk->floor.size()) {
      size_t slash = walk->dir.rfind('/');
      walk->dir.erase(slash == 0 ? 1 : slash);
    }
  }
  bool ends_on_directory = (!rest.empty() && IsSeparator(rest.back())) ||
                           (!written.empty() && (written.back() == "." || written.back() == ".."));
  // A new name is the last component; a path that ends on a directory
  // leaves none.
  if (new_name && !ends_on_directory && !parts.empty()) {
    walk->last = std::string(parts.back());
    parts.pop_back();
  }
  walk->seen_directory = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = !new_name && i + 1 == parts.size();
    std::string next;
    if (int err =
            LookUp(views_, walk->dir, parts[i], last, &next, &walk->seen, &walk->seen_directory)) {
      return err;
    }
    walk->dir = std::move(next);
  }
  // A walk that ends on the start or after a separator, "." or "..", and
  // the directory of a new name, must stand on a directory: one its last
  // look-up saw as a directory (not a link) is one.
  if (new_name || parts.empty() || ends_on_directory) {
    if (walk->seen_directory && !parts.empty()) return 0;
    walk->seen_directory = false;
    if (int err = CheckDirectory(walk->dir, &walk->seen)) return err;
    walk->seen_directory = true;
  }
  return 0;
}

HostPath DosPathResolver::ResolveExisting(std::string_view dos_path) const {
  const std::string text = PathText(dos_path);
  dos_path = text;
  if (dos_path.empty()) return {kFileNotFound, {}};
  Walk walk;
  if (int err = Start(&dos_path, &walk)) return {err, {}};
  if (int err = Follow(dos_path, false, &walk)) return {err, {}};
  return {0, std::move(walk.dir)};
}

HostPath DosPathResolver::ResolveNew(std::string_view dos_path) const {
  const std::string text = PathText(dos_path);
  dos_path = text;
  if (dos_path.empty()) return {kFileNotFound, {}};
  Walk walk;
  if (int err = Start(&dos_path, &walk)) return {err, {}};
  if (int err = Follow(dos_path, true, &walk)) return {err, {}};
  // No name, or "." or "..": an existing directory, so taken.
  if (walk.last.empty()) return {kAccessDenied, {}};
  if (walk.last.size() > NAME_MAX) return {kPathNotFound, {}};
  std::string path = Join(walk.dir, walk.last);
  // The name as spelled is one of those the folded test finds: it is not
  // looked for apart (the move that never replaces is the last guard).
  std::string found;
  int err = views_.Find(walk.dir, walk.last, &found);
  if (err == 0) return {kAccessDenied, {}};
  if (err != ENOENT) return {WayError(err), {}};
  return {0, std::move(path)};
}

int DosPathResolver::FindEntry(const std::string& dir, int dir_fd, std::string_view name,
                               std::string* found, struct stat* st) const {
  std::string spelled(name);
  if (fstatat(dir_fd, spelled.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0) {
    *found = std::move(spelled);
    return 0;
  }
  if (errno != ENOENT) return errno;
  if (int err = views_.Find(dir, name, found)) return err;
  return fstatat(dir_fd, found->c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

EntryPath DosPathResolver::ResolveEntry(std::string_view dos_path) const {
  const std::string text = PathText(dos_path);
  dos_path = text;
  if (dos_path.empty()) return {kFileNotFound, {}, {}, {}};
  Walk walk;
  if (int err = Start(&dos_path, &walk)) return {err, {}, {}, {}};
  if (int err = Follow(dos_path, true, &walk)) return {err, {}, {}, {}};
  if (walk.last.size() > NAME_MAX) return {kPathNotFound, {}, {}, {}};
  EntryPath entry{0, std::move(walk.dir), std::move(walk.last), {}};
  entry.dir_id =
      FileId{static_cast<uint64_t>(walk.seen.st_dev), static_cast<uint64_t>(walk.seen.st_ino)};
  return entry;
}

}  // namespace tovra
