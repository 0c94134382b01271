/*
 * Builds the records, log lines and settings that tests lay out on disk, and writes, copies and
 * reads back the directory trees that hold them. The record builders return plain byte strings
 * made from the small encoders for numbers and text fields, ready for WriteTreeFile. SnapshotTree
 * turns a tree into a map, so two states of it can be compared with ==.
 */
#include "bbs_tree.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tovra {
namespace {

// Stores the low byte first: 0x1234 becomes 34 12. `rec` must already reach past `at + 1`, since
// nothing here makes it longer.
void PutLittle16(std::string& rec, size_t at, uint16_t v) {
  rec[at] = static_cast<char>(v & 0xFF);
  rec[at + 1] = static_cast<char>(v >> 8);
}

std::string Little16(uint16_t v) {
  std::string s(2, '\0');
  PutLittle16(s, 0, v);
  return s;
}

}  // namespace

// The value is scaled so that its top bit, number k, is implied and the bits below it fill the
// fraction from the top. For 10, k is 3 and the rest is 2, so the first byte is 132, the next four
// are 0 and the last is 0x20; for -10 the last is 0xA0.
std::string Real6Bytes(int64_t n) {
  std::string b(6, '\0');
  // Zero has no top bit for the loop below to find, so it must leave here, as six zero bytes.
  if (n == 0) return b;
  uint8_t sign = n < 0 ? 0x80 : 0;
  uint64_t m = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
  int k = 63;
  while (!(m >> k)) --k;
  // Above bit 39 the fraction would need more than its 39 bits, and the shift by 39 - k would be
  // negative.
  if (k > 39) throw std::out_of_range("Real6Bytes: too large to hold exactly");
  uint64_t frac = (m - (uint64_t{1} << k)) << (39 - k);
  b[0] = static_cast<char>(129 + k);
  for (int i = 0; i < 4; ++i) b[1 + i] = static_cast<char>((frac >> (8 * i)) & 0xFF);
  b[5] = static_cast<char>(((frac >> 32) & 0x7F) | sign);
  return b;
}

// The result has 1 + width bytes whatever the text, so fields can be joined without computing
// offsets: "AB" in width 4 gives 02 41 42 00 00. The length byte holds widths up to 255.
std::string TextFieldBytes(std::string_view text, size_t width) {
  text = text.substr(0, width);
  std::string f(1 + width, '\0');
  f[0] = static_cast<char>(text.size());
  f.replace(1, text.size(), text);
  return f;
}

std::string UserRecordBytes(const UserFields& user) {
  // The whole record starts as `fill` and the known fields are laid over it. Bytes after the name
  // therefore keep the fill, not zeros, and the name is not cut here.
  std::string rec(kUserRecordBytes, static_cast<char>(user.fill));
  rec[0] = static_cast<char>(user.name.size());
  rec.replace(1, user.name.size(), user.name);
  rec.replace(452, 6, Real6Bytes(user.kbytes));
  PutLittle16(rec, 474, user.count);
  // Only bit 0x40 changes; the other bits come from the fill. With 0x5A, a held user keeps 0x5A
  // and any other gets 0x1A.
  uint8_t flags = static_cast<uint8_t>(rec[514]);
  rec[514] = static_cast<char>(user.held ? (flags | 0x40) : (flags & ~0x40));
  return rec;
}

std::string UploadRecordBytes(const UploadFields& u) {
  // The order of the parts sets the offsets: the two texts take 13 + 79 bytes, so word92 lands at
  // 92, byte94 at 94, blocks at 95, the uploader at 97, the date at 134, the day number at 143,
  // the flags at 145 and byte146 at 146.
  std::string rec = TextFieldBytes(u.file_name, 12) + TextFieldBytes(u.description, 78) +
                    Little16(u.word92) + static_cast<char>(u.byte94) + Little16(u.blocks) +
                    TextFieldBytes(u.uploader, 36) + TextFieldBytes(u.date_text, 8) +
                    Little16(u.day_number) + static_cast<char>(u.flags) +
                    static_cast<char>(u.byte146);
  if (rec.size() != kUploadRecordBytes) throw std::logic_error("upload record size");
  return rec;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string HsLogLine(char code, int64_t size, std::string_view dos_path) {
  // The words 0 to 7 are filler that puts the path tenth after the code; one more word follows it.
  // A blank within the path would shift that count.
  return std::string(1, code) + " " + std::to_string(size) + " 0 1 2 3 4 5 6 7 " +
         std::string(dos_path) + " 9600";
}

std::vector<std::pair<std::string, std::string>> StandardConfig() {
  return {
      {"COMPORT", "1"},
      {"LOCKED_BAUD", "38400"},
      {"TAG_UL_DIR", "C:\\UL\\"},
      {"ULDIR_DAT", "ULDIR.DAT"},
      {"USER_LST_PATH", "C:\\BBS\\USERS.LST"},
      {"CALLER_LOG_PATH", "C:\\BBS\\CALLER.LOG"},
      {"SYSOP_LOG_PATH", "C:\\BBS\\SYSOP.LOG"},
      {"HS_UL_DIR", "C:\\HSUP\\"},
      {"KILL_BAD_UL", "Y"},
      {"INACTIVE_TIME", "5"},
  };
}

std::string ReceivedFileBytes(size_t size) {
  std::string bytes(size, '\0');
  // Adding i / 256 makes each block of 256 bytes differ from the one before: byte 0 is 0 and byte
  // 256 is 1. With i * 7 alone the blocks would repeat, and a misplaced block would go unnoticed.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

void WriteTreeFile(const std::string& root, const std::string& rel, const std::string& bytes) {
  std::filesystem::path p = std::filesystem::path(root) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed open leaves the stream bad too, so this check reports that as well.
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

TreeSnapshot SnapshotTree(const std::string& root) {
  TreeSnapshot snapshot;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // Directories are left out, so an empty one does not show in the snapshot.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    snapshot[entry.path().lexically_relative(root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return snapshot;
}

void CopyTree(const std::string& from, const std::string& to) {
  // Files found only in the old `to` would otherwise survive and mix with the copy.
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

PosixDosOptions BbsDosOptions(const std::string& root) {
  return PosixDosOptions{root + "/DOOR", {{'C', root}}};
}

}  // namespace tovra
