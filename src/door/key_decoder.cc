#include "door/key_decoder.h"

namespace tovra {
namespace {

constexpr uint8_t kEsc = 27;

}  // namespace

std::optional<Key> KeyDecoder::Take(size_t count, Key key) {
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(count));
  return key;
}

std::optional<Key> KeyDecoder::Next(bool more_may_come) {
  if (pending_.empty()) return std::nullopt;
  const Key kExtended{0, true};
  uint8_t first = pending_[0];
  if (first == 0) return Take(1, kExtended);
  if (first != kEsc) return Take(1, Key{first, false});

  if (pending_.size() == 1) {
    if (more_may_come) return std::nullopt;
    return Take(1, Key{kEsc, false});
  }
  uint8_t second = pending_[1];
  if (second == 'O') {
    if (pending_.size() >= 3) return Take(3, kExtended);
    if (more_may_come) return std::nullopt;
    return Take(2, kExtended);
  }
  if (second != '[') return Take(1, Key{kEsc, false});

  // A control sequence: parameter bytes 0x30-0x3F, intermediate bytes
  // 0x20-0x2F, then one final byte 0x40-0x7E. ESC [ [ x is the console's
  // own form for the first function keys.
  if (pending_.size() >= 3 && pending_[2] == '[') {
    if (pending_.size() >= 4) return Take(4, kExtended);
    if (more_may_come) return std::nullopt;
    return Take(3, kExtended);
  }
  for (size_t i = 2; i < pending_.size(); ++i) {
    uint8_t b = pending_[i];
    if (b >= 0x40 && b <= 0x7E) return Take(i + 1, kExtended);
    // Anything that cannot belong to a sequence ends it before that byte.
    if (b < 0x20 || b > 0x3F) return Take(i, kExtended);
  }
  if (more_may_come) return std::nullopt;
  return Take(pending_.size(), kExtended);
}

}  // namespace tovra
