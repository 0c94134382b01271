// tovra-inspect's JSON: values built as nlohmann::ordered_json (members in
// the order they are put in) and serialized by nlohmann, written in the
// layout of the program's listings:
//
//   {
//     "name": value,
//     "list": [
//       {"name": value, "name": value},
//       {"name": value, "name": value}
//     ]
//   }
//
// One member of the top object a line; a list member one element a line
// ("[]" when empty); everything else on one line, ", " between elements
// and ": " after a name. Strings are UTF-8 with every control character
// escaped (DEL too), so that the output holds none; numbers that are not
// whole are written in the shortest form that reads back as the same
// double.
#ifndef TOVRA_INSPECT_JSON_LAYOUT_H_
#define TOVRA_INSPECT_JSON_LAYOUT_H_

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovra {

using Json = nlohmann::ordered_json;

/// A number of JSON: whole values below 2^63 as integers ("1484",
/// "-32768"), others in the shortest form that reads back as the same
/// double ("0.78125", "1.7014118346e+38").
std::string JsonNumber(double v);

/// `value` on one line. In strings, `"` and `\` are escaped, TAB, CR and LF
/// written \t, \r and \n, the other control characters and DEL \u00XX;
/// bytes that are not valid UTF-8 become U+FFFD.
std::string JsonInline(const Json& value);

/// A JSON string literal, quotes included, of UTF-8 text, escaped as
/// JsonInline escapes it.
std::string JsonString(std::string_view utf8);

/// Writes one JSON object in the layout above, a member at a time, so that
/// a long list is never held whole as Json values.
class JsonWriter {
 public:
  /// A member on one line.
  void Member(std::string_view name, const Json& value);
  /// A list member, its elements to follow with Element.
  void StartList(std::string_view name);
  /// The next element of the list started last.
  void Element(const Json& value);
  /// The object, ended with LF.
  std::string Finish();

 private:
  // The comma before a member but the first, and the member's name.
  void Name(std::string_view name);
  void EndList();

  std::string out_ = "{";
  bool first_member_ = true;
  bool in_list_ = false;
  bool first_element_ = true;
};

}  // namespace tovra

#endif  // TOVRA_INSPECT_JSON_LAYOUT_H_
