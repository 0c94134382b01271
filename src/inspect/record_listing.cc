/*
 * Formats chosen records of a snapshot as a table or as JSON. Both ways copy each record's bytes
 * into a typed record with RecordAt and read the fields through its accessors, so the file is not
 * needed any more. The caller picks the indexes and their order; kind decides which record type
 * the bytes are taken for and has to fit the snapshot.
 */
#include "inspect/record_listing.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "inspect/display_text.h"
#include "inspect/json_layout.h"
#include "inspect/text_table.h"
#include "records/upload_record.h"
#include "records/user_record.h"

namespace tovra {
namespace {

using Align = TextTable::Align;

// The index must be that of a whole record, and the snapshot's record size must be R's: the copy
// runs for as many bytes as the snapshot gives, not as many as R holds.
template <typename R>
R RecordAt(const RecordSnapshot& snap, int64_t index) {
  R r;
  std::string_view bytes = snap.Record(index);
  std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
  return r;
}

std::string RealBytes(const Real6& r, std::string_view separator) {
  return HexBytes(std::string_view(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size()),
                  separator);
}

std::string Hex2(uint8_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", v);
  return buf;
}

// Members come out in the order they are assigned here, because Json is an ordered object.
Json UserJson(const UserRecord& r, int64_t index) {
  Json o;
  o["index"] = index;
  PutText(o, "UserName", r.UserName());
  o["UploadKbytes"] = Real6Value(r.UploadKbytes());
  o["UploadKbytes_hex"] = RealBytes(r.UploadKbytes(), "");
  o["UploadCount"] = r.UploadCount();
  // The three flag bytes are shown raw, so that flags without a member of their own can be seen
  // too.
  o["UserFlags_hex"] = HexBytes(std::string_view(
      reinterpret_cast<const char*>(r.bytes.data() + UserRecord::kUserFlagsOffset), 3));
  o["UploadsAwaitValidation"] = r.UploadsAwaitValidation();
  return o;
}

// Word92, Byte94 and Byte146 are shown in the JSON only; the table leaves them out.
Json UploadJson(const UploadRecord& r, int64_t index) {
  Json o;
  o["index"] = index;
  PutText(o, "FileName", r.FileName());
  PutText(o, "Description", r.Description());
  o["Word92"] = r.Word92();
  o["Byte94"] = r.Byte94();
  o["SizeBlocks"] = r.SizeBlocks();
  PutText(o, "Uploader", r.Uploader());
  PutText(o, "DateText", r.DateText());
  o["DayNumber"] = r.DayNumber();
  o["UploadFlags"] = r.UploadFlags();
  o["Byte146"] = r.Byte146();
  return o;
}

}  // namespace

std::string FormatRecordTable(InspectKind kind, const RecordSnapshot& snap,
                              const std::vector<int64_t>& indexes, bool utf8) {
  TextTable table(utf8);
  table.AddColumn("Index", Align::kRight);
  if (kind == InspectKind::kUsers) {
    table.AddColumn("UserName", Align::kLeft);
    table.AddColumn("UploadKbytes", Align::kRight);
    table.AddColumn("UploadKbytes hex", Align::kLeft);
    table.AddColumn("UploadCount", Align::kRight);
    table.AddColumn("Held", Align::kLeft);
    for (int64_t i : indexes) {
      UserRecord r = RecordAt<UserRecord>(snap, i);
      // The cells have to follow the order of the AddColumn calls above. The real number is given
      // twice, as a value and as its six bytes.
      table.AddRow({std::to_string(i), TableText(r.UserName(), utf8), Real6Text(r.UploadKbytes()),
                    RealBytes(r.UploadKbytes(), " "), std::to_string(r.UploadCount()),
                    r.UploadsAwaitValidation() ? "yes" : "no"});
    }
  } else {
    table.AddColumn("FileName", Align::kLeft);
    table.AddColumn("Description", Align::kLeft);
    table.AddColumn("SizeBlocks", Align::kRight);
    table.AddColumn("Uploader", Align::kLeft);
    table.AddColumn("DateText", Align::kLeft);
    table.AddColumn("DayNumber", Align::kRight);
    table.AddColumn("UploadFlags", Align::kLeft);
    for (int64_t i : indexes) {
      UploadRecord r = RecordAt<UploadRecord>(snap, i);
      table.AddRow({std::to_string(i), TableText(r.FileName(), utf8),
                    TableText(r.Description(), utf8), std::to_string(r.SizeBlocks()),
                    TableText(r.Uploader(), utf8), TableText(r.DateText(), utf8),
                    std::to_string(r.DayNumber()), Hex2(r.UploadFlags())});
    }
  }
  return table.Format();
}

std::string FormatRecordJson(InspectKind kind, std::string_view file, const RecordSnapshot& snap,
                             const std::vector<int64_t>& indexes) {
  JsonWriter json;
  json.Member("file", ValidUtf8(file));
  json.Member("kind", kind == InspectKind::kUsers ? "users" : "uploads");
  json.Member("record_size", snap.record_size);
  // Counts and sizes describe the whole file, even when indexes picks only a few of its records.
  json.Member("record_count", snap.record_count());
  json.Member("partial_bytes", snap.partial_bytes());
  json.StartList("records");
  for (int64_t i : indexes) {
    // One record is turned into Json at a time and written at once, so a long file never stands in
    // memory as Json values.
    json.Element(kind == InspectKind::kUsers ? UserJson(RecordAt<UserRecord>(snap, i), i)
                                             : UploadJson(RecordAt<UploadRecord>(snap, i), i));
  }
  return json.Finish();
}

}  // namespace tovra
