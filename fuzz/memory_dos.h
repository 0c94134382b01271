// A Dos over files held in memory, for the fuzz checks: no disk, no
// process state, the same result on every run.
//
// Names are compared with their letters folded to upper case, "/" taken as
// "\\", "." and ".." resolved lexically, and a path without a drive taken
// from the root of C: (which stands for the current directory). An open file
// keeps its bytes when its name is erased or moved, as on Linux. A read
// returns at most `max_read` bytes, so that a check can cut the file into
// pieces of any size. A directory is there when a file lies in it, and lists
// the names of its files as they are kept (folded).
#ifndef TOVRA_FUZZ_MEMORY_DOS_H_
#define TOVRA_FUZZ_MEMORY_DOS_H_

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "dos/dos.h"
#include "dos/folded_names.h"

namespace tovra::fuzz {

class MemoryDos : public Dos {
 public:
  using Bytes = std::shared_ptr<std::string>;

  /// A read returns at most this many bytes.
  size_t max_read = SIZE_MAX;
  /// Opening a missing file makes it, empty (the files that a transfer log
  /// names are then always there).
  bool create_missing = false;
  /// Everything written to standard output and standard error.
  std::string screen;
  /// Each move and erase, in order.
  struct Change {
    std::string from;  // the name moved or erased
    std::string to;    // the new name; empty for an erase

    bool operator==(const Change&) const = default;
  };
  std::vector<Change> log;
  LocalTime now{1995, 3, 5, 14, 5, 0};

