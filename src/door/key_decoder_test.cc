/*
 * Checks the decoder against a table of byte strings, then with the same kind of input fed byte by
 * byte, and last with a very long sequence. The first two compare whole key lists, so a lost,
 * extra or misplaced key fails them.
 */
#include "door/key_decoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovra {
namespace {

constexpr Key kExt{0, true};

// The cast matters where char is signed: '\x80' would be -128 there, and has to become code 128.
Key K(char c) { return Key{static_cast<uint8_t>(c), false}; }

// The keys `bytes` decode to; with `more_may_come`, what stays held back
// is left out.
std::vector<Key> Decode(const std::string& bytes, bool more_may_come) {
  // A fresh decoder for each string, so no state carries over between cases.
  KeyDecoder d;
  for (char c : bytes) d.Feed(static_cast<uint8_t>(c));
  std::vector<Key> keys;
  while (auto k = d.Next(more_may_come)) keys.push_back(*k);
  return keys;
}

TEST(KeyDecoderTest, Keys) {
  // A literal with a zero byte needs its length given, or the string would end before it. "\x1b"
  // and "a" are written apart because the hex escape would otherwise take in the a.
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
      {"a zero code is typed", std::string("\0a", 2), true, {K('\0'), K('a')}},
      {"Delete, Home, End", "\x1b[3~\x1b[1~\x1b[4~", true, {kExt, kExt, kExt}},
      {"SS3 arrow", "\x1bOD", true, {kExt}},
      {"ESC then CR", "\x1b\r", true, {K('\x1b'), K('\r')}},
      {"ESC then 0xFF", "\x1b\xff", true, {K('\x1b'), K('\xff')}},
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
    // Names the failing case, as all of them share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes, c.more_may_come), c.keys);
  }
}

// Fed one byte at a time, asking after each, as the kit reads the line.
TEST(KeyDecoderTest, ByteByByteGivesTheSameKeys) {
  // Holds each kind of sequence between ordinary letters, and twice an ESC that proves to be a
  // plain key only when the next byte comes.
  const std::string bytes = "a\x1b[1;5Cb\x1bOPc\x1b\x1b[[Ad\x1b[15~\x1bx";
  KeyDecoder d;
  std::vector<Key> keys;
  for (char c : bytes) {
    d.Feed(static_cast<uint8_t>(c));
    while (auto k = d.Next(true)) keys.push_back(*k);
  }
  // Comparing with Decode shows that the split makes no difference; the written-out list below
  // guards against both being wrong alike.
  EXPECT_EQ(keys, Decode(bytes, true));
  EXPECT_EQ(keys, (std::vector<Key>{K('a'), kExt, K('b'), kExt, K('c'), K('\x1b'), kExt, K('d'),
                                    kExt, K('\x1b'), K('x')}));
}

// Each parameter byte has to be taken without yielding a key. After 100000 of them empty() is
// still false because of the state, and the one final byte gives one key.
TEST(KeyDecoderTest, ALongSequenceIsDroppedAsItComes) {
  KeyDecoder d;
  d.Feed(27);
  d.Feed('[');
  for (int i = 0; i < 100000; ++i) {
    d.Feed('1');
    ASSERT_EQ(d.Next(true), std::nullopt);
  }
  EXPECT_FALSE(d.empty());  // inside the sequence
  d.Feed('~');
  EXPECT_EQ(d.Next(true), kExt);
  EXPECT_TRUE(d.empty());
}

}  // namespace
}  // namespace tovra
