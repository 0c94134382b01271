/*
 * Decodes fed bytes with a state machine that returns at most one key per call. The state and the
 * byte queue both outlast a call, so a sequence may arrive in pieces. Bytes are taken off the
 * queue as they are recognized; one that ends a sequence without belonging to it stays for the
 * next key.
 */
#include "door/key_decoder.h"

namespace tovra {
namespace {

constexpr uint8_t kEsc = 27;
constexpr Key kExtended{0, true};

}  // namespace

std::optional<Key> KeyDecoder::Next(bool more_may_come) {
  while (!pending_.empty()) {
    const uint8_t b = pending_.front();
    switch (state_) {
      case State::kGround:
        pending_.pop_front();
        if (b != kEsc) return Key{b, false};
        state_ = State::kEscape;
        break;
      case State::kEscape:
        if (b == '[' || b == 'O') {
          pending_.pop_front();
          state_ = b == '[' ? State::kCsiStart : State::kSs3;
          break;
        }
        state_ = State::kGround;  // the byte stays, the next key
        return Key{kEsc, false};
      case State::kCsiStart:
        if (b == '[') {
          pending_.pop_front();
          state_ = State::kConsole;
          break;
        }
        // The byte is left in place and looked at again as kCsi: in ESC [ A, the A is already the
        // final byte.
        state_ = State::kCsi;
        break;
      case State::kCsi:
        // Parameter bytes 0x30-0x3F and intermediate bytes 0x20-0x2F, then
        // one final byte 0x40-0x7E.
        if (b >= 0x20 && b <= 0x3F) {
          pending_.pop_front();
          break;
        }
        // In ESC [ 1 CR the CR is no final byte, so it stays queued and comes out as the next key.
        if (b >= 0x40 && b <= 0x7E) pending_.pop_front();
        state_ = State::kGround;
        return kExtended;
      case State::kConsole:
      case State::kSs3:
        pending_.pop_front();
        state_ = State::kGround;
        return kExtended;
    }
  }
  // The queue is empty here. If no more may come, a begun sequence is closed: ESC alone gives the
  // key ESC, ESC [ 1 an extended key.
  if (state_ == State::kGround || more_may_come) return std::nullopt;
  const bool lone_escape = state_ == State::kEscape;
  state_ = State::kGround;
  return lone_escape ? Key{kEsc, false} : kExtended;
}

}  // namespace tovra
