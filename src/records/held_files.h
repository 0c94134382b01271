// The files that runs on this node have moved to BAD_UL_DIR because the
// upload tester did not pass them, each with what is needed to put it in
// place later for its uploader (tovra --admit): kept in TOVRA.HLD in the
// node's state directory (records/node_state.h), beside the crash journal,
// where no caller's file can come.
//
// Layout: magic "TOVRAHLD", 16-bit version 1; then the entries, appended
// one by one, each a 32-bit length L, the 32-bit CRC-32 of the L bytes
// that follow, and those bytes: 8-bit state (1 held, 2 released: put in
// place since), text name (as BAD_UL_DIR holds it), 64-bit device, 64-bit
// inode, 64-bit size in bytes, 64-bit modification time in nanoseconds
// (the file's as it lay in BAD_UL_DIR; a move keeps them), 16-bit caller
// (signed), text caller_name, 16-bit size_blocks, 32-bit kbytes, 16-bit
// day (its day number when it was held), text reason, text output
// (integers little-endian, a text a 16-bit length and its bytes). An entry torn (a
// write cut short) ends them, and the next entry written goes in its
// place.
#ifndef TOVRA_RECORDS_HELD_FILES_H_
#define TOVRA_RECORDS_HELD_FILES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace tovra {

/// A file held in BAD_UL_DIR for its uploader.
struct HeldFile {
  std::string name;  // its name there, as its record would carry it
  /// The file itself, as it lay there: another file of that name, or one
  /// changed since, is not it.
  FileId id;
  int64_t bytes = 0;
  int64_t modified_ns = 0;
  /// The uploader: his record in the user list, and his name as the
  /// records carry it.
  int16_t caller = 0;
  std::string caller_name;
  /// Its size as HS/Link gave it.
  uint16_t size_blocks = 0;
  uint32_t kbytes = 0;
  uint16_t day = 0;  // the day number of the day it was held
  /// Why it was held ("could not be tested, exit code 2", "upload test,
  /// exit code 1"), and the tester's last line, as the sysop log has them.
  std::string reason;
  std::string output;
};

/// One file of the list, as its last entry leaves it.
struct HeldEntry {
  HeldFile file;
  bool released = false;
};

class HeldFiles {
 public:
  /// In the state directory (kNodeStateDirectory).
  static constexpr std::string_view kPath = ".tovra\\TOVRA.HLD";
  static constexpr char kMagic[9] = "TOVRAHLD";
  static constexpr uint16_t kVersion = 1;

  /// Every file of the list (a name, letters folded, and a file id), in
  /// the order each was first held, with its state; none when there is no
  /// list, or it is not one of this format. Stops when it cannot be read.
  /// (`path`: another place of such a list, as tovra-inspect reads one
  /// that an earlier release left.)
  static std::vector<HeldEntry> Read(Dos& dos, std::string_view path = kPath,
                                     Site site = std::source_location::current());

  /// Adds `file` to the list, written through to the disk, unless the
  /// list holds it already (the same name and file); makes the list when
  /// there is none (or begins it anew when its header is torn or another
  /// format's), the state directory synced after. A list of more than 16
  /// MiB (some 100,000 files held) is left as it is: the file stays in
  /// BAD_UL_DIR, but is not held.
  static void Hold(Dos& dos, const HeldFile& file, Site site = std::source_location::current());
  /// Marks the file of `file` (its name and id) released (put in place),
  /// written through to the disk, unless it is released already or the
  /// list never held it.
  static void Release(Dos& dos, const HeldFile& file, Site site = std::source_location::current());

  /// The entry of `entries` for the file named `name` (letters folded)
  /// that is held now, the last such when there are several; none when no
  /// such file is held.
  static const HeldEntry* FindHeld(const std::vector<HeldEntry>& entries, std::string_view name);
  /// The entry for this very file (`name`, letters folded, and `id`),
  /// held or released; none when the list never held it.
  static const HeldEntry* FindFile(const std::vector<HeldEntry>& entries, std::string_view name,
                                   const FileId& id);

  /// Whether the file found as `there` (its identity, size and time of its
  /// last change) is `held`'s, unchanged: a file of another inode, or one
  /// that took the inode of a file removed since, or was changed, is not.
  static bool IsHeldFile(const HeldFile& held, const FileId& id, int64_t bytes,
                         int64_t modified_ns) {
    return held.id == id && held.bytes == bytes && held.modified_ns == modified_ns;
  }
};

}  // namespace tovra

#endif  // TOVRA_RECORDS_HELD_FILES_H_
