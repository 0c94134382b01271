/*
 * Keeps the crash journal on disk in step with its copy in memory. A journal is either written
 * whole from a plan or opened from a stopped run, and the object then holds its file handle and
 * decoded contents. Marks go to fixed places behind the plan and decisions are appended after the
 * marks, both found from offsets kept in the contents, so changing the journal needs readable
 * contents. Finishing closes the handle, then erases the file or renames it.
 */
#include "records/journal_file.h"

#include <string>

#include "records/node_state.h"
#include "textutil/crc32.h"

namespace tovra {

// Syncing kNodeStateDirectory covers the journal's name only while its path lies in that
// directory.
static_assert(JournalFile::kPath.starts_with(kNodeStateDirectory));
static_assert(JournalFile::kDonePath.starts_with(kNodeStateDirectory));

JournalFile JournalFile::Write(Dos& dos, const JournalPlan& plan, Site site) {
  JournalContents contents;
  std::string bytes = Journal::Encode(plan, &contents.marks_start);
  contents.version = Journal::kVersion;
  contents.plan = plan;
  // One empty slot for each step and extra line, so that MarkLine can store by index without
  // growing the vector.
  contents.marks.lines.assign(plan.steps.size() + Journal::kExtraLines, std::nullopt);
  // A plan larger than a journal can be would not be read back: the run
  // stops before it changes anything.
  if (plan.steps.size() > Journal::kMaxSteps ||
      static_cast<size_t>(contents.marks_start) - Journal::kHeaderSize > Journal::kMaxPlanBytes) {
    RunTimeError(kDiskWriteError, {"writing", std::string(kPath), dos.HostPathForReport(kPath)},
                 site);
  }
  // The encoded bytes end with the blank marks, so the first decision goes right behind them.
  contents.decisions_end = static_cast<int64_t>(bytes.size());
  FileHandle f = dos.Create(kPath, site);
  dos.Write(f, bytes.data(), bytes.size(), site);
  dos.Sync(f, site);
  dos.SyncDirectory(kNodeStateDirectory, site);
  return JournalFile(dos, f, Reading{Found::kReadable, std::move(contents)});
}

std::optional<JournalFile> JournalFile::Open(Dos& dos, Site site) {
  if (!dos.FileExists(kPath)) return std::nullopt;
  FileHandle f = dos.Open(kPath, OpenMode::kReadWrite, site);
  // A journal that can't be read still yields an object holding the handle, so the caller can look
  // at found() and set it aside or erase it.
  return JournalFile(dos, f, Read(dos, f, site));
}

JournalFile::Reading JournalFile::Read(Dos& dos, FileHandle f, Site site) {
  const int64_t size = dos.Size(f, site);
  if (size > Journal::kMaxFileSize) return {Found::kTooLarge, std::nullopt};
  std::string bytes(Journal::kHeaderSize, '\0');
  dos.Seek(f, 0, site);
  // Shrinks the buffer to what was read, so that a short file fails the size check below instead
  // of being parsed with zero padding.
  bytes.resize(dos.ReadFully(f, bytes.data(), bytes.size(), site));
  if (bytes.size() < Journal::kHeaderSize || !bytes.starts_with(Journal::kMagic)) {
    return {Found::kTorn, std::nullopt};
  }
  // Little-endian, whatever the host: the bytes 5A 00 00 00 give 90.
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    return v;
  };
  const uint16_t version =
      static_cast<uint16_t>(static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8);
  const uint32_t length = u32(10);
  const uint32_t crc = u32(14);
  if (version < Journal::kOldestVersionCarriedOut || version > Journal::kVersion) {
    return {Found::kOtherVersion, std::nullopt};
  }
  if (length > Journal::kMaxPlanBytes) return {Found::kTooLarge, std::nullopt};
  // The plan, then whatever of the marks is there (no more than the size
  // checked above).
  const size_t rest = static_cast<size_t>(size) - Journal::kHeaderSize;
  // With a length of 500 and only 300 bytes behind the header, the plan is torn and is not read at
  // all.
  if (rest < length) return {Found::kTorn, std::nullopt};
  bytes.resize(Journal::kHeaderSize + rest);
  bytes.resize(Journal::kHeaderSize +
               dos.ReadFully(f, bytes.data() + Journal::kHeaderSize, rest, site));
  // The size is checked again because the read may return less than Size promised. The CRC covers
  // the plan alone, since marks and decisions change after it is written.
  if (bytes.size() < Journal::kHeaderSize + length ||
      Crc32(std::string_view(bytes).substr(Journal::kHeaderSize, length)) != crc) {
    return {Found::kTorn, std::nullopt};
  }
  std::optional<JournalContents> contents = Journal::Decode(bytes);
  if (!contents) return {Found::kNoPlan, std::nullopt};
  return {Found::kReadable, std::move(contents)};
}

void JournalFile::ReserveNames(Dos& dos, Site site) {
  dos.ReserveName(kNodeStateDirectory, site);
  dos.ReserveName("TOVRA.J??", site);
  dos.ReserveName("TOVRA.D??", site);
  dos.ReserveName("TOVRA.H??", site);  // a list of held files (records/held_files.h)
}

