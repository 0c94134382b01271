#include "inspect/record_listing.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "inspect/display_text.h"
#include "inspect/text_table.h"
#include "records/upload_record.h"
#include "records/user_record.h"

namespace tovra {
namespace {

using Align = TextTable::Align;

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

// One "name": value pair of a JSON object, the comma before it included
// unless it is the first.
class JsonObject {
 public:
  void Raw(std::string_view name, std::string_view value) {
    if (!text_.empty()) text_ += ", ";
    text_ += '"';
    text_ += name;
    text_ += "\": ";
    text_ += value;
  }
  void Number(std::string_view name, int64_t v) { Raw(name, std::to_string(v)); }
  void Bool(std::string_view name, bool v) { Raw(name, v ? "true" : "false"); }
  /// A text of the record and its raw bytes beside it.
  void Text(std::string_view name, std::string_view bytes) {
    Raw(name, JsonText(bytes));
    Raw(std::string(name) + "_hex", "\"" + HexBytes(bytes) + "\"");
  }
  std::string Close() const { return "{" + text_ + "}"; }

 private:
  std::string text_;
};

std::string UserJson(const UserRecord& r, int64_t index) {
  JsonObject o;
  o.Number("index", index);
  o.Text("UserName", r.UserName());
  o.Raw("UploadKbytes", Real6Text(r.UploadKbytes()));
  o.Raw("UploadKbytes_hex", "\"" + RealBytes(r.UploadKbytes(), "") + "\"");
  o.Number("UploadCount", r.UploadCount());
  o.Raw("UserFlags_hex",
        "\"" +
            HexBytes(std::string_view(
                reinterpret_cast<const char*>(r.bytes.data() + UserRecord::kUserFlagsOffset), 3)) +
            "\"");
  o.Bool("UploadsAwaitValidation", r.UploadsAwaitValidation());
  return o.Close();
}

std::string UploadJson(const UploadRecord& r, int64_t index) {
  JsonObject o;
  o.Number("index", index);
  o.Text("FileName", r.FileName());
  o.Text("Description", r.Description());
  o.Number("Word92", r.Word92());
  o.Number("Byte94", r.Byte94());
  o.Number("SizeBlocks", r.SizeBlocks());
  o.Text("Uploader", r.Uploader());
  o.Text("DateText", r.DateText());
  o.Number("DayNumber", r.DayNumber());
  o.Number("UploadFlags", r.UploadFlags());
  o.Number("Byte146", r.Byte146());
  return o.Close();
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
  std::string out = "{\n";
  out += "  \"file\": " + JsonUtf8(file) + ",\n";
  out +=
      std::string("  \"kind\": \"") + (kind == InspectKind::kUsers ? "users" : "uploads") + "\",\n";
  out += "  \"record_size\": " + std::to_string(snap.record_size) + ",\n";
  out += "  \"record_count\": " + std::to_string(snap.record_count()) + ",\n";
  out += "  \"partial_bytes\": " + std::to_string(snap.partial_bytes()) + ",\n";
  out += "  \"records\": [";
  for (size_t k = 0; k < indexes.size(); ++k) {
    int64_t i = indexes[k];
    out += k == 0 ? "\n    " : ",\n    ";
    out += kind == InspectKind::kUsers ? UserJson(RecordAt<UserRecord>(snap, i), i)
                                       : UploadJson(RecordAt<UploadRecord>(snap, i), i);
  }
  out += indexes.empty() ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace tovra
