// A child program's output as lines for a screen, whatever it prints: each
// line is held up to a fixed length and the rest of it dropped, and the
// work per byte is the same however long a line runs.
#ifndef TOVRA_TEXTUTIL_OUTPUT_LINES_H_
#define TOVRA_TEXTUTIL_OUTPUT_LINES_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tovra {

class OutputLines {
 public:
  /// The bytes of a line that are kept; the rest of it, up to its LF, is
  /// dropped.
  static constexpr size_t kMaxLine = 256;

  /// `show` gets each line, without its LF (nor a CR right before it),
  /// cut to kMaxLine bytes.
  explicit OutputLines(std::function<void(std::string_view)> show) : show_(std::move(show)) {}

  /// The next piece of output.
  void Add(std::string_view piece);
  /// The output has ended: a last line without LF is shown too.
  void Finish();

  /// The last line shown that holds more than blanks, as it was shown;
  /// empty when there was none.
  const std::string& LastNonEmpty() const { return last_; }

 private:
  void Show();

  std::function<void(std::string_view)> show_;
  std::string held_;  // the line so far, at most kMaxLine bytes
  bool any_ = false;  // a byte of the line has come (kept or dropped)
  std::string last_;
};

}  // namespace tovra

#endif  // TOVRA_TEXTUTIL_OUTPUT_LINES_H_
