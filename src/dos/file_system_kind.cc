#include "dos/file_system_kind.h"

#include <sys/vfs.h>

#include <cstdint>

namespace tovra {
namespace {

FileSystemKind KindOfType(uint64_t type) {
  switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // f2fs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0x2FC12FC1:  // zfs
    case 0x794C7630:  // overlay (its upper directory's)
      return FileSystemKind::kLocal;
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB
      return FileSystemKind::kNetwork;
    case 0x9FA0:      // proc
    case 0x62656572:  // sysfs
      return FileSystemKind::kUnstamped;
    default:  // FUSE, and whatever else is not known
      return FileSystemKind::kOther;
  }
}

}  // namespace

FileSystemKind FileSystemKindOf(const std::string& path) {
  struct statfs fs;
  if (statfs(path.c_str(), &fs) != 0) return FileSystemKind::kOther;
  return KindOfType(static_cast<uint64_t>(fs.f_type));
}

FileSystemKind FileSystemKindOfDescriptor(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return FileSystemKind::kOther;
  return KindOfType(static_cast<uint64_t>(fs.f_type));
}

}  // namespace tovra
