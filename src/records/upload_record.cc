/*
 * Reads and changes the fields of an upload record directly in its bytes, with no decoded copy
 * beside them, so a set value is there for the next read and for whoever writes the bytes out. The
 * named accessors only pair an offset with a width: texts go through Text and SetText, 16-bit
 * numbers through Word and SetWord, and single bytes are reached directly.
 */
#include "records/upload_record.h"

#include <algorithm>

namespace tovra {

std::string UploadRecord::Text(size_t offset, size_t max) const {
  return std::string(TextAt(bytes.data(), offset, max));
}

// A field takes one byte more than its width: the length, then the characters. "ABC" in a field of
// width 8 becomes 3, the three letters and five zeros. A longer text is cut first, so that the
// length never counts more than was stored.
void UploadRecord::SetText(size_t offset, size_t max, std::string_view text) {
  text = text.substr(0, max);
  bytes[offset] = static_cast<uint8_t>(text.size());
  auto field = bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1);
  auto end = std::copy(text.begin(), text.end(), field);
  // Zeros over the rest keep the end of a longer earlier text from staying in the record.
  std::fill(end, field + static_cast<std::ptrdiff_t>(max), uint8_t{0});
}

// The low byte comes first, whatever the machine's own order: 0x34 followed by 0x12 is 0x1234.
uint16_t UploadRecord::Word(size_t offset) const {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// The order must match Word: 300 is stored as 0x2C, then 0x01.
void UploadRecord::SetWord(size_t offset, uint16_t v) {
  bytes[offset] = static_cast<uint8_t>(v & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
}

std::string UploadRecord::FileName() const { return Text(kFileNameOffset, kFileNameWidth); }
void UploadRecord::SetFileName(std::string_view text) {
  SetText(kFileNameOffset, kFileNameWidth, text);
}

std::string UploadRecord::Description() const {
  return Text(kDescriptionOffset, kDescriptionWidth);
}
void UploadRecord::SetDescription(std::string_view text) {
  SetText(kDescriptionOffset, kDescriptionWidth, text);
}

uint16_t UploadRecord::Word92() const { return Word(kWord92Offset); }
void UploadRecord::SetWord92(uint16_t v) { SetWord(kWord92Offset, v); }

uint8_t UploadRecord::Byte94() const { return bytes[kByte94Offset]; }

uint16_t UploadRecord::SizeBlocks() const { return Word(kSizeBlocksOffset); }
void UploadRecord::SetSizeBlocks(uint16_t v) { SetWord(kSizeBlocksOffset, v); }

std::string UploadRecord::Uploader() const { return Text(kUploaderOffset, kUploaderWidth); }
void UploadRecord::SetUploader(std::string_view text) {
  SetText(kUploaderOffset, kUploaderWidth, text);
}

std::string UploadRecord::DateText() const { return Text(kDateTextOffset, kDateTextWidth); }
void UploadRecord::SetDateText(std::string_view text) {
  SetText(kDateTextOffset, kDateTextWidth, text);
}

uint16_t UploadRecord::DayNumber() const { return Word(kDayNumberOffset); }
void UploadRecord::SetDayNumber(uint16_t v) { SetWord(kDayNumberOffset, v); }

uint8_t UploadRecord::UploadFlags() const { return bytes[kUploadFlagsOffset]; }
void UploadRecord::SetUploadFlags(uint8_t v) { bytes[kUploadFlagsOffset] = v; }

uint8_t UploadRecord::Byte146() const { return bytes[kByte146Offset]; }
void UploadRecord::SetByte146(uint8_t v) { bytes[kByte146Offset] = v; }

}  // namespace tovra
