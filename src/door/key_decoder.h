// Turns the bytes that a terminal sends into keys: ordinary codes, and the
// DOS "extended keys" (arrows, Delete, Home, End, function keys), which a
// terminal sends as escape sequences. Used for the local keyboard and for
// what the caller's terminal sends over the line.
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
  /// the bytes after it, however long they take; without, it is taken as
  /// it stands.
  ///
  /// Extended keys: ESC [ parameters intermediates final-byte (final 0x40 to
  /// 0x7E), ESC [ [ x (the Linux console's F1 to F5) and ESC O x. A byte
  /// that cannot belong to a sequence ends it before that byte. ESC followed
  /// by a byte that cannot start one is the key ESC, and that byte is the
  /// next key. The bytes of a sequence are dropped as they are decoded, so
  /// however long one is, the decoder holds only what was fed and not yet
  /// asked for.
  std::optional<Key> Next(bool more_may_come);

  /// True when bytes fed wait to be decoded.
  bool holds_bytes() const { return !pending_.empty(); }
  /// True when no byte is held and no sequence has begun.
  bool empty() const { return pending_.empty() && state_ == State::kGround; }

 private:
  enum class State {
    kGround,    // between keys
    kEscape,    // after ESC
    kCsiStart,  // after ESC [
    kCsi,       // among the parameters of ESC [
    kConsole,   // after ESC [ [
    kSs3,       // after ESC O
  };

  std::deque<uint8_t> pending_;
  State state_ = State::kGround;
};

}  // namespace tovra

#endif  // TOVRA_DOOR_KEY_DECODER_H_
