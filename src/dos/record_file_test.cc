/*
 * Exercises RecordFile, which reads and writes fixed-size records by number, on files in a scratch
 * directory. The fixture's tests open its 14-byte DATA.DAT, move with Seek, then compare the
 * records read and the bytes the host file holds. Where the order or number of DOS calls matters,
 * a FaultDos stands between the file and the real Dos, and its log or call count is checked. The
 * last test builds a larger file of its own to bound the cost of a sequential pass.
 */
#include "dos/record_file.h"

#include <fcntl.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_dos.h"
#include "lock_probe.h"
#include "scratch_dir.h"

namespace tovra {
namespace {

// Records turns each letter into one record of this many bytes: "ABC" makes 12 bytes, and record 2
// starts at byte 8.
constexpr size_t kSize = 4;

std::string Records(const std::string& letters) {
  std::string out;
  for (char c : letters) out += std::string(kSize, c);
  return out;
}

// Reads at the current position and leaves it one record further, so calls in a row return
// neighbouring records. A read that fails leaves as a Stop, before any string is made.
std::string ReadOne(RecordFile& file) {
  uint8_t rec[kSize];
  file.Read(rec);
  return std::string(reinterpret_cast<char*>(rec), kSize);
}

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three records and two bytes of a fourth.
    dir_.Write("DATA.DAT", Records("ABC") + "zz");
  }
  // Declared before dos_, which is made from it; members go in reverse order, so the directory
  // outlives the Dos that uses it.
  ScratchDir dir_;
  std::unique_ptr<Dos> dos_ = dir_.MakeDos();
};

TEST_F(RecordFileTest, PositionsAtTheEndAndPastIt) {
  static const struct {
    int64_t index;
    bool eof;
    int read_error;
    const char* record;
  } kCases[] = {
      {0, false, 0, "AAAA"},     {2, false, 0, "CCCC"},
      {3, false, 100, nullptr},  // the partial record: bytes left, no record
      {4, true, 100, nullptr},   {9, true, 100, nullptr},
      {-1, false, 100, nullptr},  // names no record
  };
  RecordFile file(*dos_, "data.dat", kSize);
  EXPECT_EQ(file.Count(), 3);  // the partial record does not count
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    // Takes every index without a stop, even -1 and 9; the error comes only with the read.
    file.Seek(c.index);
    // Eof goes by bytes, not by whole records: record 3 starts at byte 12 of 14, so it is false
    // there, while record 4 would start at byte 16 and gives true.
    EXPECT_EQ(file.Eof(), c.eof);
    std::string got;
    EXPECT_EQ(RunTimeErrorOf([&] { got = ReadOne(file); }), c.read_error);
    if (c.record != nullptr) {
      EXPECT_EQ(got, c.record);
    }
  }
  file.Close();
}

TEST_F(RecordFileTest, AStopOfARecordNamesTheFileAndTheRecord) {
  RecordFile file(*dos_, "data.dat", kSize);
  for (int64_t index : {int64_t{3}, int64_t{7}, int64_t{-1}}) {
    SCOPED_TRACE(index);
    file.Seek(index);
    try {
      ReadOne(file);
      FAIL() << "no stop";
    } catch (const Stop& stop) {
      EXPECT_EQ(stop.error_number(), kDiskReadError);
      EXPECT_EQ(stop.call().operation, "reading record " + std::to_string(index) + " of");
      // The DOS path stays as the caller spelled it; the host path carries the name found on disk.
      EXPECT_EQ(stop.call().dos_path, "data.dat");
      EXPECT_EQ(stop.call().host_path, dir_.Host("DATA.DAT"));
    }
  }
  const uint8_t rec[kSize] = {'x', 'y', 'z', 'w'};
  file.Seek(-2);
  try {
    file.Write(rec);
    FAIL() << "no stop";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.error_number(), kDiskWriteError);
    EXPECT_EQ(stop.call().operation, "writing record -2 of");
  }
  file.Close();
}

