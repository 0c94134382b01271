/*
 * Reads and changes the interpreted fields of a user record inside its 585-byte array. Each setter
 * writes only the bytes of its own field, so a record that is read, changed and written back keeps
 * the rest of its contents.
 */
#include "records/user_record.h"

#include <algorithm>

namespace tovra {
namespace {

// The largest length that the single length byte can hold.
constexpr size_t kMaxUserName = 255;

}  // namespace

std::string UserRecord::UserName() const {
  size_t length = bytes[kUserNameOffset];
  const uint8_t* first = bytes.data() + kUserNameOffset + 1;
  return std::string(first, first + length);
}

void UserRecord::SetUserName(std::string_view name) {
  name = name.substr(0, kMaxUserName);
  bytes[kUserNameOffset] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), bytes.begin() + kUserNameOffset + 1);
}

// Copies the six bytes as they are, with no numeric conversion and so no rounding.
Real6 UserRecord::UploadKbytes() const {
  Real6 v;
  std::copy_n(bytes.begin() + kUploadKbytesOffset, v.bytes.size(), v.bytes.begin());
  return v;
}

void UserRecord::SetUploadKbytes(Real6 v) {
  std::copy(v.bytes.begin(), v.bytes.end(), bytes.begin() + kUploadKbytesOffset);
}

uint16_t UserRecord::UploadCount() const {
  return static_cast<uint16_t>(bytes[kUploadCountOffset] | (bytes[kUploadCountOffset + 1] << 8));
}

void UserRecord::SetUploadCount(uint16_t v) {
  bytes[kUploadCountOffset] = static_cast<uint8_t>(v & 0xFF);
  bytes[kUploadCountOffset + 1] = static_cast<uint8_t>(v >> 8);
}

bool UserRecord::HasFlag(int n) const {
  // Without this check a negative n would give a negative shift count, and 24 would reach the byte
  // after the flags.
  if (n < 0 || n >= kFlagCount) return false;
  return (bytes[kUserFlagsOffset + n / 8] >> (n % 8)) & 1;
}

void UserRecord::SetFlag(int n, bool on) {
  if (n < 0 || n >= kFlagCount) return;
  uint8_t& byte = bytes[kUserFlagsOffset + n / 8];
  // Flag 14 falls in byte 513 + 1 = 514 with mask 1 << 6 = 0x40.
  const uint8_t mask = static_cast<uint8_t>(1u << (n % 8));
  byte = on ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

bool UserRecord::UploadsAwaitValidation() const { return HasFlag(kAwaitsValidationFlag); }

}  // namespace tovra
