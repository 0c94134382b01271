#include "archive/libarchive_reader.h"

#include <errno.h>

#include <algorithm>
#include <string_view>

#include "process/archive_marks.h"

namespace tovra {
namespace {

la_ssize_t ReadCallback(archive* a, void* data, const void** block) {
  LibarchiveSource& s = *static_cast<LibarchiveSource*>(data);
  ssize_t got = s.bytes.ReadAt(s.buffer.data(), s.buffer.size(), s.position);
  if (got < 0) {
    archive_set_error(a, errno, "read error");
    return ARCHIVE_FATAL;
  }
  s.position += got;
  *block = s.buffer.data();
  return got;
}

la_int64_t SeekCallback(archive*, void* data, la_int64_t offset, int whence) {
  LibarchiveSource& s = *static_cast<LibarchiveSource*>(data);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position : s.size;
  if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset))
    return ARCHIVE_FATAL;
  s.position = base + offset;
  return s.position;
}

la_int64_t SkipCallback(archive*, void* data, la_int64_t request) {
  LibarchiveSource& s = *static_cast<LibarchiveSource*>(data);
  int64_t skip = std::clamp<int64_t>(request, 0, std::max<int64_t>(s.size - s.position, 0));
  s.position += skip;
  return skip;
}

archive* NewReader() {
  archive* a = archive_read_new();
  if (!a) return nullptr;
  archive_read_support_format_zip(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_tar(a);
  archive_read_support_filter_compress(a);
  if (archive_zlib_version()) archive_read_support_filter_gzip(a);
  if (archive_bzlib_version()) archive_read_support_filter_bzip2(a);
  if (archive_liblzma_version()) {
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_lzip(a);
  }
  if (archive_libzstd_version()) archive_read_support_filter_zstd(a);
  if (archive_liblz4_version()) archive_read_support_filter_lz4(a);
  return a;
}

}  // namespace

ArchiveReader OpenWithLibarchive(LibarchiveSource& source, LibarchiveOpen* opened) {
  ArchiveReader a(NewReader());
  *opened = LibarchiveOpen::kDamaged;
  if (!a) return nullptr;
  archive_read_set_read_callback(a.get(), ReadCallback);
  archive_read_set_seek_callback(a.get(), SeekCallback);
  archive_read_set_skip_callback(a.get(), SkipCallback);
  archive_read_set_callback_data(a.get(), &source);
  if (archive_read_open1(a.get()) != ARCHIVE_OK) {
    char head[kMarkBytes];
    ssize_t got = source.bytes.ReadAt(head, sizeof head, 0);
    bool known =
        got > 0 && LooksLikeLibarchiveFormat(std::string_view(head, static_cast<size_t>(got)));
    *opened = known ? LibarchiveOpen::kDamaged : LibarchiveOpen::kUnsupported;
    return nullptr;
  }
  *opened = LibarchiveOpen::kOpen;
  return a;
}

}  // namespace tovra
