// The record of one user in the BBS user list: 585 bytes, of which the
// program interprets four fields and carries every other byte through as it
// was read.
//
// Layout (offsets in bytes; integers little-endian):
//   0    1+L  UserName      length byte L (0 to 255), then L characters
//   452  6    UploadKbytes  six-byte real (records/real6.h): kilobytes uploaded
//   474  2    UploadCount   unsigned 16-bit: files uploaded
//   513  3    UserFlags     24 flags; flag n is bit (n mod 8) of byte
//                           513 + n / 8. Flag 14 (byte 514, mask 0x40): the
//                           user's uploads wait for a sysop's validation
//   every other byte: not interpreted, written back exactly as read
#ifndef TOVRA_RECORDS_USER_RECORD_H_
#define TOVRA_RECORDS_USER_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/real6.h"

namespace tovra {

class UserRecord {
 public:
  static constexpr size_t kSize = 585;
  static constexpr size_t kUserNameOffset = 0;
  static constexpr size_t kUploadKbytesOffset = 452;
  static constexpr size_t kUploadCountOffset = 474;
  static constexpr size_t kUserFlagsOffset = 513;
  static constexpr int kFlagCount = 24;
  static constexpr int kAwaitsValidationFlag = 14;

  /// The record as it lies in the file.
  std::array<uint8_t, kSize> bytes{};

  /// As many characters as the length byte says (at most 255, always inside
  /// the record).
  std::string UserName() const;
  /// Writes the length byte and the characters of `name`, cut to 255; the
  /// bytes after them are left as they are.
  void SetUserName(std::string_view name);

  Real6 UploadKbytes() const;
  void SetUploadKbytes(Real6 v);

  uint16_t UploadCount() const;
  void SetUploadCount(uint16_t v);

  /// Flag `n` (0 to 23) of UserFlags; false for any other `n`.
  bool HasFlag(int n) const;
  /// Sets or clears flag `n` (0 to 23); any other `n` changes nothing.
  void SetFlag(int n, bool on);

  /// Flag 14: the user's uploads are held until a sysop validates them.
  bool UploadsAwaitValidation() const;
};

}  // namespace tovra

#endif  // TOVRA_RECORDS_USER_RECORD_H_