TEST_F(RecordFileTest, WriteReachesTheFileAtOnce) {
  RecordFile file(*dos_, "DATA.DAT", kSize);
  const uint8_t rec[kSize] = {'x', 'y', 'z', 'w'};
  file.Seek(1);
  file.Write(rec);
  // Compared while the file is still open, so a write held back until Close would fail here.
  EXPECT_EQ(dir_.Read("DATA.DAT"), "AAAAxyzwCCCCzz");
  EXPECT_EQ(ReadOne(file), "CCCC");  // the position moved past it
  file.Seek(-1);
  EXPECT_EQ(RunTimeErrorOf([&] { file.Write(rec); }), kDiskWriteError);
  file.Seek(5);  // past the end, as DOS allows
  file.Write(rec);
  // Record 5 fills bytes 20 to 23, so the file is now 24 bytes long and 24 / 4 = 6 records count,
  // the gap included.
  EXPECT_EQ(file.Count(), 6);
  file.Close();
}

TEST_F(RecordFileTest, ReadSeesARecordWrittenAfterTheBlockWasRead) {
  RecordFile file(*dos_, "DATA.DAT", kSize);
  EXPECT_EQ(ReadOne(file), "AAAA");  // records 0 to 2 now read ahead
  const uint8_t rec[kSize] = {'n', 'e', 'w', '!'};
  file.Seek(2);
  file.Write(rec);
  file.Seek(1);
  EXPECT_EQ(ReadOne(file), "BBBB");
  // A block kept from the first read would still give CCCC here.
  EXPECT_EQ(ReadOne(file), "new!");
  file.Close();
}

TEST_F(RecordFileTest, ARecordWrittenBackReachesTheFileBeforeTheNextRead) {
  // A pass that rewrites the record it has just read: the write comes
  // before the records after it are read again, and a read that follows on
  // from where the file stands needs no Seek.
  FaultDos dos(*dos_);
  RecordFile file(dos, "DATA.DAT", kSize);
  // Drops the calls that opening made, so the log compared below begins with the first Seek.
  dos.ClearLog();
  file.Seek(0);
  ASSERT_FALSE(file.Eof());
  EXPECT_EQ(ReadOne(file), "AAAA");
  ASSERT_FALSE(file.Eof());
  EXPECT_EQ(ReadOne(file), "BBBB");
  const uint8_t rec[kSize] = {'b', 'b', 'b', 'b'};
  file.Seek(1);
  file.Write(rec);
  ASSERT_FALSE(file.Eof());
  EXPECT_EQ(ReadOne(file), "CCCC");
  const std::string block = "Read DATA.DAT " + std::to_string(128 * 1024);
  // One block serves both AAAA and BBBB, and Eof adds no call of its own. Record 1 is written at
  // byte 1 * 4 = 4, which leaves the file at byte 8, just where record 2 begins; hence no Seek
  // before the second block.
  EXPECT_EQ(dos.LogLines(), (std::vector<std::string>{
                                "Seek DATA.DAT 0",
                                block,
                                "Seek DATA.DAT 4",
                                "Write DATA.DAT 4",
                                block,
                            }));
  EXPECT_EQ(dir_.Read("DATA.DAT"), Records("AbC") + "zz");
  file.Close();
}

TEST_F(RecordFileTest, AppendWritesOverThePartialRecord) {
  RecordFile file(*dos_, "DATA.DAT", kSize);
  const uint8_t rec[kSize] = {'D', 'D', 'D', 'D'};
  // Append must not depend on the position: it stands at record 0 here, yet AAAA survives.
  file.Seek(0);
  file.Append(rec);
  // 14 bytes hold 3 whole records, so the new one starts at byte 12, covers the "zz" and ends the
  // file at 16.
  EXPECT_EQ(dir_.Read("DATA.DAT"), Records("ABCD"));
  EXPECT_TRUE(file.Eof());  // the position follows the new record
  file.Append(rec);
  EXPECT_EQ(file.Count(), 5);
  file.Close();
}

TEST_F(RecordFileTest, AppendWritesAfterTheLastWholeRecord) {
  FaultDos dos(*dos_);
  RecordFile file(dos, "DATA.DAT", kSize);
  const uint8_t rec[kSize] = {'D', 'D', 'D', 'D'};
  dos.ClearLog();
  file.Append(rec);
  EXPECT_EQ(dos.LogLines(), (std::vector<std::string>{
                                "Size DATA.DAT",
                                "Seek DATA.DAT 12",
                                "Write DATA.DAT 4",
                            }));
  file.Close();
  EXPECT_EQ(dir_.Read("DATA.DAT"), Records("ABCD"));
}

