/*
 * Reads open files in chunks, either to digest one or to compare two byte by byte. ReadFileContent
 * hashes the whole file first and asks FilesOf for a fingerprint only when the opening bytes look
 * like an archive's. The tick runs before each chunk, so the chunk size bounds the work between
 * two calls.
 */
#include "upload/file_content.h"

#include <cstring>
#include <string>
#include <vector>

#include "process/archive_marks.h"
#include "process/diz_reader.h"

namespace tovra {
namespace {

constexpr size_t kChunk = size_t{1} << 20;

}  // namespace

std::optional<FileContent> ReadFileContent(Dos& dos, FileHandle f, const ContentReading& how) {
  FileContent content;
  content.stamp = dos.Stamp(f);
  dos.Seek(f, 0);
  std::vector<char> buffer(kChunk);
  std::string head;
  Sha256 sha;
  int64_t total = 0;
  for (;;) {
    how.tick();
    if (how.deadline && std::chrono::steady_clock::now() >= *how.deadline) return std::nullopt;
    const size_t n = dos.Read(f, buffer.data(), buffer.size());
    if (n == 0) break;
    // A read may return fewer bytes than the marks need, so later reads top the head up to
    // kMarkBytes.
    if (head.size() < kMarkBytes) head.append(buffer.data(), std::min(n, kMarkBytes - head.size()));
    sha.Update(buffer.data(), n);
    total += static_cast<int64_t>(n);
  }
  if (total != content.stamp.size || !(dos.Stamp(f) == content.stamp)) return std::nullopt;
  content.bytes = sha.Finish();
  // A failure here costs only the fingerprint; the byte digest is still returned.
  if (LooksLikeArchive(head)) content.files = FilesOf(dos, f, how.tick);
  return content;
}

std::optional<Digest> FilesOf(Dos& dos, FileHandle f, const std::function<void()>& tick) {
  UniqueFd fd = dos.ReadOnlyDescriptor(f);
  if (!fd.valid()) return std::nullopt;
  std::optional<std::vector<MemberSum>> members = ReadArchiveMembers(fd.get(), tick);
  if (!members) return std::nullopt;
  return MemberFingerprint(std::move(*members));
}

bool SameBytes(Dos& dos, FileHandle a, FileHandle b, const std::function<void()>& tick) {
  if (dos.Size(a) != dos.Size(b)) return false;
  dos.Seek(a, 0);
  dos.Seek(b, 0);
  std::vector<char> x(kChunk), y(kChunk);
  for (;;) {
    tick();
    // Full reads keep both buffers at the same offset, which short reads could upset. Two empty
    // files give 0 and 0 and compare equal.
    const size_t n = dos.ReadFully(a, x.data(), x.size());
    const size_t m = dos.ReadFully(b, y.data(), y.size());
    if (n != m || std::memcmp(x.data(), y.data(), n) != 0) return false;
    if (n == 0) return true;
  }
}

}  // namespace tovra
