/*
 * Checks the byte layout of UploadRecord, using literal offsets instead of the class's own private
 * constants, so that a moved field fails here. Most tests start from a record of seeded random
 * bytes, which makes a stray write or an overlong read visible where zero bytes would hide it.
 * Tables of fields or cases drive the setter and comparison tests, with SCOPED_TRACE naming the
 * row that failed.
 */
#include "records/upload_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

namespace tovra {
namespace {

// The same seed gives the same bytes on each run, so a failure can be repeated.
UploadRecord RandomRecord(uint64_t seed) {
  std::mt19937_64 rng(seed);
  UploadRecord r;
  for (auto& b : r.bytes) b = static_cast<uint8_t>(rng());
  return r;
}

// Writes a text field without the class's setters, so the getters are tested independently of
// them. It neither cuts the text nor clears what follows it: the caller must pass a text that
// fits, and the random bytes left behind show whether a getter stops at the length byte.
void PutText(UploadRecord& r, size_t offset, std::string_view text) {
  r.bytes[offset] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), r.bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

TEST(UploadRecordTest, DecodesFieldsAtTheirOffsets) {
  UploadRecord r = RandomRecord(1);
  PutText(r, 0, "FOO.ZIP");
  PutText(r, 13, "A fine file");
  // The two bytes of each word differ, so reading them in the wrong order gives another number:
  // 0x01, 0x02 must read as 0x0201, not 0x0102.
  r.bytes[92] = 0x01;
  r.bytes[93] = 0x02;
  r.bytes[94] = 0x77;
  r.bytes[95] = 0x10;
  r.bytes[96] = 0x27;
  PutText(r, 97, "John Doe");
  PutText(r, 134, "03/05/95");
  // Low byte 0x2D and high byte 0x0C make 0x0C2D, which is 3117.
  r.bytes[143] = 0x2D;
  r.bytes[144] = 0x0C;
  r.bytes[145] = 0x03;
  r.bytes[146] = 0x99;
  EXPECT_EQ(r.FileName(), "FOO.ZIP");
  EXPECT_EQ(r.Description(), "A fine file");
  EXPECT_EQ(r.Word92(), 0x0201);
  EXPECT_EQ(r.Byte94(), 0x77);
  EXPECT_EQ(r.SizeBlocks(), 10000);
  EXPECT_EQ(r.Uploader(), "John Doe");
  EXPECT_EQ(r.DateText(), "03/05/95");
  EXPECT_EQ(r.DayNumber(), 3117);
  EXPECT_EQ(r.UploadFlags(), 3);
  EXPECT_EQ(r.Byte146(), 0x99);
}

TEST(UploadRecordTest, ANewRecordIsZeroBytes) {
  UploadRecord r;
  for (uint8_t b : r.bytes) ASSERT_EQ(b, 0);
  EXPECT_EQ(r.FileName(), "");
  EXPECT_EQ(r.Byte94(), 0);
}

// One row of the setter test. For a text field, size counts the length byte as well as the
// character positions, so FileName takes 1 + 12 = 13 bytes.
struct Field {
  const char* name;
  size_t offset, size;  // the bytes the field occupies
  std::function<void(UploadRecord&)> set;
  std::function<void(const UploadRecord&)> check;
};

TEST(UploadRecordTest, SettersChangeOnlyTheirField) {
  static const Field fields[] = {
      {"FileName", 0, 13, [](UploadRecord& r) { r.SetFileName("NEW.ARJ"); },
       [](const UploadRecord& r) { EXPECT_EQ(r.FileName(), "NEW.ARJ"); }},
      {"Description", 13, 79, [](UploadRecord& r) { r.SetDescription("?"); },
       [](const UploadRecord& r) { EXPECT_EQ(r.Description(), "?"); }},
      {"Word92", 92, 2, [](UploadRecord& r) { r.SetWord92(0xA1B2); },
       [](const UploadRecord& r) {
         // The getter alone would not notice if getter and setter both swapped the bytes; looking
         // at the stored byte pins the order.
         EXPECT_EQ(r.Word92(), 0xA1B2);
         EXPECT_EQ(r.bytes[92], 0xB2);
       }},
      {"SizeBlocks", 95, 2, [](UploadRecord& r) { r.SetSizeBlocks(65535); },
       [](const UploadRecord& r) { EXPECT_EQ(r.SizeBlocks(), 65535); }},
      {"Uploader", 97, 37, [](UploadRecord& r) { r.SetUploader("Mary-ann Smith"); },
       [](const UploadRecord& r) { EXPECT_EQ(r.Uploader(), "Mary-ann Smith"); }},
      {"DateText", 134, 9, [](UploadRecord& r) { r.SetDateText("12/31/99"); },
       [](const UploadRecord& r) { EXPECT_EQ(r.DateText(), "12/31/99"); }},
      {"DayNumber", 143, 2, [](UploadRecord& r) { r.SetDayNumber(0x1234); },
       [](const UploadRecord& r) {
         EXPECT_EQ(r.DayNumber(), 0x1234);
         EXPECT_EQ(r.bytes[143], 0x34);
         EXPECT_EQ(r.bytes[144], 0x12);
       }},
      {"UploadFlags", 145, 1, [](UploadRecord& r) { r.SetUploadFlags(3); },
       [](const UploadRecord& r) { EXPECT_EQ(r.UploadFlags(), 3); }},
      {"Byte146", 146, 1, [](UploadRecord& r) { r.SetByte146(0); },
       [](const UploadRecord& r) { EXPECT_EQ(r.Byte146(), 0); }},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    // Several seeds are tried because a stray write could happen to store the value a byte already
    // had in one random record.
    for (uint64_t seed : {2, 3, 4}) {
      const UploadRecord before = RandomRecord(seed);
      UploadRecord after = before;
      f.set(after);
      f.check(after);
      for (size_t i = 0; i < UploadRecord::kSize; ++i) {
        // Bytes inside the field are left to f.check; the rest must equal the original. For
        // SizeBlocks that skips bytes 95 and 96 only.
        if (i >= f.offset && i < f.offset + f.size) continue;
        ASSERT_EQ(after.bytes[i], before.bytes[i]) << "byte " << i;
      }
    }
  }
}

TEST(UploadRecordTest, TextSettersCutAndZeroFill) {
  static const struct {
    const char* name;
    size_t offset, max;
    // A pointer to a member function stored here is called with the record as its first argument,
    // so one loop can drive all four text fields.
    std::function<void(UploadRecord&, std::string_view)> set;
    std::function<std::string(const UploadRecord&)> get;
  } fields[] = {
      {"FileName", 0, 12, &UploadRecord::SetFileName, &UploadRecord::FileName},
      {"Description", 13, 78, &UploadRecord::SetDescription, &UploadRecord::Description},
      {"Uploader", 97, 36, &UploadRecord::SetUploader, &UploadRecord::Uploader},
      {"DateText", 134, 8, &UploadRecord::SetDateText, &UploadRecord::DateText},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    // 100 characters exceed the longest field maximum, 78, so the text is cut in each of the four
    // fields.
    const std::string long_text(100, 'L');
    UploadRecord r = RandomRecord(5);
    f.set(r, long_text);
    EXPECT_EQ(r.bytes[f.offset], f.max);
    EXPECT_EQ(f.get(r), long_text.substr(0, f.max));
    // A shorter text leaves nothing of the longer one behind.
    f.set(r, "ab");
    EXPECT_EQ(f.get(r), "ab");
    EXPECT_EQ(r.bytes[f.offset], 2);
    // The length byte and two characters take offset to offset + 2, so zeros must run from offset
    // + 3 to the field's last position, offset + max. In DateText these are bytes 137 to 142.
    for (size_t i = f.offset + 3; i <= f.offset + f.max; ++i) ASSERT_EQ(r.bytes[i], 0) << i;
    f.set(r, "");
    EXPECT_EQ(f.get(r), "");
    for (size_t i = f.offset; i <= f.offset + f.max; ++i) ASSERT_EQ(r.bytes[i], 0) << i;
    // A damaged length byte reads no further than the field.
    f.set(r, long_text);
    // Set directly, because the setter cannot store a length above the maximum.
    r.bytes[f.offset] = 0xFF;
    EXPECT_EQ(f.get(r), long_text.substr(0, f.max));
  }
}

// The comparisons work on a view of the record, and must agree with comparing the string that the
// getter returns. The cases cover a prefix, a trailing space, different letter case, empty texts,
// and length bytes that are shorter or longer than the stored text.
TEST(UploadRecordTest, UploaderIsAndDescriptionIsCompareTheWholeText) {
  static const struct {
    const char* stored;  // what the setter writes
    int length_byte;     // -1: as the setter leaves it
    const char* asked;
    bool same;
  } kCases[] = {
      {"John Smith", -1, "John Smith", true},
      {"John Smith", -1, "John smith", false},  // letter case counts
      {"John Smith", -1, "John Smit", false},
      {"John Smith", -1, "John Smith ", false},
      {"John Smith", 4, "John", true},  // only the characters the length gives
      {"?", -1, "?", true},
      {"??", -1, "?", false},
      {"", -1, "", true},
      {"", -1, "?", false},
      {"?", 0, "", true},
      {"LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL", 0xFF,
       "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL", true},  // a damaged length byte: the field
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.asked);
    UploadRecord r = RandomRecord(7);
    r.SetUploader(c.stored);
    // This must follow the setter, which writes its own length byte. A length of 4 over "John
    // Smith" leaves only "John" as the text; a length of 0 hides the stored characters altogether.
    if (c.length_byte >= 0) r.bytes[97] = static_cast<uint8_t>(c.length_byte);
    EXPECT_EQ(r.UploaderIs(c.asked), c.same);
    EXPECT_EQ(r.UploaderIs(c.asked), r.Uploader() == c.asked);

    r.SetDescription(c.stored);
    if (c.length_byte >= 0) r.bytes[13] = static_cast<uint8_t>(c.length_byte);
    // The result is compared with the getter and not with c.same, because the two fields have
    // different maximums: in the last row length 0xFF reads 36 characters as uploader but 78 as
    // description, so the answers differ.
    EXPECT_EQ(r.DescriptionIs(c.asked), r.Description() == c.asked);
  }
}

}  // namespace
}  // namespace tovra
