// A scratch TAG BBS tree for tests that run the whole program in-process,
// laid out as the end-to-end tests lay theirs out and served as drive C:
//
//   DOOR\   HS.LOG and tovra.cfg: the program's current directory
//   BBS\    USERS.LST, CALLER.LOG, SYSOP.LOG
//   UL\     the BBS upload directory, with ULDIR.DAT
//   HSUP\   where HS/Link received the files
//
// Records are encoded here byte by byte at their offsets, independently of
// the program's record classes, so that the two check each other.
#ifndef TOVRA_TESTS_UNIT_BBS_TREE_H_
#define TOVRA_TESTS_UNIT_BBS_TREE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/posix_dos.h"

namespace tovra {

constexpr size_t kUserRecordBytes = 585;
constexpr size_t kUploadRecordBytes = 147;

/// The six bytes of the whole number `n` as the BBS stores a real (exact
/// for |n| < 2^40): exponent byte, 39-bit fraction, sign in the top bit of
/// the last byte.
std::string Real6Bytes(int64_t n);

/// A text field: the length byte, the text cut to `width`, zeros after it.
std::string TextFieldBytes(std::string_view text, size_t width);

struct UserFields {
  std::string name;
  int64_t kbytes = 0;
  uint16_t count = 0;
  bool held = false;    // flag 14: uploads wait for a sysop's validation
  uint8_t fill = 0x5A;  // every byte the program does not interpret
};

/// A 585-byte user record.
std::string UserRecordBytes(const UserFields& user);

struct UploadFields {
  std::string file_name;
  std::string description;
  uint16_t blocks = 0;
  std::string uploader;
  std::string date_text;
  uint16_t day_number = 0;
  uint8_t flags = 1;
  uint16_t word92 = 0;
  uint8_t byte94 = 0;
  uint8_t byte146 = 0;
};

/// A 147-byte upload record.
std::string UploadRecordBytes(const UploadFields& upload);

/// The lines, each ended by CR LF.
std::string CrLfLines(const std::vector<std::string>& lines);

/// A transfer log line: the outcome code, then ten words, the size in bytes
/// first and the DOS path tenth.
std::string HsLogLine(char code, int64_t size, std::string_view dos_path);

/// The tovra.cfg lines of the standard tree, as "KEY = VALUE".
std::vector<std::pair<std::string, std::string>> StandardConfig();

/// Recognisable contents for a received file of `size` bytes.
std::string ReceivedFileBytes(size_t size);

/// Every regular file under a directory, by its path relative to it ("/"
/// separated, e.g. "BBS/SYSOP.LOG"), with its bytes.
using TreeSnapshot = std::map<std::string, std::string>;

/// Writes `bytes` to `root`/`rel`, making the directories on its way.
void WriteTreeFile(const std::string& root, const std::string& rel, const std::string& bytes);

TreeSnapshot SnapshotTree(const std::string& root);

/// Replaces `to` with a copy of the tree at `from`.
void CopyTree(const std::string& from, const std::string& to);

/// The program's options over a tree at `root`: drive C: is the tree, the
/// current directory is DOOR.
PosixDosOptions BbsDosOptions(const std::string& root);

}  // namespace tovra

#endif  // TOVRA_TESTS_UNIT_BBS_TREE_H_
