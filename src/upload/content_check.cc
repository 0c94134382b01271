#include "upload/content_check.h"

#include <algorithm>
#include <set>

#include "dos/dos_path.h"
#include "dos/folded_names.h"
#include "dos/text_file.h"
#include "records/step_assessment.h"
#include "records/upload_directory_file.h"
#include "records/upload_lines.h"
#include "upload/check_time.h"

namespace tovra {
namespace {

FileId IdOf(const FileStamp& s) { return {s.device, s.inode}; }

std::string Files(int64_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

// The entries found, in byte order of their names: of several copies, the
// same one is named every time.
std::vector<IndexEntry> ByName(std::vector<IndexEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const IndexEntry& a, const IndexEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

void ReserveIndexNames(Dos& dos, const Settings& settings) {
  if (!settings.dupe_content) return;
  const std::string dir(SplitDosPath(settings.UploadsPath()).dir);
  // Where there is no such directory, no file goes there either.
  if (!dir.empty() && !dos.FileExists(dir)) return;
  dos.ReserveName(dir + std::string(UploadIndex::kNames));
}

ContentCheck::ContentCheck(Dos& dos, DoorKit& kit, const Settings& settings,
                           std::chrono::seconds bound)
    : dos_(dos),
      kit_(kit),
      settings_(settings),
      place_(IndexPlace::Of(settings.tag_ul_dir, settings.UploadsPath())),
      bound_(bound) {}

std::function<void()> ContentCheck::Tick() {
  // While the checks decide, their time without the caller counts (the
  // run then leaves the rest to the next); a step being carried out is
  // finished.
  if (deciding_) return [this] { CheckTime(kit_); };
  return [this] { kit_.CheckClock(); };
}

ContentReading ContentCheck::Reading() {
  ContentReading reading;
  reading.tick = Tick();
  return reading;
}

void ContentCheck::Say(const std::string& line) {
  kit_.WriteLocalLine(std::string_view(line).substr(3));
  AppendFile sysop_log(dos_, settings_.sysop_log_path);
  sysop_log.WriteLine(line);
  sysop_log.Close();
}

void ContentCheck::MakeReady() {
  if (ready_) return;
  ready_ = true;
  const std::optional<FileStamp> now = dos_.DirectoryStamp(settings_.tag_ul_dir);
  if (!now) return;  // no upload directory: the run stops on its own
  dir_ = IdOf(*now);
  const std::string name(UploadIndex::kName);
  {
    UploadIndex index = UploadIndex::Open(dos_, place_.path, *dir_);
    switch (index.state()) {
      case UploadIndex::State::kDamaged:
      case UploadIndex::State::kForeign: {
        Say(" - TOVRA did not compare by content: the index " + name +
            (index.state() == UploadIndex::State::kForeign ? " is of another directory"
                                                           : " is damaged") +
            "; it is made anew");
        UploadDirectoryFile data(dos_, place_.uploads_path);
        data.LockEnd();
        ClearIndex(dos_, place_);
        data.UnlockEnd();
        data.Close();
        return;
      }
      case UploadIndex::State::kReadable:
        if (index.header().complete_at != 0 && index.header().complete_at == now->changed_ns) {
          index_.emplace(std::move(index));
          return;
        }
        break;
      case UploadIndex::State::kMissing:
        break;
    }
  }
  // The directory changed since the index held all of it: what is new is
  // read now, as far as the caller's wait allows.
  RefreshOptions options;
  options.tick = Tick();
  options.deadline = std::chrono::steady_clock::now() + bound_;
  const RefreshReport report = RefreshIndex(dos_, place_, options);
  if (report.unindexed > 0) {
    Say(" - TOVRA compared by content in part: " + Files(report.unindexed) +
        " of TAG_UL_DIR not read yet (tovra --index reads them)");
  }
  UploadIndex index = UploadIndex::Open(dos_, place_.path, *dir_);
  if (index.state() == UploadIndex::State::kReadable) index_.emplace(std::move(index));
}

void ContentCheck::NoteDamaged() {
  if (damage_said_) return;
  damage_said_ = true;
  Say(" - TOVRA found the index " + std::string(UploadIndex::kName) +
      " damaged in part: what it lost is read again by the next run");
  UploadDirectoryFile data(dos_, place_.uploads_path);
  data.LockEnd();
  if (std::optional<FileStamp> now = dos_.DirectoryStamp(settings_.tag_ul_dir)) {
    UploadIndex index = UploadIndex::Open(dos_, place_.path, IdOf(*now), OpenMode::kReadWrite);
    if (index.state() == UploadIndex::State::kReadable) {
      IndexHeader header = index.header();
      header.complete_at = 0;
      index.WriteHeader(header);
      index.Close();
    }
  }
  data.UnlockEnd();
  data.Close();
}

bool ContentCheck::Verified(const IndexEntry& entry, const FileId& self) {
  if (IdOf(entry.stamp) == self) return false;
  std::optional<FileHandle> f = dos_.OpenToRead(settings_.tag_ul_dir, entry.name);
  if (!f) return false;
  const FileStamp now = dos_.Stamp(*f);
  dos_.Close(*f);
  return now == entry.stamp;
}

std::optional<JournalStep> ContentCheck::Check(const std::vector<JournalStep>& steps,
                                               size_t index) {
  deciding_ = true;
  struct Done {
    bool& deciding;
    ~Done() { deciding = false; }
  } done{deciding_};
  MakeReady();
  const JournalStep& pending = steps[index];
  const std::string name = pending.record.FileName();
  const bool acted_on = !pending.source.empty();  // else it lies in TAG_UL_DIR itself
  ReceivedFile found =
      dos_.OpenReceived(pending.CheckedPath(), settings_.hs_ul_dir, OpenMode::kRead);
  if (found.status != Received::kOpen) return std::nullopt;  // one that stays may be absent
  std::optional<FileContent> content;
  // The file the step acts on, and no other put in its place since.
  if (!acted_on || found.id == pending.source_id) {
    content = ReadFileContent(dos_, found.handle, Reading());
  }
  dos_.Close(found.handle);
  if (!content) return std::nullopt;

  // Where HS/Link receives into TAG_UL_DIR, this run's files lie there
  // already: none is the original of another but by their order.
  std::set<std::string> this_runs;
  if (!acted_on) {
    for (const JournalStep& s : steps) {
      if (s.Pending() || Receives(s)) this_runs.insert(FoldedName(s.record.FileName()));
    }
  }
  struct Copy {
    std::string original;  // its name, as its directory spells it
    std::string target;    // its DOS path
    bool same_files = false;
  };
  auto on_the_bbs = [&](const Digest& key, IndexEntry::Kind kind) -> std::optional<Copy> {
    if (!index_) return std::nullopt;
    UploadIndex::Found f = index_->Find(key, kind);
    if (f.damaged) NoteDamaged();
    for (const IndexEntry& e : ByName(std::move(f.entries))) {
      if (kind == IndexEntry::Kind::kBytes && e.stamp.size != content->stamp.size) continue;
      if (this_runs.count(FoldedName(e.name)) != 0 || !Verified(e, found.id)) continue;
      return Copy{e.name, AfterPrefix(settings_.tag_ul_dir, e.name),
                  kind == IndexEntry::Kind::kFiles};
    }
    return std::nullopt;
  };
  auto in_this_run = [&](bool same_files) -> std::optional<Copy> {
    for (const auto& [j, c] : contents_) {
      if (j >= index) break;
      const bool same = same_files
                            ? c.files && content->files && *c.files == *content->files
                            : c.bytes == content->bytes && c.stamp.size == content->stamp.size;
      if (same) return Copy{steps[j].record.FileName(), steps[j].target, same_files};
    }
    return std::nullopt;
  };
  std::optional<Copy> copy = on_the_bbs(content->bytes, IndexEntry::Kind::kBytes);
  if (!copy) copy = in_this_run(false);
  if (!copy && content->files) copy = on_the_bbs(*content->files, IndexEntry::Kind::kFiles);
  if (!copy) copy = in_this_run(true);
  if (!copy) {
    contents_[index] = std::move(*content);
    return std::nullopt;
  }

  JournalStep step;
  step.record.SetFileName(name);
  std::string_view outcome = kLeftInPlace;
  const std::string_view original_name = SplitDosPath(copy->target).name;
  if (settings_.kill_bad_ul && acted_on && IsBareFileName(original_name) &&
      copy->target == AfterPrefix(settings_.tag_ul_dir, original_name)) {
    // Erased only as it is carried out, while the original still holds
    // the same.
    step.kind =
        copy->same_files ? JournalStep::Kind::kEraseSameFiles : JournalStep::Kind::kEraseSameBytes;
    step.source = pending.source;
    step.source_id = pending.source_id;
    step.target = copy->target;
    outcome = kErased;
  }
  step.log_line = CopyLine(name, copy->original, copy->same_files, outcome);
  kit_.SendLine(0, 7, 0, DuplicateNotice(name));
  return step;
}

void ContentCheck::Decided(size_t index, const JournalStep& decided) {
  if (!Receives(decided)) contents_.erase(index);
}

std::optional<FileContent> ContentCheck::ContentForMove(size_t index, FileHandle received) {
  auto known = contents_.find(index);
  if (known != contents_.end() && dos_.Stamp(received) == known->second.stamp) {
    return known->second;
  }
  return ReadFileContent(dos_, received, Reading());
}

std::optional<FileStamp> ContentCheck::DirectoryNow() {
  return dos_.DirectoryStamp(settings_.tag_ul_dir);
}

std::optional<ContentCheck::Original> ContentCheck::OnTheBbs(const FileContent& content,
                                                             const FileId& self) {
  std::optional<FileStamp> now = DirectoryNow();
  if (!now) return std::nullopt;
  // Read afresh: another node may have put a file in place since.
  UploadIndex index = UploadIndex::Open(dos_, place_.path, IdOf(*now));
  auto find = [&](const Digest& key, IndexEntry::Kind kind) -> std::optional<Original> {
    for (const IndexEntry& e : ByName(index.Find(key, kind).entries)) {
      if (kind == IndexEntry::Kind::kBytes && e.stamp.size != content.stamp.size) continue;
      if (Verified(e, self)) return Original{e.name, kind == IndexEntry::Kind::kFiles};
    }
    return std::nullopt;
  };
  std::optional<Original> same = find(content.bytes, IndexEntry::Kind::kBytes);
  if (!same && content.files) same = find(*content.files, IndexEntry::Kind::kFiles);
  return same;
}

void ContentCheck::Placed(const FileContent& content, FileHandle moved, std::string_view name,
                          const std::optional<FileStamp>& before) {
  const std::optional<FileStamp> after = DirectoryNow();
  if (!after) return;
  UploadIndex index = UploadIndex::Open(dos_, place_.path, IdOf(*after), OpenMode::kReadWrite);
  if (index.state() != UploadIndex::State::kReadable) return;  // the next refresh makes it
  // Its stamp in its new place: the move set its change time.
  const FileStamp stamp = dos_.Stamp(moved);
  std::vector<IndexEntry> entries = {
      {content.bytes, IndexEntry::Kind::kBytes, std::string(name), stamp}};
  if (content.files)
    entries.push_back({*content.files, IndexEntry::Kind::kFiles, std::string(name), stamp});
  const UploadIndex::Added added = index.Add(entries);
  IndexHeader header = index.header();
  // The index held all of the directory right before the move, so it
  // does right after it, with this file.
  const bool current =
      before && header.complete_at == before->changed_ns && IdOf(*before) == IdOf(*after);
  header.complete_at = added.damaged || !current ? 0 : after->changed_ns;
  index.WriteHeader(header);
  index.Close();
  if (added.crowded) CompactIndex(dos_, place_);
}

bool ContentCheck::StillSame(const JournalStep& step, FileHandle copy) {
  const DosPathParts original = SplitDosPath(step.target);
  std::optional<FileHandle> f = dos_.OpenToRead(original.dir, original.name);
  if (!f) return false;
  bool same;
  if (step.kind == JournalStep::Kind::kEraseSameBytes) {
    same = SameBytes(dos_, copy, *f, Tick());
  } else {
    std::optional<Digest> theirs = FilesOf(dos_, *f, Tick());
    same = theirs && FilesOf(dos_, copy, Tick()) == theirs;
  }
  dos_.Close(*f);
  return same;
}

}  // namespace tovra