TEST_F(RecordFileTest, LockRecordsLocksTheirBytesAndDropsTheReadAhead) {
  RecordFile file(*dos_, "DATA.DAT", kSize);
  EXPECT_EQ(ReadOne(file), "AAAA");  // B and C are read ahead
  // Changes record 1 behind the open file, so the copy read ahead is out of date.
  dir_.Write("DATA.DAT", Records("AXC") + "zz");
  file.LockRecords(1, 1);
  EXPECT_EQ(LockSeenFromOutside(dir_.Host("DATA.DAT"), 0, kSize), F_UNLCK);
  EXPECT_EQ(LockSeenFromOutside(dir_.Host("DATA.DAT"), kSize, kSize), F_WRLCK);
  EXPECT_EQ(LockSeenFromOutside(dir_.Host("DATA.DAT"), 2 * kSize, 0), F_UNLCK);
  // BBBB here would mean that LockRecords kept the old block.
  EXPECT_EQ(ReadOne(file), "XXXX");
  file.UnlockRecords(1, 1);
  EXPECT_EQ(LockSeenFromOutside(dir_.Host("DATA.DAT")), F_UNLCK);
  // A count of 0 locks from record 3 to beyond the end of the file: byte 1000 is locked although
  // the file has 14.
  file.LockRecords(3, 0);
  EXPECT_EQ(LockSeenFromOutside(dir_.Host("DATA.DAT"), 1000, 1), F_WRLCK);
  file.Close();
}

TEST_F(RecordFileTest, OpenedForReadingOnlyItReadsAndNeverWrites) {
  FaultDos dos(*dos_);
  RecordFile file(dos, "DATA.DAT", kSize, OpenMode::kRead);
  EXPECT_EQ(file.Length(), 14);
  EXPECT_EQ(file.Count(), 3);
  EXPECT_EQ(ReadOne(file), "AAAA");
  file.Seek(0);
  uint8_t rec[kSize] = {'X', 'X', 'X', 'X'};
  EXPECT_NE(RunTimeErrorOf([&] { file.Write(rec); }), 0);
  file.Close();
  // The log was not cleared, so its first entry is the open.
  EXPECT_EQ(dos.log().front().mode, OpenMode::kRead);
  EXPECT_EQ(dir_.Read("DATA.DAT"), Records("ABC") + "zz");
}

TEST(RecordFileReadAheadTest, SequentialPassCostsFewSystemCalls) {
  constexpr size_t kRecord = 147;
  constexpr int kRecords = 20000;
  std::string bytes;
  for (int i = 0; i < kRecords; ++i) {
    std::string rec(kRecord, ' ');
    // Each record begins with its own number, so one that is skipped, repeated or misplaced fails
    // the comparison in the loop below.
    std::memcpy(rec.data(), &i, sizeof i);
    bytes += rec;
  }
  ScratchDir dir;
  dir.Write("ULDIR.DAT", bytes);
  std::unique_ptr<Dos> real = dir.MakeDos();
  FaultDos dos(*real);
  RecordFile file(dos, "ULDIR.DAT", kRecord);
  file.Seek(0);
  int seen = 0;
  uint8_t rec[kRecord];
  while (!file.Eof()) {
    file.Read(rec);
    int n;
    std::memcpy(&n, rec, sizeof n);
    ASSERT_EQ(n, seen);
    ++seen;
  }
  file.Close();
  EXPECT_EQ(seen, kRecords);
  // A block of 131072 bytes need not end where a record does, so up to one record of it is counted
  // as lost: 2940000 / 130925 + 1 = 23 blocks, and at most 28 calls for 20000 records.
  constexpr int kBlocks = kRecords * kRecord / (128 * 1024 - kRecord) + 1;
  // One Read per block, one more that finds the end; the open, the first
  // Seek and the close.
  EXPECT_LE(dos.operations(), kBlocks + 5);
}

}  // namespace
}  // namespace tovra
