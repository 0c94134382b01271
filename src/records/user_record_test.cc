/*
 * Pins the layout of UserRecord by setting bytes at literal offsets and reading them through the
 * getters, then by calling setters and comparing the entire record with its earlier state. Random
 * starting bytes stand for the uninterpreted parts of a record, which must survive a change
 * untouched. The flag tests start from zero bytes instead, so that only the bits they set can
 * influence the answer.
 */
#include "records/user_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace tovra {
namespace {

UserRecord RandomRecord(uint64_t seed) {
  std::mt19937_64 rng(seed);
  UserRecord r;
  for (auto& b : r.bytes) b = static_cast<uint8_t>(rng());
  return r;
}

TEST(UserRecordTest, DecodesFieldsAtTheirOffsets) {
  UserRecord r = RandomRecord(1);
  r.bytes[0] = 5;
  r.bytes[1] = 'J';
  r.bytes[2] = 'O';
  r.bytes[3] = 'H';
  r.bytes[4] = 'N';
  // A character above 0x7F must come back as the same byte.
  r.bytes[5] = 0xE9;
  const uint8_t kbytes[6] = {0x8B, 0x00, 0x00, 0x00, 0x80, 0x39};  // 1484
  for (int i = 0; i < 6; ++i) r.bytes[452 + i] = kbytes[i];
  r.bytes[474] = 0x34;
  r.bytes[475] = 0x12;
  EXPECT_EQ(r.UserName(), "JOHN\xE9");
  EXPECT_EQ(r.UploadKbytes(), (Real6{{0x8B, 0x00, 0x00, 0x00, 0x80, 0x39}}));
  EXPECT_EQ(r.UploadCount(), 0x1234);
}

// The name is whatever the length byte covers, even at 255, where it runs through byte 255 of the
// record. Nothing is cut at a smaller limit.
TEST(UserRecordTest, UserNameTakesTheWholeLength) {
  for (int length : {0, 1, 36, 37, 255}) {
    SCOPED_TRACE(length);
    UserRecord r = RandomRecord(2);
    r.bytes[0] = static_cast<uint8_t>(length);
    std::string want(r.bytes.begin() + 1, r.bytes.begin() + 1 + length);
    EXPECT_EQ(r.UserName(), want);
  }
}

// Sets one bit at a time and asks for each flag: bit 1 of byte 514 must answer to flag 9 alone.
// The inner loop also asks for -1 and 24, just outside the range, which must read as false.
TEST(UserRecordTest, FlagsAreBitsFromByte513) {
  for (int n = 0; n < 24; ++n) {
    SCOPED_TRACE(n);
    UserRecord r;
    r.bytes[513 + n / 8] = static_cast<uint8_t>(1u << (n % 8));
    for (int m = -1; m <= 24; ++m) EXPECT_EQ(r.HasFlag(m), m == n) << "flag " << m;
  }
}

// The near misses are the neighbouring bits, 0x20 for flag 13 and 0x80 for flag 15, the complement
// 0xBF, and the same bit in the bytes on either side, which belongs to flags 6 and 22.
TEST(UserRecordTest, OnlyFlag14HoldsUploadsForValidation) {
  static const struct {
    const char* name;
    uint8_t b513, b514, b515;
    bool awaits;
  } cases[] = {
      {"no flags", 0x00, 0x00, 0x00, false},
      {"flag 13", 0x00, 0x20, 0x00, false},
      {"flag 15", 0x00, 0x80, 0x00, false},
      {"flags 13 and 15", 0x00, 0xA0, 0x00, false},
      {"every flag but 14", 0xFF, 0xBF, 0xFF, false},
      {"flag 14", 0x00, 0x40, 0x00, true},
      {"flag 14 among others", 0xFF, 0xFF, 0xFF, true},
      {"bit 6 of the other bytes", 0x40, 0x00, 0x40, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserRecord r;
    r.bytes[513] = c.b513;
    r.bytes[514] = c.b514;
    r.bytes[515] = c.b515;
    EXPECT_EQ(r.UploadsAwaitValidation(), c.awaits);
    EXPECT_EQ(r.HasFlag(14), c.awaits);
  }
}

TEST(UserRecordTest, SettersChangeOnlyTheirField) {
  static const struct {
    const char* name;
    // A size of 0 means that no byte may change, as for flag 24, which is out of range. UserName
    // gets 9: the length byte and the eight characters of "MARY ANN", because its setter leaves
    // later bytes alone.
    size_t offset, size;  // the bytes the setter may change
    std::function<void(UserRecord&)> set;
    std::function<void(const UserRecord&)> check;
  } cases[] = {
      {"UploadKbytes", 452, 6,
       [](UserRecord& r) {
         r.SetUploadKbytes(Real6{{0x90, 1, 2, 3, 4, 0x85}});
       },
       [](const UserRecord& r) {
         EXPECT_EQ(r.UploadKbytes(), (Real6{{0x90, 1, 2, 3, 4, 0x85}}));
       }},
      {"UploadCount", 474, 2, [](UserRecord& r) { r.SetUploadCount(0xBEEF); },
       [](const UserRecord& r) {
         EXPECT_EQ(r.UploadCount(), 0xBEEF);
         EXPECT_EQ(r.bytes[474], 0xEF);
         EXPECT_EQ(r.bytes[475], 0xBE);
       }},
      {"flag 14 on", 514, 1, [](UserRecord& r) { r.SetFlag(14, true); },
       [](const UserRecord& r) { EXPECT_TRUE(r.UploadsAwaitValidation()); }},
      {"flag 14 off", 514, 1, [](UserRecord& r) { r.SetFlag(14, false); },
       [](const UserRecord& r) { EXPECT_FALSE(r.UploadsAwaitValidation()); }},
      {"flag 23 on", 515, 1, [](UserRecord& r) { r.SetFlag(23, true); },
       [](const UserRecord& r) { EXPECT_TRUE(r.HasFlag(23)); }},
      {"flag 24 does not exist", 0, 0, [](UserRecord& r) { r.SetFlag(24, true); },
       [](const UserRecord&) {}},
      {"UserName", 0, 9, [](UserRecord& r) { r.SetUserName("MARY ANN"); },
       [](const UserRecord& r) { EXPECT_EQ(r.UserName(), "MARY ANN"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint64_t seed : {3, 4, 5}) {
      const UserRecord before = RandomRecord(seed);
      UserRecord after = before;
      c.set(after);
      c.check(after);
      // In this table a size of 1 occurs only in the flag rows.
      if (c.size == 1) {
        // A flag setter changes a single bit.
        int diff = before.bytes[c.offset] ^ after.bytes[c.offset];
        // Subtracting 1 and masking clears the lowest set bit, so the result is 0 when at most one
        // bit differs: 0x40 & 0x3F is 0, but 0x60 & 0x5F leaves 0x40. No difference is allowed, as
        // the random record may already hold the wanted flag value.
        EXPECT_TRUE(diff == 0 || (diff & (diff - 1)) == 0);
      }
      for (size_t i = 0; i < UserRecord::kSize; ++i) {
        if (i >= c.offset && i < c.offset + c.size) continue;
        ASSERT_EQ(after.bytes[i], before.bytes[i]) << "byte " << i;
      }
    }
  }
}

TEST(UserRecordTest, SetUserNameCutsAt255) {
  UserRecord r;
  r.SetUserName(std::string(300, 'x'));
  EXPECT_EQ(r.bytes[0], 255);
  EXPECT_EQ(r.UserName(), std::string(255, 'x'));
  // The 255 characters fill bytes 1 to 255, so byte 256 must still hold the zero of a new record.
  EXPECT_EQ(r.bytes[256], 0);
}

}  // namespace
}  // namespace tovra
