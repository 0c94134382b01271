// Which archive format a file's first bytes are the mark of, as tovra-diz's
// readers tell them apart (never by the file's name): the readers of
// tovra-diz pick theirs by these marks, and the door asks them before it
// hands a file to tovra-diz at all.
#ifndef TOVRA_PROCESS_ARCHIVE_MARKS_H_
#define TOVRA_PROCESS_ARCHIVE_MARKS_H_

#include <cstddef>
#include <string_view>

namespace tovra {

/// How many first bytes the marks are told by (fewer when the file is
/// shorter).
inline constexpr size_t kMarkBytes = 262;

/// An ARJ header's mark.
bool LooksLikeArj(std::string_view head);
/// An ARC entry's mark and a method of ARC's or PAK's.
bool LooksLikeArc(std::string_view head);
/// The mark of a format or a compression that tovra-diz reads with
/// libarchive (zip, 7z, rar, cab, lha/lzh, tar, gzip, bzip2, xz, lzma,
/// lzip, zstd, lz4, compress): bytes so marked that libarchive cannot open
/// are damaged, not of another format.
bool LooksLikeLibarchiveFormat(std::string_view head);

/// Whether tovra-diz reads a file that begins with `head` as an archive.
bool LooksLikeArchive(std::string_view head);

}  // namespace tovra

#endif  // TOVRA_PROCESS_ARCHIVE_MARKS_H_
