// What the duplicate check by content knows of a file: the SHA-256 of its
// bytes and, for an archive judged by its files, their fingerprint
// (records/content_digest.h), with the stamp the file had while it was
// read. The bytes are read through the Dos seam; an archive's files come
// from tovra-diz, in its confinement (process/diz_reader.h).
#ifndef TOVRA_UPLOAD_FILE_CONTENT_H_
#define TOVRA_UPLOAD_FILE_CONTENT_H_

#include <chrono>
#include <functional>
#include <optional>

#include "dos/dos.h"
#include "records/content_digest.h"

namespace tovra {

struct FileContent {
  /// The file's stamp, the same before and after it was read.
  FileStamp stamp;
  Digest bytes;
  /// The fingerprint of its files: an archive that tovra-diz reads, of
  /// files enough to be judged by them.
  std::optional<Digest> files;
};

struct ContentReading {
  /// Called at least once a second (the door kit's clock check).
  std::function<void()> tick = [] {};
  /// Once past it, the reading gives up (the bound on the caller's wait).
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

/// What the file open as `f` (by OpenReceived or OpenToRead) holds, read
/// whole from its start; nothing when it changed while it was read (its
/// stamp before and after differ, or other than its size in bytes came) or
/// the deadline passed.
std::optional<FileContent> ReadFileContent(Dos& dos, FileHandle f, const ContentReading& how);

/// The fingerprint of the files of the archive open as `f`, when it is
/// one that is judged by its files.
std::optional<Digest> FilesOf(Dos& dos, FileHandle f, const std::function<void()>& tick);

/// Whether the files open as `a` and `b` hold the same bytes, each read
/// whole from its start.
bool SameBytes(Dos& dos, FileHandle a, FileHandle b, const std::function<void()>& tick);

}  // namespace tovra

#endif  // TOVRA_UPLOAD_FILE_CONTENT_H_
