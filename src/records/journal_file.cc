#include "records/journal_file.h"

#include <string>

namespace tovra {
namespace {

// The node directory, which holds the journal.
constexpr std::string_view kNodeDirectory = ".";

}  // namespace

JournalFile JournalFile::Write(Dos& dos, const JournalPlan& plan, Site site) {
  JournalContents contents;
  std::string bytes = Journal::Encode(plan, &contents.marks_start);
  contents.plan = plan;
  contents.marks.lines.assign(plan.steps.size() + Journal::kExtraLines, std::nullopt);
  contents.decisions_end = static_cast<int64_t>(bytes.size());
  FileHandle f = dos.Create(kPath, site);
  dos.Write(f, bytes.data(), bytes.size(), site);
  dos.Sync(f, site);
  dos.SyncDirectory(kNodeDirectory, site);
  return JournalFile(dos, f, std::move(contents));
}

std::optional<JournalFile> JournalFile::Open(Dos& dos, Site site) {
  if (!dos.FileExists(kPath)) return std::nullopt;
  FileHandle f = dos.Open(kPath, OpenMode::kReadWrite, site);
  int64_t size = dos.Size(f, site);
  std::string bytes(static_cast<size_t>(size), '\0');
  bytes.resize(dos.ReadFully(f, bytes.data(), bytes.size(), site));
  return JournalFile(dos, f, Journal::Decode(bytes));
}

JournalFile::JournalFile(JournalFile&& other) noexcept
    : dos_(other.dos_),
      file_(other.file_),
      open_(other.open_),
      contents_(std::move(other.contents_)) {
  other.open_ = false;
}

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
  std::string bytes = Journal::Decision(index, step);
  int64_t at = contents_->decisions_end;
  if (dos_.Size(file_, site) > at) dos_.Truncate(file_, at, site);
  WriteAt(at, bytes, site);
  dos_.Sync(file_, site);
  contents_->decisions_end = at + static_cast<int64_t>(bytes.size());
  contents_->plan.steps[index] = step;
}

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

void JournalFile::RemoveTorn(Site site) {
  if (open_) {
    open_ = false;
    dos_.Close(file_, site);
  }
  dos_.Erase(kPath, site);
  dos_.SyncDirectory(kNodeDirectory, site);
}

std::optional<JournalDone> JournalFile::ReadDone(Dos& dos, Site site) {
  if (!dos.FileExists(kDonePath)) return std::nullopt;
  FileHandle f = dos.Open(kDonePath, OpenMode::kRead, site);
  std::string bytes(JournalDone::kSize + 1, '\0');
  bytes.resize(dos.ReadFully(f, bytes.data(), bytes.size(), site));
  dos.Close(f, site);
  return JournalDone::Decode(bytes);
}

}  // namespace tovra