namespace {

// Pads to two digits at least: 7 gives TOVRA.J07, 10 gives TOVRA.J10 and 123 gives TOVRA.J123.
std::string SetAsideNameAt(int n) {
  return NodeStatePath((n < 10 ? "TOVRA.J0" : "TOVRA.J") + std::to_string(n));
}

}  // namespace

// Claims nothing: SetAside searches again for itself, so its name can differ if files came or went
// in between.
std::optional<std::string> JournalFile::SetAsideName(Dos& dos) {
  for (int n = 1; n <= kSetAsideNames; ++n) {
    std::string name = SetAsideNameAt(n);
    if (!dos.FileExists(name)) return name;
  }
  return std::nullopt;
}

std::string JournalFile::SetAside(Site site) {
  if (open_) {
    open_ = false;
    dos_.Close(file_, site);
  }
  for (int n = 1; n <= kSetAsideNames; ++n) {
    std::string name = SetAsideNameAt(n);
    if (dos_.RenameIfFree(kPath, name, site)) {
      dos_.SyncDirectory(kNodeStateDirectory, site);
      return name;
    }
  }
  const std::string last = SetAsideNameAt(kSetAsideNames);
  RunTimeError(kAccessDenied,
               {"renaming " + std::string(kPath) + " to", last, dos_.HostPathForReport(last)},
               site);
}

JournalFile::JournalFile(JournalFile&& other) noexcept
    : dos_(other.dos_),
      file_(other.file_),
      open_(other.open_),
      found_(other.found_),
      contents_(std::move(other.contents_)) {
  // Leaves the handle to the new object, so the old one will not close it too.
  other.open_ = false;
}

// Seeks each time, because marks and decisions share one file position.
void JournalFile::WriteAt(int64_t offset, const std::string& bytes, Site site) {
  dos_.Seek(file_, offset, site);
  dos_.Write(file_, bytes.data(), bytes.size(), site);
}

void JournalFile::MarkLine(size_t index, int64_t offset, Site site) {
  WriteAt(Journal::LineMarkAt(contents_->marks_start, index), Journal::LineMark(index, offset),
          site);
  contents_->marks.lines[index] = offset;
}

void JournalFile::Decide(size_t index, const JournalStep& step, Site site) {
  // Encoded in the version the journal was written in, so a journal of an older version stays in
  // one format throughout.
  std::string bytes = Journal::Decision(index, step, contents_->version);
  int64_t at = contents_->decisions_end;
  // A journal larger than its format allows would not be read back.
  if (at + static_cast<int64_t>(bytes.size()) > Journal::kMaxFileSize) {
    RunTimeError(kDiskWriteError, {"writing", std::string(kPath), dos_.HostPathForReport(kPath)},
                 site);
  }
  // With decisions ending at 900 in a file of 940 bytes, the last 40 are cut; a new decision of 30
  // bytes would otherwise leave 10 stale ones behind it.
  if (dos_.Size(file_, site) > at) dos_.Truncate(file_, at, site);
  WriteAt(at, bytes, site);
  contents_->decisions_end = at + static_cast<int64_t>(bytes.size());
  // Decide a step once only: Journal::Decode ends the decisions at a second one for the same step.
  contents_->plan.steps[index] = step;
}

void JournalFile::Sync(Site site) { dos_.Sync(file_, site); }

void JournalFile::MarkCredit(const JournalCredit& credit, Site site) {
  WriteAt(Journal::CreditMarkAt(contents_->marks_start, contents_->plan.steps.size()),
          Journal::CreditMark(credit), site);
  dos_.Sync(file_, site);
  contents_->marks.credit = credit;
}

void JournalFile::Remove(const JournalDone& done, Site site) {
  std::string bytes = done.Encode();
  FileHandle f = dos_.Create(kDonePath, site);
  dos_.Write(f, bytes.data(), bytes.size(), site);
  dos_.Sync(f, site);
  dos_.Close(f, site);
  RemoveTorn(site);
}

// Also the last part of Remove, which calls it for a whole journal once the note is synced.
void JournalFile::RemoveTorn(Site site) {
  if (open_) {
    open_ = false;
    dos_.Close(file_, site);
  }
  // Not synced: a journal that a power cut brings back is found done, step
  // by step, by the next run (docs/reliability.md).
  dos_.Erase(kPath, site);
}

std::optional<JournalDone> JournalFile::ReadDone(Dos& dos, std::string_view path, Site site) {
  if (!dos.FileExists(path)) return std::nullopt;
  FileHandle f = dos.Open(path, OpenMode::kRead, site);
  // The spare byte lets Decode see that a file is longer than a note, instead of getting it cut to
  // the right size.
  std::string bytes(JournalDone::kSize + 1, '\0');
  bytes.resize(dos.ReadFully(f, bytes.data(), bytes.size(), site));
  dos.Close(f, site);
  return JournalDone::Decode(bytes);
}

}  // namespace tovra
