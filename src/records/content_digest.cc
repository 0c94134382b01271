/*
 * Computes SHA-256 digests, of bytes as given or of an archive's list of member sizes and CRC-32s.
 * One libcrypto context lives as long as its Sha256 object and takes input piece by piece until
 * Finish. The fingerprint first brings the members into one fixed form, then sends a tag and 12
 * bytes per member through the same hash.
 */
#include "records/content_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <new>

namespace tovra {
namespace {

// What a fingerprint's hash begins with, so that it is never the SHA-256
// of a file's bytes.
constexpr std::string_view kFingerprintTag = "TOVRA member sizes and CRC-32s\n";

void Check(int ok) {
  // libcrypto fails only for want of memory.
  if (ok != 1) throw std::bad_alloc();
}

}  // namespace

std::string Digest::Hex() const {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) throw std::bad_alloc();
  Check(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr));
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::Update(const void* bytes, size_t n) { Check(EVP_DigestUpdate(ctx_, bytes, n)); }

Digest Sha256::Finish() {
  Digest d;
  unsigned int n = 0;
  Check(EVP_DigestFinal_ex(ctx_, d.bytes.data(), &n));
  // A finished context takes no more input until it is set up again; without this a second Update
  // or Finish would fail.
  Check(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr));
  return d;
}

Digest Sha256Of(std::string_view bytes) {
  Sha256 sha;
  sha.Update(bytes);
  return sha.Finish();
}

std::optional<Digest> MemberFingerprint(std::vector<MemberSum> members) {
  // Must come before the count: sizes 5000 and 0 leave one member, so there is no fingerprint.
  std::erase_if(members, [](const MemberSum& m) { return m.size == 0; });
  const bool some_not_few = std::any_of(members.begin(), members.end(),
                                        [](const MemberSum& m) { return m.size > kFewBytes; });
  if (members.size() < kFewestMembers || !some_not_few) return std::nullopt;
  // Sorting takes the archive's order out of the hash; equal members stay, each hashed again.
  std::sort(members.begin(), members.end());
  Sha256 sha;
  sha.Update(kFingerprintTag);
  for (const MemberSum& m : members) {
    uint8_t b[12];
    // Shifts fix the byte order whatever the processor: size 1000 (0x3E8) gives E8 03 and six zero
    // bytes.
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(m.size >> (8 * i));
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(m.crc >> (8 * i));
    sha.Update(b, sizeof b);
  }
  return sha.Finish();
}

}  // namespace tovra
