// The checks of the fuzz targets and of their reproducers in the unit
// tests: a broken promise throws CheckFailure, which a fuzz target turns
// into a crash and a unit test into a failure.
#ifndef TOVRA_FUZZ_CHECK_H_
#define TOVRA_FUZZ_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "dos/stop.h"

namespace tovra::fuzz {

class CheckFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The bytes of `text` as a message shows them: printable ASCII as it is,
/// every other byte as \xHH; long texts cut.
inline std::string Shown(std::string_view text) {
  constexpr size_t kShownMax = 300;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (size_t i = 0; i < text.size() && i < kShownMax; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c < 127 && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (text.size() > kShownMax) out += "...";
  return out + "\"";
}

[[noreturn]] inline void Fail(std::string_view what,
                              std::source_location loc = std::source_location::current()) {
  std::string file = loc.file_name();
  file = file.substr(file.find_last_of('/') + 1);
  throw CheckFailure(file + ":" + std::to_string(loc.line()) + ": " + std::string(what));
}

/// Fails with `what` unless `ok`.
inline void Expect(bool ok, const char* what,
                   std::source_location loc = std::source_location::current()) {
  if (!ok) Fail(what, loc);
}

/// Fails unless the two values are equal, showing both and the `context`
/// (the text the values come from), which is only put into words then.
template <typename T>
void ExpectEqual(const T& got, const T& expected, std::string_view what,
                 std::string_view context = {},
                 std::source_location loc = std::source_location::current()) {
  if (got == expected) return;
  std::string message(what);
  if (!context.empty()) message += " of " + Shown(context);
  if constexpr (std::is_convertible_v<T, std::string_view>) {
    message += ": got " + Shown(got) + ", expected " + Shown(expected);
  } else {
    message += ": got " + std::to_string(got) + ", expected " + std::to_string(expected);
  }
  Fail(message, loc);
}

/// Runs `f` and returns the Stop it threw, or nothing when it returned.
template <typename F>
std::optional<Stop> StopOf(F&& f) {
  try {
    f();
  } catch (const Stop& stop) {
    return stop;
  }
  return std::nullopt;
}

/// Fails unless `stop` is a run-time error with `number`.
inline void ExpectRunTimeError(const std::optional<Stop>& stop, int number, std::string_view what,
                               std::source_location loc = std::source_location::current()) {
  if (!stop)
    Fail(std::string(what) + ": no stop, expected run-time error " + std::to_string(number), loc);
  if (stop->kind() != Stop::Kind::kRuntimeError || stop->error_number() != number) {
    Fail(std::string(what) + ": stop " + stop->what() + ", expected run-time error " +
             std::to_string(number),
         loc);
  }
}

/// Fails when `stop` holds a stop.
inline void ExpectNoStop(const std::optional<Stop>& stop, std::string_view what,
                         std::source_location loc = std::source_location::current()) {
  if (stop) Fail(std::string(what) + ": unexpected stop " + stop->what(), loc);
}

/// The input of a fuzz target as text.
inline std::string_view AsText(const uint8_t* data, size_t size) {
  return size == 0 ? std::string_view()
                   : std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECK_H_