  /// The name by which a path is kept: e.g. "..\\hsup\\.\\a.zip" is
  /// "C:\\HSUP\\A.ZIP".
  static std::string Folded(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c == '/') c = '\\';
    }
    std::string drive = "C:";
    if (key.size() >= 2 && key[1] == ':') {
      drive = key.substr(0, 2);
      key.erase(0, 2);
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= key.size()) {
      size_t j = key.find('\\', i);
      if (j == std::string::npos) j = key.size();
      std::string part = key.substr(i, j - i);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      i = j + 1;
    }
    std::string out = drive;
    for (const std::string& part : parts) out += "\\" + part;
    return parts.empty() ? out + "\\" : out;
  }

  /// The last component of a name kept by Folded.
  static std::string EntryName(const std::string& folded) {
    return folded.substr(folded.rfind('\\') + 1);
  }

  /// The directory that holds the entry of a name kept by Folded.
  static std::string DirectoryOf(const std::string& folded) {
    size_t slash = folded.rfind('\\');
    return folded.substr(0, slash == 2 ? 3 : slash);
  }

  /// Makes (or replaces) a file; returns its bytes, which stay the file's
  /// own while it is open.
  Bytes Put(std::string_view name, std::string_view bytes) {
    Bytes b = std::make_shared<std::string>(bytes);
    files_[Folded(name)] = b;
    return b;
  }
  /// The bytes of a file, or null.
  Bytes Find(std::string_view name) const {
    auto it = files_.find(Folded(name));
    return it == files_.end() ? nullptr : it->second;
  }
  /// The number of files open (standard handles not counted).
  int OpenCount() const {
    int n = 0;
    for (const Handle& h : handles_) n += h.open ? 1 : 0;
    return n;
  }

  FileHandle Open(std::string_view dos_path, OpenMode mode, Site site) override {
    Bytes b = Find(dos_path);
    if (!b) {
      if (!create_missing || dos_path.empty()) RunTimeError(kFileNotFound, site);
      b = Put(dos_path, "");
    }
    run_files_.push_back(b);
    handles_.push_back(Handle{b, mode, 0, true, {}});
    return static_cast<FileHandle>(handles_.size() - 1) + kFirstHandle;
  }

  ReceivedFile OpenReceived(std::string_view dos_path, std::string_view dos_dir, OpenMode mode,
                            Site site) override {
    (void)site;
    const std::string name = Folded(dos_path);
    if (DirectoryOf(name) != Folded(dos_dir) || name == Folded(dos_dir)) {
      return {name == Folded(dos_dir) ? Received::kNotRegular : Received::kOutside, -1, {}, {}};
    }
    Bytes b = Find(name);
    if (!b) {
      if (!create_missing) return {Received::kMissing, -1, {}, {}};
      b = Put(name, "");
    }
    // A file's identity is where its bytes are kept.
    const FileId id{1, reinterpret_cast<uintptr_t>(b.get())};
    if (std::find(run_files_.begin(), run_files_.end(), b) != run_files_.end()) {
      return {Received::kRunFile, -1, id, EntryName(name)};
    }
    handles_.push_back(Handle{b, mode, 0, true, name});
    return {Received::kOpen, static_cast<FileHandle>(handles_.size() - 1) + kFirstHandle, id,
            EntryName(name)};
  }

  bool MoveReceivedIfFree(FileHandle f, std::string_view to, Site site) override {
    Handle& h = Get(f, site);
    auto it = files_.find(h.name);
    if (h.name.empty() || it == files_.end() || it->second != h.bytes) {
      Fail("a move of a file that OpenReceived did not open, or that is gone");
    }
    if (to.empty()) RunTimeError(kPathNotFound, site);
    if (files_.count(Folded(to))) return false;
    files_.erase(it);
    files_[Folded(to)] = h.bytes;
    log.push_back({h.name, Folded(to)});
    h.name = Folded(to);
    return true;
  }

  /// No file in memory has a descriptor: no archive is read, no DIZ.
  UniqueFd ReadOnlyDescriptor(FileHandle f, Site site) override {
    if (Get(f, site).name.empty()) Fail("a DIZ read of a file that OpenReceived did not open");
    return {};
  }
  std::string ReceivedHostPath(FileHandle f, Site site) override {
    if (Get(f, site).name.empty()) Fail("a test of a file that OpenReceived did not open");
    return Get(f, site).name;
  }
  /// No program runs in memory: a tester can never be started.
  ProgramPath ResolveProgram(std::string_view) override { return {kFileNotFound, ""}; }

  void EraseReceived(FileHandle f, Site site) override {
    Handle& h = Get(f, site);
    auto it = files_.find(h.name);
    if (h.name.empty() || it == files_.end() || it->second != h.bytes) {
      Fail("an erase of a file that OpenReceived did not open, or that is gone");
    }
    files_.erase(it);
    log.push_back({h.name, ""});
    h.name.clear();
  }

  size_t Read(FileHandle f, void* buf, size_t n, Site site) override {
    Handle& h = Get(f, site);
    if (h.pos < 0 || static_cast<uint64_t>(h.pos) >= h.bytes->size()) return 0;
    size_t got = std::min({n, max_read, h.bytes->size() - static_cast<size_t>(h.pos)});
    std::memcpy(buf, h.bytes->data() + h.pos, got);
    h.pos += static_cast<int64_t>(got);
    return got;
  }

  void Write(FileHandle f, const void* buf, size_t n, Site site) override {
    if (IsStandard(f)) {
      screen.append(static_cast<const char*>(buf), n);
      return;
    }
    Handle& h = Get(f, site);
    if (h.mode == OpenMode::kRead) RunTimeError(kAccessDenied, site);
    if (h.pos < 0) RunTimeError(kDiskWriteError, site);
    if (h.mode == OpenMode::kAppend) h.pos = static_cast<int64_t>(h.bytes->size());
    size_t at = static_cast<size_t>(h.pos);
    if (h.bytes->size() < at + n) h.bytes->resize(at + n);
    std::memcpy(h.bytes->data() + at, buf, n);
    h.pos += static_cast<int64_t>(n);
  }

  void Seek(FileHandle f, int64_t offset, Site site) override {
    Handle& h = Get(f, site);
    if (offset < 0) RunTimeError(kDeviceError, site);
    h.pos = offset;
  }

  int64_t Size(FileHandle f, Site site) override {
    return static_cast<int64_t>(Get(f, site).bytes->size());
  }

  // One device; a file's inode is where its bytes live; no times.
  FileStamp Stamp(FileHandle f, Site site) override {
    const Bytes& b = Get(f, site).bytes;
    return FileStamp{1, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(b.get())),
                     static_cast<int64_t>(b->size()), 0, 0};
  }

  FileHandle Create(std::string_view dos_path, Site site) override {
    (void)site;
    Bytes b = Put(dos_path, "");
    run_files_.push_back(b);
    handles_.push_back(Handle{b, OpenMode::kReadWrite, 0, true, {}});
    return static_cast<FileHandle>(handles_.size() - 1) + kFirstHandle;
  }
  void Sync(FileHandle f, Site site) override { Get(f, site); }
  void SyncDirectory(std::string_view, Site) override {}
  void SyncChangedDirectories(Site) override {}

  void Truncate(FileHandle f, int64_t length, Site site) override {
    Handle& h = Get(f, site);
    if (length < 0) RunTimeError(kDeviceError, site);
    h.bytes->resize(static_cast<size_t>(length));
  }

  void Close(FileHandle f, Site site) override {
    if (IsStandard(f)) return;
    Get(f, site).open = false;
  }

  void Erase(std::string_view dos_path, Site site) override {
    if (files_.erase(Folded(dos_path)) == 0) RunTimeError(kFileNotFound, site);
    log.push_back({Folded(dos_path), ""});
  }

  bool RenameIfFree(std::string_view from, std::string_view to, Site site) override {
    auto it = files_.find(Folded(from));
    if (it == files_.end()) RunTimeError(kFileNotFound, site);
    if (files_.count(Folded(to))) return false;
    files_[Folded(to)] = it->second;
    files_.erase(it);
    log.push_back({Folded(from), Folded(to)});
    return true;
  }
  /// No directory has an identity here.
  std::optional<FileId> DirectoryId(std::string_view, Site) override { return std::nullopt; }
  /// A directory is there when a file lies in it: one made with nothing in
  /// it yet is as good as there.
  OwnDirectory MakeOwnDirectory(std::string_view dos_path, Site) override {
    const std::string dir = Folded(dos_path);
    OwnDirectory out;
    out.directory = files_.count(dir) == 0;
    out.made = out.directory && std::none_of(files_.begin(), files_.end(), [&](const auto& f) {
                 return f.first.starts_with(dir + "\\");
               });
    out.id = FileId{1, std::hash<std::string>{}(dir)};
    return out;
  }
  void ReserveName(std::string_view dos_path, Site) override {
    reserved_.push_back(Folded(dos_path));
  }
  bool IsReservedName(std::string_view dos_path) override {
    const std::string name = Folded(dos_path);
    return std::any_of(reserved_.begin(), reserved_.end(), [&](const std::string& r) {
      return DirectoryOf(r) == DirectoryOf(name) && FoldedMatch(EntryName(r), EntryName(name));
    });
  }

  bool FileExists(std::string_view dos_path) override { return Find(dos_path) != nullptr; }

  std::vector<std::string> ListDirectory(std::string_view dos_dir, Site site) override {
    std::string prefix = Folded(dos_dir);
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/') prefix += '\\';
    std::vector<std::string> names;
    for (const auto& [key, bytes] : files_) {
      std::string_view name(key);
      if (!name.starts_with(prefix)) continue;
      name.remove_prefix(prefix.size());
      if (name.find_first_of("\\/") == std::string_view::npos) names.emplace_back(name);
    }
    if (dos_dir.empty() || names.empty()) RunTimeError(kPathNotFound, site);
    return names;
  }
  void Lock(FileHandle f, int64_t, int64_t, Site site) override { Get(f, site); }
  void Unlock(FileHandle f, int64_t, int64_t, Site site) override { Get(f, site); }
  FileHandle StandardHandle(int fd) override { return kStandardBase + fd; }
  LocalTime Now() override { return now; }

 private:
  static constexpr FileHandle kStandardBase = 0;  // 0, 1 and 2
  static constexpr FileHandle kFirstHandle = 16;

  struct Handle {
    Bytes bytes;
    OpenMode mode;
    int64_t pos;
    bool open;
    std::string name;  // a file opened by OpenReceived: its name, while it has one
  };

  static bool IsStandard(FileHandle f) { return f >= kStandardBase && f <= kStandardBase + 2; }

  // A handle that is not open is the program's fault, not the input's.
  Handle& Get(FileHandle f, Site site) {
    (void)site;
    size_t index = static_cast<size_t>(f - kFirstHandle);
    if (f < kFirstHandle || index >= handles_.size() || !handles_[index].open) {
      Fail("file operation on a handle that is not open: " + std::to_string(f));
    }
    return handles_[index];
  }

  std::map<std::string, Bytes> files_;
  std::vector<Handle> handles_;
  std::vector<Bytes> run_files_;       // every file opened with Open
  std::vector<std::string> reserved_;  // names kept by ReserveName, as Folded keeps them
};

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_MEMORY_DOS_H_
