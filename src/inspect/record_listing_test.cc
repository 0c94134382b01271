/*
 * Compares whole tables and whole JSON texts with expected ones, for snapshots built in memory
 * without any file. User and Upload make single records, Users and Uploads join three of them into
 * a snapshot, and the tests format chosen indexes of it. The records are picked for their edges:
 * an empty name, an escape character, letters beyond ASCII, a count of 65535 and a damaged length
 * byte.
 */
#include "inspect/record_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/upload_record.h"
#include "records/user_record.h"

namespace tovra {
namespace {

std::string Bytes(const auto& record) {
  return std::string(record.bytes.begin(), record.bytes.end());
}

UserRecord User(std::string_view name, Real6 kbytes, uint16_t count, bool held) {
  UserRecord r;
  // Has to come before the setters, which then overwrite only their own fields. The filler also
  // has the held flag's bit set, so that a record that is not held shows whether SetFlag clears
  // it.
  r.bytes.fill(0x5A);  // bytes the program does not interpret
  r.SetUserName(name);
  r.SetUploadKbytes(kbytes);
  r.SetUploadCount(count);
  r.SetFlag(UserRecord::kAwaitsValidationFlag, held);
  return r;
}

UploadRecord Upload(std::string_view file, std::string_view description, uint16_t blocks,
                    std::string_view uploader, uint8_t flags) {
  UploadRecord r;
  r.SetFileName(file);
  r.SetDescription(description);
  r.SetSizeBlocks(blocks);
  r.SetUploader(uploader);
  r.SetDateText("03/05/95");
  r.SetDayNumber(3715);
  r.SetUploadFlags(flags);
  return r;
}

// The partial tail is counted in file_size alone and never put in bytes, so record_count and
// partial_bytes can be tested apart from the contents.
RecordSnapshot Snapshot(size_t record_size, const std::string& bytes, int64_t partial = 0) {
  RecordSnapshot snap;
  snap.record_size = record_size;
  snap.bytes = bytes;
  snap.file_size = static_cast<int64_t>(bytes.size()) + partial;
  return snap;
}

RecordSnapshot Users() {
  // The first real has the exponent byte 0x8b, 139, less the bias of 129 makes 2^10; the fraction
  // bytes 0x39 and 0x80 give 1.44921875, and 1024 times that is 1484. The third has 2^-1 times
  // 1.5625, which is 0.78125. Six zero bytes are 0.
  return Snapshot(UserRecord::kSize,
                  Bytes(User("JOHN DOE", {{0x8B, 0, 0, 0, 0x80, 0x39}}, 17, true)) +
                      Bytes(User("J\x9aRGEN \x1b[1m", {}, 65535, false)) +
                      Bytes(User("", {{0x80, 0, 0, 0, 0, 0x48}}, 0, false)));
}

RecordSnapshot Uploads() {
  UploadRecord damaged = Upload("LONGNAME.ZIP", "x", 0, "Al", 0xFF);
  damaged.bytes[0] = 200;  // a length byte beyond the field: the field whole
  // Low byte first: 0x34 and 0x12 make 0x1234, which the JSON shows as 4660.
  damaged.bytes[92] = 0x34;
  damaged.bytes[93] = 0x12;
  damaged.bytes[94] = 0x77;
  // Offset 146 is the last byte of a 147-byte record.
  damaged.bytes[146] = 0x99;
  // A tail of 146 bytes is the longest there can be, one short of another record.
  return Snapshot(UploadRecord::kSize,
                  Bytes(Upload("FOO.ZIP", "Sysop utilities", 100, "John Doe", 0x01)) +
                      Bytes(Upload("BAR.ARJ", "?", 3, "J\x81rgen", 0x03)) + Bytes(damaged),
                  146);
}

// Column widths follow the rows shown, not the whole file: with record 1 alone, FileName is only
// as wide as its title, while LONGNAME.ZIP widens it in the full listing. In UTF-8 a letter of two
// bytes still counts as one column. The escape character appears as the four characters \x1b, so
// it never reaches the terminal.
TEST(RecordListingTest, Tables) {
  static const struct {
    const char* name;
    InspectKind kind;
    std::vector<int64_t> indexes;
    bool utf8;
    std::string table;
  } cases[] = {
      {"users",
       InspectKind::kUsers,
       {0, 1, 2},
       false,
       "Index  UserName        UploadKbytes  UploadKbytes hex   UploadCount  Held\n"
       "    0  JOHN DOE                1484  8b 00 00 00 80 39           17  yes\n"
       "    1  J?RGEN \\x1b[1m             0  00 00 00 00 00 00        65535  no\n"
       "    2                       0.78125  80 00 00 00 00 48            0  no\n"},
      {"users in UTF-8",
       InspectKind::kUsers,
       {1},
       true,
       "Index  UserName        UploadKbytes  UploadKbytes hex   UploadCount  Held\n"
       "    1  J\xc3\x9cRGEN \\x1b[1m             0  00 00 00 00 00 00        65535  no\n"},
      {"no user",
       InspectKind::kUsers,
       {},
       false,
       "Index  UserName  UploadKbytes  UploadKbytes hex  UploadCount  Held\n"},
      {"uploads",
       InspectKind::kUploads,
       {0, 1, 2},
       false,
       "Index  FileName      Description      SizeBlocks  Uploader  DateText  DayNumber  "
       "UploadFlags\n"
       "    0  FOO.ZIP       Sysop utilities         100  John Doe  03/05/95       3715  0x01\n"
       "    1  BAR.ARJ       ?                         3  J?rgen    03/05/95       3715  "
       "0x03\n"
       "    2  LONGNAME.ZIP  x                         0  Al        03/05/95       3715  0xff\n"},
      {"one upload in UTF-8",
       InspectKind::kUploads,
       {1},
       true,
       "Index  FileName  Description  SizeBlocks  Uploader  DateText  DayNumber  UploadFlags\n"
       "    1  BAR.ARJ   ?                     3  J\xc3\xbcrgen    03/05/95       3715  0x03\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordSnapshot snap = c.kind == InspectKind::kUsers ? Users() : Uploads();
    EXPECT_EQ(FormatRecordTable(c.kind, snap, c.indexes, c.utf8), c.table);
  }
}

// Two of the three records are asked for, yet record_count stays 3. The flag bytes show the held
// flag as 0x40 in the second byte: record 0 keeps the filler 5a there, record 1 has 1a. The hex of
// a name holds the bytes of the file, 9a for the letter that the text gives in UTF-8.
TEST(RecordListingTest, UsersJson) {
  EXPECT_EQ(FormatRecordJson(InspectKind::kUsers, "C:\\BBS\\USERS.LST", Users(), {0, 1}),
            "{\n"
            "  \"file\": \"C:\\\\BBS\\\\USERS.LST\",\n"
            "  \"kind\": \"users\",\n"
            "  \"record_size\": 585,\n"
            "  \"record_count\": 3,\n"
            "  \"partial_bytes\": 0,\n"
            "  \"records\": [\n"
            "    {\"index\": 0, \"UserName\": \"JOHN DOE\", \"UserName_hex\": "
            "\"4a4f484e20444f45\", \"UploadKbytes\": 1484, \"UploadKbytes_hex\": "
            "\"8b0000008039\", \"UploadCount\": 17, \"UserFlags_hex\": \"5a5a5a\", "
            "\"UploadsAwaitValidation\": true},\n"
            "    {\"index\": 1, \"UserName\": \"J\xc3\x9cRGEN \\u001b[1m\", \"UserName_hex\": "
            "\"4a9a5247454e201b5b316d\", \"UploadKbytes\": 0, \"UploadKbytes_hex\": "
            "\"000000000000\", \"UploadCount\": 65535, \"UserFlags_hex\": \"5a1a5a\", "
            "\"UploadsAwaitValidation\": false}\n"
            "  ]\n"
            "}\n");
}

// The length byte of 200 does not show: the name and its hex both end at the field's 12
// characters. The index is 2, the record's place in the file, though it is the only element.
TEST(RecordListingTest, UploadsJson) {
  EXPECT_EQ(FormatRecordJson(InspectKind::kUploads, "ULDIR.DAT", Uploads(), {2}),
            "{\n"
            "  \"file\": \"ULDIR.DAT\",\n"
            "  \"kind\": \"uploads\",\n"
            "  \"record_size\": 147,\n"
            "  \"record_count\": 3,\n"
            "  \"partial_bytes\": 146,\n"
            "  \"records\": [\n"
            "    {\"index\": 2, \"FileName\": \"LONGNAME.ZIP\", \"FileName_hex\": "
            "\"4c4f4e474e414d452e5a4950\", \"Description\": \"x\", \"Description_hex\": \"78\", "
            "\"Word92\": 4660, \"Byte94\": 119, \"SizeBlocks\": 0, \"Uploader\": \"Al\", "
            "\"Uploader_hex\": \"416c\", \"DateText\": \"03/05/95\", \"DateText_hex\": "
            "\"30332f30352f3935\", \"DayNumber\": 3715, \"UploadFlags\": 255, \"Byte146\": 153}\n"
            "  ]\n"
            "}\n");
}

// An empty file is no error: the members are all there and the list is closed on its own line.
TEST(RecordListingTest, JsonOfNoRecord) {
  EXPECT_EQ(FormatRecordJson(InspectKind::kUploads, "E.DAT", Snapshot(UploadRecord::kSize, ""), {}),
            "{\n"
            "  \"file\": \"E.DAT\",\n"
            "  \"kind\": \"uploads\",\n"
            "  \"record_size\": 147,\n"
            "  \"record_count\": 0,\n"
            "  \"partial_bytes\": 0,\n"
            "  \"records\": []\n"
            "}\n");
}

}  // namespace
}  // namespace tovra
