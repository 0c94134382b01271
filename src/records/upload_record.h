// The record of one file in the BBS upload directory data file: 147 bytes.
//
// Layout (offsets in bytes; integers little-endian; a text field is a length
// byte followed by its character positions, and only as many characters as
// the length byte gives belong to the text):
//   0    13  FileName     text, at most 12: the bare file name in the
//                         upload directory
//   13   79  Description  text, at most 78; "?" waits for the uploader
//   92   2   Word92       unsigned 16-bit, 0 in a new record
//   94   1   Byte94       not used by the program, 0 in a new record
//   95   2   SizeBlocks   unsigned 16-bit: size in 128-byte blocks
//   97   37  Uploader     text, at most 36: the uploader's proper-case name
//   134  9   DateText     text, at most 8: the upload date, MM/DD/YY
//   143  2   DayNumber    unsigned 16-bit: days since 1 January 1985
//   145  1   UploadFlags  bit 0 always set; bit 1 set when the uploader's
//                         uploads wait for validation; bits 2-7 clear
//   146  1   Byte146      0 in a new record
#ifndef TOVRA_RECORDS_UPLOAD_RECORD_H_
#define TOVRA_RECORDS_UPLOAD_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tovra {

class UploadRecord {
 public:
  static constexpr size_t kSize = 147;

  // The most characters of each text field: a longer text is cut there.
  static constexpr size_t kFileNameWidth = 12;
  static constexpr size_t kDescriptionWidth = 78;
  static constexpr size_t kUploaderWidth = 36;
  static constexpr size_t kDateTextWidth = 8;

  static constexpr uint8_t kFlagAlwaysSet = 0x01;         // bit 0, set in every new record
  static constexpr uint8_t kFlagAwaitsValidation = 0x02;  // bit 1

  /// The record as it lies in the file; a new record starts as zero bytes.
  std::array<uint8_t, kSize> bytes{};

  /// The 147 bytes of a record where they lie, in a block read ahead from
  /// the file: the tests that the description pass makes on every record,
  /// without copying it.
  class View {
   public:
    explicit View(const uint8_t* bytes) : bytes_(bytes) {}
    bool DescriptionIs(std::string_view text) const {
      return TextAt(bytes_, kDescriptionOffset, kDescriptionWidth) == text;
    }
    bool UploaderIs(std::string_view name) const {
      return TextAt(bytes_, kUploaderOffset, kUploaderWidth) == name;
    }
    /// The file name, where it lies (valid while the bytes are).
    std::string_view FileName() const { return TextAt(bytes_, kFileNameOffset, kFileNameWidth); }
    bool FileNameIs(std::string_view name) const {
      return TextAt(bytes_, kFileNameOffset, kFileNameWidth) == name;
    }
    void CopyTo(UploadRecord& r) const { std::memcpy(r.bytes.data(), bytes_, kSize); }

   private:
    const uint8_t* bytes_;
  };

  // Text getters read as many characters as the length byte says, but never
  // past the field: a length byte above the field's maximum (a damaged
  // record) reads as the maximum. Text setters cut the text to the maximum,
  // write the length byte and the characters, and zero the field's positions
  // past the text, so that no earlier, longer text shows through.

  std::string FileName() const;  // at most kFileNameWidth
  void SetFileName(std::string_view text);
  std::string Description() const;  // at most kDescriptionWidth
  /// Description() == text, without a copy.
  bool DescriptionIs(std::string_view text) const { return View(bytes.data()).DescriptionIs(text); }
  void SetDescription(std::string_view text);
  uint16_t Word92() const;
  void SetWord92(uint16_t v);
  uint8_t Byte94() const;
  uint16_t SizeBlocks() const;
  void SetSizeBlocks(uint16_t v);
  std::string Uploader() const;  // at most kUploaderWidth
  /// Uploader() == name, without a copy.
  bool UploaderIs(std::string_view name) const { return View(bytes.data()).UploaderIs(name); }
  void SetUploader(std::string_view text);
  std::string DateText() const;  // at most kDateTextWidth
  void SetDateText(std::string_view text);
  uint16_t DayNumber() const;
  void SetDayNumber(uint16_t v);
  uint8_t UploadFlags() const;
  void SetUploadFlags(uint8_t v);
  uint8_t Byte146() const;
  void SetByte146(uint8_t v);

 private:
  // Offsets of the fields.
  static constexpr size_t kFileNameOffset = 0;
  static constexpr size_t kDescriptionOffset = 13;
  static constexpr size_t kWord92Offset = 92;
  static constexpr size_t kByte94Offset = 94;
  static constexpr size_t kSizeBlocksOffset = 95;
  static constexpr size_t kUploaderOffset = 97;
  static constexpr size_t kDateTextOffset = 134;
  static constexpr size_t kDayNumberOffset = 143;
  static constexpr size_t kUploadFlagsOffset = 145;
  static constexpr size_t kByte146Offset = 146;
  static_assert(kFileNameOffset + 1 + kFileNameWidth == kDescriptionOffset);
  static_assert(kDescriptionOffset + 1 + kDescriptionWidth == kWord92Offset);
  static_assert(kUploaderOffset + 1 + kUploaderWidth == kDateTextOffset);
  static_assert(kDateTextOffset + 1 + kDateTextWidth == kDayNumberOffset);
  static_assert(kByte146Offset + 1 == kSize);

  // The text of the field at `offset` of a record's 147 bytes, cut at the
  // field's maximum.
  static std::string_view TextAt(const uint8_t* record, size_t offset, size_t max) {
    size_t length = record[offset] < max ? record[offset] : max;
    return std::string_view(reinterpret_cast<const char*>(record + offset + 1), length);
  }
  std::string Text(size_t offset, size_t max) const;
  void SetText(size_t offset, size_t max, std::string_view text);
  uint16_t Word(size_t offset) const;
  void SetWord(size_t offset, uint16_t v);
};

}  // namespace tovra

#endif  // TOVRA_RECORDS_UPLOAD_RECORD_H_
