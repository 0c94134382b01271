// What the duplicate check by content (DUPE_CONTENT) compares: the SHA-256
// of a file's bytes, and for an archive the fingerprint of its files (the
// multiset of their sizes and CRC-32s, whatever the format and packing).
// SHA-256 is OpenSSL's (libcrypto's EVP interface, which uses the
// processor's SHA instructions where it has them).
#ifndef TOVRA_RECORDS_CONTENT_DIGEST_H_
#define TOVRA_RECORDS_CONTENT_DIGEST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textutil/crc32.h"

struct evp_md_ctx_st;

namespace tovra {

/// 32 bytes: a SHA-256.
struct Digest {
  std::array<uint8_t, 32> bytes{};

  bool operator==(const Digest&) const = default;
  /// In lower-case hexadecimal, as sha256sum writes it.
  std::string Hex() const;
};

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* bytes, size_t n);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  /// The digest of everything given; the hash then begins anew.
  Digest Finish();

 private:
  evp_md_ctx_st* ctx_;
};

Digest Sha256Of(std::string_view bytes);

/// The files of an archive are judged only when there are at least this
/// many of them (empty ones left out) ...
inline constexpr size_t kFewestMembers = 2;
/// ... and one at least holds more than this many bytes; other archives
/// are judged by their bytes alone.
inline constexpr uint64_t kFewBytes = 64;

/// The fingerprint of an archive whose files are `members` (each file's
/// size and CRC-32, in any order; empty ones are left out): the same for
/// every archive of the same files, packed by any tool, in any format, in
/// any order, under any names. Nothing when the archive is judged by its
/// bytes alone: fewer than kFewestMembers files, or none of more than
/// kFewBytes bytes.
std::optional<Digest> MemberFingerprint(std::vector<MemberSum> members);

}  // namespace tovra

#endif  // TOVRA_RECORDS_CONTENT_DIGEST_H_
