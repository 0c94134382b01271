/*
 * Checks that UserFile reads and writes 585-byte records at the right place and reports failures
 * by run-time error number. The lists hold seeded random bytes, and the whole file is compared
 * afterwards, so damage to a neighbouring record is caught as well.
 */
#include "records/user_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fault_dos.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

// A user list of `count` records of random bytes.
std::string RandomUserList(int count) {
  std::mt19937_64 rng(11);
  std::string bytes(static_cast<size_t>(count) * UserRecord::kSize, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

TEST(UserFileTest, CreditsOneRecordInPlace) {
  ScratchDir dir;
  const std::string before = RandomUserList(4);
  dir.Write("USERS.LST", before);
  auto dos = dir.MakeDos();
  // The first, a middle and the last of the four records.
  for (int16_t n : {0, 2, 3}) {
    SCOPED_TRACE(n);
    // Restores the list, since the previous round changed one of its records.
    dir.Write("USERS.LST", before);
    UserFile file(*dos, "C:\\users.lst");
    UserRecord r;
    file.Seek(n);
    file.Read(r);
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()),
              before.substr(n * UserRecord::kSize, UserRecord::kSize));
    // The cast wraps a random count of 65535 to 0, which is harmless here because the expected
    // bytes come from the same record.
    r.SetUploadCount(static_cast<uint16_t>(r.UploadCount() + 1));
    // Reading advanced the position by one record; without this seek the write would hit record n
    // + 1.
    file.Seek(n);
    file.Write(r);
    file.Close();
    std::string want = before;
    want.replace(n * UserRecord::kSize, UserRecord::kSize,
                 std::string(r.bytes.begin(), r.bytes.end()));
    EXPECT_EQ(dir.Read("USERS.LST"), want);
  }
}

// The partial record case keeps 585 + 584 = 1169 bytes, one short of two records, so reading
// record 1 must fail rather than return 584 bytes. Seeking to -1 is accepted, and the error then
// depends on the operation: 100 for a read, 101 for a write.
TEST(UserFileTest, RecordsOutsideTheFileStop) {
  static const struct {
    const char* name;
    std::string bytes;
    int16_t n;
    bool write;
    int error;
  } cases[] = {
      {"past the end", RandomUserList(2), 2, false, 100},
      {"empty file", "", 0, false, 100},
      {"partial record", RandomUserList(2).substr(0, UserRecord::kSize + 584), 1, false, 100},
      {"negative, read", RandomUserList(2), -1, false, 100},
      {"negative, write", RandomUserList(2), -1, true, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write("USERS.LST", c.bytes);
    auto dos = dir.MakeDos();
    UserFile file(*dos, "USERS.LST");
    UserRecord r;
    file.Seek(c.n);
    EXPECT_EQ(RunTimeErrorOf([&] { c.write ? file.Write(r) : file.Read(r); }), c.error);
    // A failed write must leave the file as it was, too.
    EXPECT_EQ(dir.Read("USERS.LST"), c.bytes);
  }
}

TEST(UserFileTest, MissingFileStopsAndIsNotCreated) {
  ScratchDir dir;
  auto dos = dir.MakeDos();
  EXPECT_EQ(RunTimeErrorOf([&] { UserFile file(*dos, "USERS.LST"); }), 2);
  EXPECT_FALSE(dir.Exists("USERS.LST"));
}

}  // namespace
}  // namespace tovra
