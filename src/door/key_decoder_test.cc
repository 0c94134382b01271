#include "door/key_decoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovra {
namespace {

constexpr Key kExt{0, true};

Key K(char c) { return Key{static_cast<uint8_t>(c), false}; }

// The keys `bytes` decode to; with `more_may_come`, what stays held back
// is left out.
std::vector<Key> Decode(const std::string& bytes, bool more_may_come) {
  KeyDecoder d;
  for (char c : bytes) d.Feed(static_cast<uint8_t>(c));
  std::vector<Key> keys;
  while (auto k = d.Next(more_may_come)) keys.push_back(*k);
  return keys;
}

TEST(KeyDecoderTest, Keys) {
  static const struct {
    const char* name;
    std::string bytes;
    bool more_may_come;
    std::vector<Key> keys;
  } kCases[] = {
      {"ordinary", "a\r\x7f", true, {K('a'), K('\r'), K(0x7f)}},
      {"upper half", "\x80\xff", true, {K('\x80'), K('\xff')}},
      {"arrow", "\x1b[A", true, {kExt}},
      {"arrow between keys", "x\x1b[By", true, {K('x'), kExt, K('y')}},
      {"function key with parameters", "\x1b[15~q", true, {kExt, K('q')}},
      {"modified arrow", "\x1b[1;5C", true, {kExt}},
      {"SS3 function key", "\x1bOPz", true, {kExt, K('z')}},
      {"console function key", "\x1b[[Ab", true, {kExt, K('b')}},
      {"a zero code", std::string("\0a", 2), true, {kExt, K('a')}},
      {"ESC then a letter",
       "\x1b"
       "a",
       true,
       {K('\x1b'), K('a')}},
      {"ESC ESC", "\x1b\x1b[A", true, {K('\x1b'), kExt}},
      {"a lone ESC waits", "\x1b", true, {}},
      {"a lone ESC at the end", "\x1b", false, {K('\x1b')}},
      {"a cut sequence waits", "a\x1b[1", true, {K('a')}},
      {"a cut sequence at the end", "a\x1b[1", false, {K('a'), kExt}},
      {"a cut SS3 at the end", "\x1bO", false, {kExt}},
      {"a sequence broken by a control code", "\x1b[1\r", true, {kExt, K('\r')}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes, c.more_may_come), c.keys);
  }
}

}  // namespace
}  // namespace tovra
