// The upload checks that a step of the crash journal may still wait for
// (those that take time, made once the journal holds the whole plan): the
// one list of them, with each one's bit in a step's checks byte, the key of
// tovra.cfg that turns it on and how tovra-inspect names it. The plan, the
// journal, the journal checks and tovra-inspect all ask this list; a new
// check is a row here (and the code that makes it, in the upload run).
#ifndef TOVRA_RECORDS_UPLOAD_CHECKS_H_
#define TOVRA_RECORDS_UPLOAD_CHECKS_H_

#include <cstdint>
#include <string_view>

namespace tovra {

struct UploadCheck {
  /// Its bit in JournalStep::checks. Journals on disk keep these bits: a
  /// check never changes its bit, and a bit is never given to another.
  uint8_t bit = 0;
  /// The key of tovra.cfg that turns it on (a flag set to Y, or a program
  /// named).
  std::string_view key;
  /// What tovra-inspect says a step waiting for it will do, as the first
  /// of its checks (followed by the file's path) and after another.
  std::string_view first;
  std::string_view then;
  /// Whether its verdict may keep the file from being put in place.
  bool may_refuse = false;
};

/// The duplicate check by content (DUPE_CONTENT): made first, so that a
/// copy of a file on the BBS is never tested.
inline constexpr UploadCheck kContentCheck = {.bit = 4,
                                              .key = "DUPE_CONTENT",
                                              .first = "look on the BBS for the bytes of ",
                                              .then = " and look on the BBS for its bytes",
                                              .may_refuse = true};
/// The upload tester (UL_TEST).
inline constexpr UploadCheck kTesterCheck = {
    .bit = 1, .key = "UL_TEST", .first = "test ", .then = " and test it", .may_refuse = true};
/// The FILE_ID.DIZ import (DIZ_IMPORT).
inline constexpr UploadCheck kDizCheck = {.bit = 2,
                                          .key = "DIZ_IMPORT",
                                          .first = "read the FILE_ID.DIZ of ",
                                          .then = " and read its FILE_ID.DIZ"};

/// Every such check, in the order a run makes them on a file.
inline constexpr UploadCheck kUploadChecks[] = {kContentCheck, kTesterCheck, kDizCheck};

/// The bits of every check: a step that waits for any other is none that
/// this program writes.
constexpr uint8_t AllUploadCheckBits() {
  uint8_t all = 0;
  for (const UploadCheck& check : kUploadChecks) all = static_cast<uint8_t>(all | check.bit);
  return all;
}

constexpr bool EachCheckHasABitOfItsOwn() {
  uint8_t seen = 0;
  for (const UploadCheck& check : kUploadChecks) {
    if (check.bit == 0 || (check.bit & (check.bit - 1)) != 0 || (seen & check.bit) != 0) {
      return false;
    }
    seen = static_cast<uint8_t>(seen | check.bit);
  }
  return true;
}
static_assert(EachCheckHasABitOfItsOwn(), "two upload checks share a bit of the journal");

/// Whether `checks` (a step's checks byte) asks for `check`.
constexpr bool Asks(uint8_t checks, const UploadCheck& check) { return (checks & check.bit) != 0; }

}  // namespace tovra

#endif  // TOVRA_RECORDS_UPLOAD_CHECKS_H_
