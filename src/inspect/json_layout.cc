#include "inspect/json_layout.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tovra {
namespace {

// A set of bytes, for scanning text a byte at a time.
class CharSet {
 public:
  explicit CharSet(std::string_view members) {
    for (char c : members) has_[static_cast<uint8_t>(c)] = true;
  }
  bool Has(char c) const { return has_[static_cast<uint8_t>(c)]; }

 private:
  bool has_[256] = {};
};

bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Appends the number that starts dumped[i]; returns the index after it.
size_t AppendNumber(std::string_view dumped, size_t i, std::string& out) {
  size_t end = i;
  while (end < dumped.size() && IsNumberChar(dumped[end])) ++end;
  std::string_view number = dumped.substr(i, end - i);
  double v;
  if (number.find_first_of(".eE") != std::string_view::npos &&
      std::from_chars(number.data(), number.data() + number.size(), v).ec == std::errc()) {
    out += JsonNumber(v);
  } else {
    out.append(number);
  }
  return end;
}

// Appends `dumped`, what nlohmann wrote on one line without blanks, in the
// program's layout: a blank after each "," and ":" between values; BS, FF
// and DEL in strings as \u0008, \u000c and \u007f (nlohmann writes \b, \f
// and DEL as it is); numbers that are not whole in the shortest form (its
// form reads back as the same double, but is not always the shortest).
// What needs no change is copied a run at a time.
void AppendLaidOut(std::string_view dumped, std::string& out) {
  // The bytes that stop the copy: inside a string, and between values.
  static const CharSet kInString("\\\"\x7f");
  static const CharSet kOutside(",:\"-0123456789");
  bool in_string = false;
  size_t i = 0;
  while (i < dumped.size()) {
    const CharSet& stop = in_string ? kInString : kOutside;
    size_t special = i;
    while (special < dumped.size() && !stop.Has(dumped[special])) ++special;
    out.append(dumped.substr(i, special - i));
    if (special == dumped.size()) break;
    char c = dumped[special];
    i = special + 1;
    if (c == '"') {
      in_string = !in_string;
      out += c;
    } else if (c == '\x7f') {
      out += "\\u007f";
    } else if (c == '\\') {
      // Inside a string nlohmann writes a backslash only to begin an escape.
      char next = i < dumped.size() ? dumped[i++] : '\\';
      if (next == 'b') {
        out += "\\u0008";
      } else if (next == 'f') {
        out += "\\u000c";
      } else {
        out += c;
        out += next;
      }
    } else if (c == ',' || c == ':') {
      out += c;
      out += ' ';
    } else {
      i = AppendNumber(dumped, special, out);
    }
  }
}

// Appends `value` on one line in the program's layout.
void AppendInline(const Json& value, std::string& out) {
  AppendLaidOut(value.dump(-1, ' ', false, Json::error_handler_t::replace), out);
}

}  // namespace

std::string JsonNumber(double v) {
  if (v == std::trunc(v) && std::fabs(v) < 9223372036854775808.0) {
    return std::to_string(static_cast<int64_t>(v));
  }
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, result.ptr);
}

std::string JsonInline(const Json& value) {
  std::string out;
  AppendInline(value, out);
  return out;
}

std::string JsonString(std::string_view utf8) { return JsonInline(Json(std::string(utf8))); }

void JsonWriter::Member(std::string_view name, const Json& value) {
  EndList();
  Name(name);
  AppendInline(value, out_);
}

void JsonWriter::StartList(std::string_view name) {
  EndList();
  Name(name);
  in_list_ = true;
  first_element_ = true;
}

void JsonWriter::Element(const Json& value) {
  out_ += first_element_ ? "[\n    " : ",\n    ";
  first_element_ = false;
  AppendInline(value, out_);
}

void JsonWriter::Name(std::string_view name) {
  out_ += first_member_ ? "\n  " : ",\n  ";
  first_member_ = false;
  out_ += JsonString(name) + ": ";
}

void JsonWriter::EndList() {
  if (!in_list_) return;
  out_ += first_element_ ? "[]" : "\n  ]";
  in_list_ = false;
}

std::string JsonWriter::Finish() {
  EndList();
  out_ += first_member_ ? "}\n" : "\n}\n";
  return std::move(out_);
}

}  // namespace tovra
