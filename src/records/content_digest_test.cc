/*
 * Checks the digests against known values and the fingerprint against the rules it keeps: order
 * and empty members do not count, repeats do, and small archives get none. Most expectations
 * compare two computed digests, so a change to the fingerprint's byte layout alone need not fail
 * here.
 */
#include "records/content_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

TEST(ContentDigestTest, Sha256OfKnownTexts) {
  // FIPS 180-2's examples.
  EXPECT_EQ(Sha256Of("").Hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Of("abc").Hex(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 pieces;
  pieces.Update("ab");
  pieces.Update("c");
  EXPECT_EQ(pieces.Finish(), Sha256Of("abc"));
  EXPECT_EQ(pieces.Finish(), Sha256Of(""));  // it begins anew
}

TEST(ContentDigestTest, TheFingerprintOfFilesIsTheirMultisetWhateverTheirOrder) {
  const std::vector<MemberSum> files = {{1000, 7}, {200, 9}, {1000, 7}};
  const std::optional<Digest> a = MemberFingerprint(files);
  ASSERT_TRUE(a);
  EXPECT_EQ(MemberFingerprint({{200, 9}, {1000, 7}, {1000, 7}}), a);
  EXPECT_EQ(MemberFingerprint({{0, 0}, {1000, 7}, {200, 9}, {0, 0}, {1000, 7}}), a)
      << "empty members are left out";
  EXPECT_NE(MemberFingerprint({{200, 9}, {1000, 7}}), a) << "a multiset, not a set";
  EXPECT_NE(MemberFingerprint({{1000, 7}, {201, 9}, {1000, 7}}), a);
  EXPECT_NE(MemberFingerprint({{1000, 7}, {200, 8}, {1000, 7}}), a);
}

TEST(ContentDigestTest, ArchivesOfFewOrTinyFilesAreJudgedByTheirBytesAlone) {
  struct Case {
    std::vector<MemberSum> files;
    bool judged;
  };
  // The limits from both sides: two files of exactly 64 bytes are not enough, while 65 bytes
  // beside a 1-byte file are, since one file over the limit suffices.
  const Case cases[] = {
      {{}, false},
      {{{5000, 1}}, false},
      {{{5000, 1}, {0, 0}}, false},
      {{{kFewBytes, 1}, {kFewBytes, 2}}, false},
      {{{kFewBytes + 1, 1}, {1, 2}}, true},
      {{{5000, 1}, {6000, 2}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MemberFingerprint(c.files).has_value(), c.judged) << c.files.size();
  }
}

TEST(ContentDigestTest, AFingerprintIsNeverTheDigestOfBytes) {
  // Of the bytes that the fingerprint's hash is made of, but for its tag.
  std::string bytes;
  // Each round adds one member as it is hashed, size 100 (0x64) and CRC-32 1, low byte first. The
  // explicit lengths keep the zero bytes, at which a plain C string would end.
  for (int i = 0; i < 2; ++i) {
    bytes +=
        std::string("\x64\x00\x00\x00\x00\x00\x00\x00", 8) + std::string("\x01\x00\x00\x00", 4);
  }
  EXPECT_NE(MemberFingerprint({{100, 1}, {100, 1}}), Sha256Of(bytes));
}

}  // namespace
}  // namespace tovra
