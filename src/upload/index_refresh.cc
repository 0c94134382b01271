#include "upload/index_refresh.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "dos/dos_path.h"
#include "dos/folded_names.h"
#include "records/upload_directory_file.h"
#include "records/upload_index.h"
#include "upload/file_content.h"

namespace tovra {
namespace {

// A refresh that goes as it goes puts its work in place after this many
// files read, then each time it has read as many more as it has in place
// by then, or this many bytes.
constexpr int64_t kFirstPut = 64;
constexpr int64_t kPutBytes = int64_t{1} << 30;

FileId IdOf(const FileStamp& s) { return {s.device, s.inode}; }

// Whether two looks at a directory saw it as it was, unchanged between.
bool Unchanged(const std::optional<FileStamp>& a, const std::optional<FileStamp>& b) {
  return a && b && a->device == b->device && a->inode == b->inode && a->changed_ns == b->changed_ns;
}

// Writes the index anew, under the data file's lock. `expected` is the
// directory as the entries written know it (nothing: they may not): their
// index holds all of it when `complete` and the directory is still so when
// the lock is had; the new index's own change of the directory (its new
// name made and moved) is then followed, and `expected` is left as the
// directory is after it.
void PutInPlace(Dos& dos, const IndexPlace& place, const FileId& dir, const IndexEntries& entries,
                const std::vector<uint32_t>& which, bool complete, uint32_t unindexed,
                std::optional<FileStamp>& expected, bool locked) {
  std::optional<UploadDirectoryFile> data;
  if (!locked) {
    data.emplace(dos, place.uploads_path);
    data->LockEnd();
  }
  const bool current = Unchanged(dos.DirectoryStamp(place.tag_ul_dir), expected);
  IndexHeader header;
  header.directory = dir;
  header.unindexed = unindexed;
  UploadIndex::WriteNew(dos, place.new_path, header, entries, which);
  dos.ReplaceOwnFile(place.new_path, place.path);
  std::optional<FileStamp> after = dos.DirectoryStamp(place.tag_ul_dir);
  if (current) {
    expected = after;
  } else {
    expected.reset();
  }
  if (complete && current && after) {
    UploadIndex index = UploadIndex::Open(dos, place.path, dir, OpenMode::kReadWrite);
    header = index.header();
    header.complete_at = after->changed_ns;
    index.WriteHeader(header);
    index.Close();
  }
  if (data) {
    data->UnlockEnd();
    data->Close();
  }
}

std::vector<uint32_t> All(const IndexEntries& entries) {
  std::vector<uint32_t> all(entries.size());
  std::iota(all.begin(), all.end(), 0u);
  return all;
}

}  // namespace

IndexPlace IndexPlace::Of(const std::string& tag_ul_dir, const std::string& uploads_path) {
  return {tag_ul_dir, uploads_path, UploadIndex::PathFor(uploads_path),
          UploadIndex::NewPathFor(uploads_path)};
}

RefreshReport RefreshIndex(Dos& dos, const IndexPlace& place, const RefreshOptions& options) {
  RefreshReport report;
  // The directory is looked at before it is listed: a name made while it is
  // listed moves its change time past this.
  std::optional<FileStamp> listed = dos.DirectoryStamp(place.tag_ul_dir);
  std::vector<DirectoryFile> files = dos.ListFiles(place.tag_ul_dir);
  if (!listed) RunTimeError(kPathNotFound);
  const FileId dir = IdOf(*listed);
  // Not the BBS's files: the data file, and the index's own where it lies
  // in the directory.
  const std::optional<EntryInfo> data = dos.LookAt(place.uploads_path);
  const std::optional<FileStamp> index_dir =
      dos.DirectoryStamp(std::string(SplitDosPath(place.path).dir));
  const bool index_here = index_dir && IdOf(*index_dir) == dir;
  std::erase_if(files, [&](const DirectoryFile& f) {
    return (data && IdOf(f.stamp) == data->id) ||
           (index_here && FoldedMatch(UploadIndex::kNames, f.name));
  });

  IndexEntries entries;
  {
    UploadIndex old = UploadIndex::Open(dos, place.path, dir);
    if (old.state() == UploadIndex::State::kReadable) {
      old.ReadAll(entries);  // what a damaged page held is read again below
    } else {
      report.old_damaged = old.state() != UploadIndex::State::kMissing;
    }
  }
  std::vector<uint32_t> by_name = All(entries);
  std::sort(by_name.begin(), by_name.end(),
            [&](uint32_t a, uint32_t b) { return entries.NameOf(a) < entries.NameOf(b); });

  // A file the index holds with the same stamp is kept as it is; the
  // others are read.
  std::vector<uint32_t> keep;
  std::vector<size_t> to_read;
  RefreshProgress& progress = report.done;
  progress.files = static_cast<int64_t>(files.size());
  size_t at = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i].name;
    while (at < by_name.size() && entries.NameOf(by_name[at]) < name) ++at;
    bool kept = false;
    for (size_t k = at; k < by_name.size() && entries.NameOf(by_name[k]) == name; ++k) {
      if (entries.StampOf(by_name[k]) == files[i].stamp) {
        keep.push_back(by_name[k]);
        kept = true;
      }
    }
    if (kept) {
      ++report.kept;
    } else {
      to_read.push_back(i);
      progress.bytes += files[i].stamp.size;
    }
  }
  progress.to_read = static_cast<int64_t>(to_read.size());
  // Room for an entry of each file to read (an archive's second aside).
  size_t names = 0;
  for (size_t i : to_read) {
    names += IndexEntries::EntryBytes(files[i].name.size()) - IndexEntries::EntryBytes(0);
  }
  entries.Reserve(to_read.size(), names);

  std::optional<FileStamp> expected = listed;
  int64_t in_place = report.kept, read_since = 0, bytes_since = 0;
  size_t next = 0;
  for (; next < to_read.size(); ++next) {
    const DirectoryFile& file = files[to_read[next]];
    if (options.deadline && std::chrono::steady_clock::now() >= *options.deadline) break;
    std::optional<FileHandle> f = dos.OpenToRead(place.tag_ul_dir, file.name);
    if (!f) {
      ++report.unreadable;
      continue;
    }
    std::optional<FileContent> content =
        ReadFileContent(dos, *f, {.tick = options.tick, .deadline = options.deadline});
    dos.Close(*f);
    if (!content) {
      if (options.deadline && std::chrono::steady_clock::now() >= *options.deadline) break;
      ++report.unindexed;  // changed while it was read: the next refresh reads it
      continue;
    }
    IndexEntry entry{content->bytes, IndexEntry::Kind::kBytes, file.name, content->stamp};
    keep.push_back(static_cast<uint32_t>(entries.size()));
    entries.Add(entry);
    if (content->files) {
      entry.key = *content->files;
      entry.kind = IndexEntry::Kind::kFiles;
      keep.push_back(static_cast<uint32_t>(entries.size()));
      entries.Add(entry);
    }
    ++progress.read;
    progress.bytes_read += file.stamp.size;
    ++read_since;
    bytes_since += file.stamp.size;
    if (options.progress) options.progress(progress);
    if (options.as_it_goes && next + 1 < to_read.size() &&
        (read_since >= std::max(kFirstPut, in_place) || bytes_since >= kPutBytes)) {
      const auto left = static_cast<uint32_t>(to_read.size() - next - 1 + report.unindexed);
      PutInPlace(dos, place, dir, entries, keep, false, left, expected, false);
      in_place += read_since;
      read_since = bytes_since = 0;
    }
  }
  report.unindexed += static_cast<int64_t>(to_read.size() - next);
  report.complete = report.unindexed == 0;
  PutInPlace(dos, place, dir, entries, keep, report.complete,
             static_cast<uint32_t>(report.unindexed), expected, false);
  return report;
}

void CompactIndex(Dos& dos, const IndexPlace& place) {
  std::optional<FileStamp> before = dos.DirectoryStamp(place.tag_ul_dir);
  if (!before) return;
  const FileId dir = IdOf(*before);
  IndexEntries entries;
  IndexHeader header;
  bool damaged;
  {
    UploadIndex index = UploadIndex::Open(dos, place.path, dir);
    if (index.state() != UploadIndex::State::kReadable) return;
    header = index.header();
    damaged = index.ReadAll(entries);
  }
  std::optional<FileStamp> expected;
  if (!damaged && header.complete_at == before->changed_ns) expected = before;
  PutInPlace(dos, place, dir, entries, All(entries), expected.has_value(), header.unindexed,
             expected, true);
}

void ClearIndex(Dos& dos, const IndexPlace& place) {
  std::optional<FileStamp> dir = dos.DirectoryStamp(place.tag_ul_dir);
  if (!dir) return;
  std::optional<FileStamp> expected;
  PutInPlace(dos, place, IdOf(*dir), IndexEntries(), {}, false, 0, expected, true);
}

}  // namespace tovra
