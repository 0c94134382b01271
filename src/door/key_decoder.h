// Turns the bytes that a terminal sends for the local keyboard into keys:
// ordinary codes, and the DOS "extended keys" (arrows, function keys), which
// a terminal sends as escape sequences.
#ifndef TOVRA_DOOR_KEY_DECODER_H_
#define TOVRA_DOOR_KEY_DECODER_H_

#include <cstdint>
#include <deque>
#include <optional>

namespace tovra {

struct Key {
  uint8_t code = 0;
  bool extended = false;  // an arrow or function key: no typed character

  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  void Feed(uint8_t byte) { pending_.push_back(byte); }

  /// The next whole key, if any. With `more_may_come` a key that may still
  /// be the start of an escape sequence (a lone ESC, ESC [ 1 ...) waits for
  /// the bytes after it; without, it is taken as it stands.
  ///
  /// Extended keys: ESC [ parameters intermediates final-byte (final 0x40 to
  /// 0x7E), ESC [ [ x (the Linux console's F1 to F5), ESC O x, and a 0 byte.
  std::optional<Key> Next(bool more_may_come);

  bool empty() const { return pending_.empty(); }

 private:
  std::optional<Key> Take(size_t count, Key key);

  std::deque<uint8_t> pending_;
};

}  // namespace tovra

#endif  // TOVRA_DOOR_KEY_DECODER_H_
