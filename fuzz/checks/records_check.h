// User and upload records on arbitrary bytes: every getter reads its field
// and nothing past the record (each record lies alone on the heap, where
// AddressSanitizer sees a read past its end), a setter's value comes back
// from its getter as the field holds it, and no byte outside the field
// changes.
//
// Input: the record bytes (repeated to fill both records), from which the
// values to set are also taken.
#ifndef TOVRA_FUZZ_CHECKS_RECORDS_CHECK_H_
#define TOVRA_FUZZ_CHECKS_RECORDS_CHECK_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "../check.h"
#include "../input_bytes.h"
#include "records/real6.h"
#include "records/upload_record.h"
#include "records/user_record.h"

namespace tovra::fuzz {

// Compares the records byte by byte and fails on a difference outside first to first + length - 1.
// Differences inside that range are not reported, so each caller checks the new value through the
// getter as well.
template <size_t N>
void ExpectOnlyChanged(const std::array<uint8_t, N>& before, const std::array<uint8_t, N>& after,
                       size_t first, size_t length, const std::string& what) {
  for (size_t i = 0; i < N; ++i) {
    if ((i < first || i >= first + length) && before[i] != after[i]) {
      Fail(what + " changed byte " + std::to_string(i) + " outside its field");
    }
  }
}

// The low byte comes first: 0x34 at offset and 0x12 after it give 0x1234. The caller must keep
// offset + 1 below N.
template <size_t N>
uint16_t WordAt(const std::array<uint8_t, N>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// A text is a length byte followed by its characters. The length byte may hold more than the field
// has room for, so it is capped: 200 in a field of 12 gives 12 characters.
template <size_t N>
std::string TextAt(const std::array<uint8_t, N>& bytes, size_t offset, size_t max) {
  size_t length = std::min<size_t>(bytes[offset], max);
  return std::string(bytes.begin() + offset + 1, bytes.begin() + offset + 1 + length);
}

// fill must not be empty, because its size is the divisor that repeats it over the record. Each
// setter is tried on the record as the earlier ones left it.
inline void CheckUserRecord(std::string_view fill, InputBytes& in) {
  auto r = std::make_unique<UserRecord>();
  for (size_t i = 0; i < UserRecord::kSize; ++i)
    r->bytes[i] = static_cast<uint8_t>(fill[i % fill.size()]);

  ExpectEqual<std::string>(r->UserName(), TextAt(r->bytes, 0, 255), "UserName");
  Real6 kbytes = r->UploadKbytes();
  Expect(std::equal(kbytes.bytes.begin(), kbytes.bytes.end(), r->bytes.begin() + 452),
         "UploadKbytes is bytes 452 to 457");
  ExpectEqual<unsigned>(r->UploadCount(), WordAt(r->bytes, 474), "UploadCount");
  // Goes past both ends of the valid flags 0 to 23, where HasFlag must give false. Flag 10, for
  // example, is bit 2 of byte 514. The range test comes first, so a negative n never reaches the
  // shift.
  for (int n = -2; n < 27; ++n) {
    bool expected = n >= 0 && n < 24 && ((r->bytes[513 + n / 8] >> (n % 8)) & 1);
    ExpectEqual<int>(r->HasFlag(n), expected, "HasFlag(" + std::to_string(n) + ")");
  }
  // The same bit as flag 14: 513 + 14 / 8 is byte 514, and 14 % 8 is bit 6.
  ExpectEqual<int>(r->UploadsAwaitValidation(), (r->bytes[514] & 0x40) != 0,
                   "UploadsAwaitValidation");

  auto before = r->bytes;
  std::string name(in.Text(in.Byte() + in.Byte()));  // up to 510 characters
  r->SetUserName(name);
  std::string cut = name.substr(0, 255);
  ExpectEqual<std::string>(r->UserName(), cut, "UserName after SetUserName");
  // Only the length byte and the new characters may change. A name of 3 characters may touch bytes
  // 0 to 3, and what an older, longer name left after them must stay.
  ExpectOnlyChanged(before, r->bytes, 0, 1 + cut.size(), "SetUserName");

  // Taken anew before each setter, or the changes of the previous one would count as stray.
  before = r->bytes;
  Real6 v;
  for (uint8_t& b : v.bytes) b = in.Byte();
  r->SetUploadKbytes(v);
  Expect(r->UploadKbytes() == v, "UploadKbytes after SetUploadKbytes");
  ExpectOnlyChanged(before, r->bytes, 452, 6, "SetUploadKbytes");

  before = r->bytes;
  uint16_t count = in.Word();
  r->SetUploadCount(count);
  ExpectEqual<unsigned>(r->UploadCount(), count, "UploadCount after SetUploadCount");
  ExpectOnlyChanged(before, r->bytes, 474, 2, "SetUploadCount");

  // Gives -3 to 26, so flags on both sides of the valid range are also set.
  int flag = in.Byte() % 30 - 3;
  bool on = in.Byte() & 1;
  before = r->bytes;
  r->SetFlag(flag, on);
  const std::string what = "SetFlag(" + std::to_string(flag) + ")";
  if (flag < 0 || flag >= 24) {
    Expect(before == r->bytes, "SetFlag of a flag that does not exist changed the record");
  } else {
    ExpectEqual<int>(r->HasFlag(flag), on, what);
    // Builds the expected record by clearing the flag's bit and then putting in the new one.
    // Comparing whole records also catches a change to a neighbouring bit of the same byte, which
    // ExpectOnlyChanged would let through.
    before[513 + flag / 8] = static_cast<uint8_t>((before[513 + flag / 8] & ~(1 << (flag % 8))) |
                                                  (on ? 1 << (flag % 8) : 0));
    Expect(before == r->bytes, "SetFlag changed another bit");
  }
}

// offset is that of the length byte and max counts characters only, so the field takes 1 + max
// bytes.
struct UploadTextField {
  const char* name;
  size_t offset;
  size_t max;
  std::string (UploadRecord::*get)() const;
  void (UploadRecord::*set)(std::string_view);
};

struct UploadWordField {
  const char* name;
  size_t offset;
  uint16_t (UploadRecord::*get)() const;
  void (UploadRecord::*set)(uint16_t);
};

struct UploadByteField {
  const char* name;
  size_t offset;
  uint8_t (UploadRecord::*get)() const;
  void (UploadRecord::*set)(uint8_t);  // null: no setter
};

inline void CheckUploadRecord(std::string_view fill, InputBytes& in) {
  // Together the three tables cover bytes 0 to 146 with no gap or overlap. Description, for
  // example, takes 13 to 91, and Word92 follows at 92.
  static const UploadTextField kTexts[] = {
      {"FileName", 0, 12, &UploadRecord::FileName, &UploadRecord::SetFileName},
      {"Description", 13, 78, &UploadRecord::Description, &UploadRecord::SetDescription},
      {"Uploader", 97, 36, &UploadRecord::Uploader, &UploadRecord::SetUploader},
      {"DateText", 134, 8, &UploadRecord::DateText, &UploadRecord::SetDateText},
  };
  static const UploadWordField kWords[] = {
      {"Word92", 92, &UploadRecord::Word92, &UploadRecord::SetWord92},
      {"SizeBlocks", 95, &UploadRecord::SizeBlocks, &UploadRecord::SetSizeBlocks},
      {"DayNumber", 143, &UploadRecord::DayNumber, &UploadRecord::SetDayNumber},
  };
  static const UploadByteField kBytes[] = {
      {"Byte94", 94, &UploadRecord::Byte94, nullptr},
      {"UploadFlags", 145, &UploadRecord::UploadFlags, &UploadRecord::SetUploadFlags},
      {"Byte146", 146, &UploadRecord::Byte146, &UploadRecord::SetByte146},
  };

  auto r = std::make_unique<UploadRecord>();
  for (size_t i = 0; i < UploadRecord::kSize; ++i) {
    // Starts 7 bytes further into the input than the user record does, wrapping round when the
    // input is shorter.
    r->bytes[i] = static_cast<uint8_t>(fill[(i + 7) % fill.size()]);
  }
  // The getters run before any setter, so they meet length bytes straight from the input, also
  // those above max.
  for (const UploadTextField& f : kTexts) {
    ExpectEqual<std::string>(((*r).*f.get)(), TextAt(r->bytes, f.offset, f.max), f.name);
  }
  for (const UploadWordField& f : kWords) {
    ExpectEqual<unsigned>(((*r).*f.get)(), WordAt(r->bytes, f.offset), f.name);
  }
  for (const UploadByteField& f : kBytes) {
    ExpectEqual<unsigned>(((*r).*f.get)(), r->bytes[f.offset], f.name);
  }

  for (const UploadTextField& f : kTexts) {
    auto before = r->bytes;
    // Up to 99 characters, more than the longest field's 78, so every text setter can be made to
    // cut.
    std::string text(in.Text(in.Byte() % 100));
    ((*r).*f.set)(text);
    std::string cut = text.substr(0, f.max);
    const std::string what = std::string("Set") + f.name;
    ExpectEqual<std::string>(((*r).*f.get)(), cut, what);
    // The whole field may change here, not just the text's part, since the setter also clears the
    // rest.
    ExpectOnlyChanged(before, r->bytes, f.offset, 1 + f.max, what);
    // The positions past the text are cleared, so no older text shows.
    for (size_t i = f.offset + 1 + cut.size(); i < f.offset + 1 + f.max; ++i) {
      Expect(r->bytes[i] == 0, "a text setter left a byte past the text");
    }
  }
  for (const UploadWordField& f : kWords) {
    auto before = r->bytes;
    uint16_t v = in.Word();
    ((*r).*f.set)(v);
    const std::string what = std::string("Set") + f.name;
    ExpectEqual<unsigned>(((*r).*f.get)(), v, what);
    ExpectOnlyChanged(before, r->bytes, f.offset, 2, what);
  }
  for (const UploadByteField& f : kBytes) {
    if (!f.set) continue;
    auto before = r->bytes;
    uint8_t v = in.Byte();
    ((*r).*f.set)(v);
    const std::string what = std::string("Set") + f.name;
    ExpectEqual<unsigned>(((*r).*f.get)(), v, what);
    ExpectOnlyChanged(before, r->bytes, f.offset, 1, what);
  }
}

// Empty input is turned away because both fills divide by its size. The two checks share one
// reader, so the upload record's values come from where the user record's stopped.
inline void CheckRecords(const uint8_t* data, size_t size) {
  if (size == 0) return;
  std::string_view fill = AsText(data, size);
  InputBytes in(data, size);
  CheckUserRecord(fill, in);
  CheckUploadRecord(fill, in);
}

}  // namespace tovra::fuzz

#endif  // TOVRA_FUZZ_CHECKS_RECORDS_CHECK_H_
