/*
 * Turns the crash journal and the note of the last finished run into bytes and back; it opens no
 * file itself. Encoding lays out header, plan and zeroed marks, and the functions for single marks
 * and decisions give the bytes to be written in later. Decoding checks the plan first, since its
 * step count tells where the marks lie, then reads each mark by its own check, and last lays the
 * decisions over the steps still pending. Each encoder and its decoder must keep the same field
 * order, and the format version goes down to every step.
 */
#include "records/journal.h"

#include <cstring>

#include "records/byte_fields.h"
#include "records/step_assessment.h"
#include "records/upload_checks.h"

namespace tovra {
namespace {

using Writer = ByteWriter;
using Reader = ByteReader;

// The journal's plan and the TOVRA.DON note share this 40-byte form, so a change here alters both
// formats, and JournalDone::kSize with them.
void EncodeStamp(Writer& w, const FileStamp& stamp) {
  w.U64(stamp.device);
  w.U64(stamp.inode);
  w.U64(static_cast<uint64_t>(stamp.size));
  w.U64(static_cast<uint64_t>(stamp.modified_ns));
  w.U64(static_cast<uint64_t>(stamp.changed_ns));
}

FileStamp DecodeStamp(Reader& r) {
  FileStamp stamp;
  stamp.device = r.U64();
  stamp.inode = r.U64();
  stamp.size = static_cast<int64_t>(r.U64());
  stamp.modified_ns = static_cast<int64_t>(r.U64());
  stamp.changed_ns = static_cast<int64_t>(r.U64());
  return stamp;
}

void EncodeStep(Writer& w, const JournalStep& step, uint16_t version) {
  w.U8(static_cast<uint8_t>(step.kind));
  // Written whatever the version, while DecodeStep expects it only from version 2 on: a journal of
  // version 1 can be read but not made here.
  w.U8(step.checks);
  w.Text(step.source);
  w.Text(step.target);
  w.U64(step.source_id.device);
  w.U64(step.source_id.inode);
  w.Bytes(step.record.bytes.data(), UploadRecord::kSize);
  w.U32(step.kbytes);
  w.Text(step.log_line);
  // A decision added to a version 2 journal must leave this out too, or its body would have four
  // bytes left over and ApplyDecisions would stop at it.
  if (version >= 3) w.U32(step.earlier_records);
}

// Nothing when the kind or the checks are none the program writes.
std::optional<JournalStep> DecodeStep(Reader& r, uint16_t version) {
  JournalStep step;
  uint8_t kind = r.U8();
  const uint8_t last = version >= 3 ? JournalStep::kLastKind : JournalStep::kLastKindOfVersion2;
  // Checked before the cast, so that no value outside the enum gets into a step; kind 8 is refused
  // in version 2 and taken in version 3.
  if (kind < 1 || kind > last) return std::nullopt;
  step.kind = static_cast<JournalStep::Kind>(kind);
  if (version >= 2) {
    step.checks = r.U8();
    // Only a step that would put a received file in place waits for checks.
    const StepAction action = ActionOf(step);
    const bool receiving = action == StepAction::kPlace || action == StepAction::kRecord;
    // The action was asked for with only the kind and the checks filled in: a rule in ActionOf
    // that went by the paths or the record would see them empty here.
    if ((step.checks & ~AllUploadCheckBits()) != 0 || (step.Pending() && !receiving)) {
      return std::nullopt;
    }
  }
  step.source = r.Text();
  step.target = r.Text();
  step.source_id.device = r.U64();
  step.source_id.inode = r.U64();
  r.Bytes(step.record.bytes.data(), UploadRecord::kSize);
  step.kbytes = r.U32();
  step.log_line = r.Text();
  if (version >= 3) step.earlier_records = r.U32();
  return step;
}

std::string EncodePlan(const JournalPlan& plan, uint16_t version) {
  Writer w;
  w.Text(plan.uploads_path);
  w.Text(plan.users_path);
  w.Text(plan.sysop_log_path);
  w.Text(plan.tag_ul_dir);
  w.Text(plan.hs_ul_dir);
  w.U16(static_cast<uint16_t>(plan.caller));
  w.Text(plan.caller_name);
  w.U8(plan.held ? 1 : 0);
  w.U64(plan.hs_log_bytes);
  w.U32(plan.hs_log_crc);
  // A plan without a stamp is written with a default one, and from version 2 on reads back as
  // having that stamp, not as having none.
  EncodeStamp(w, plan.hs_log_stamp.value_or(FileStamp{}));
  w.U64(static_cast<uint64_t>(plan.first_record));
  w.U8(plan.hour);
  w.U8(plan.minute);
  w.U32(static_cast<uint32_t>(plan.steps.size()));
  for (const JournalStep& step : plan.steps) EncodeStep(w, step, version);
  return std::move(w.str());
}

std::optional<JournalPlan> DecodePlan(std::string_view bytes, uint16_t version) {
  Reader r(bytes);
  JournalPlan plan;
  plan.uploads_path = r.Text();
  plan.users_path = r.Text();
  plan.sysop_log_path = r.Text();
  plan.tag_ul_dir = r.Text();
  plan.hs_ul_dir = r.Text();
  plan.caller = static_cast<int16_t>(r.U16());
  plan.caller_name = r.Text();
  plan.held = r.U8() != 0;
  plan.hs_log_bytes = r.U64();
  plan.hs_log_crc = r.U32();
  if (version >= 2) plan.hs_log_stamp = DecodeStamp(r);
  plan.first_record = static_cast<int64_t>(r.U64());
  plan.hour = r.U8();
  plan.minute = r.U8();
  uint32_t steps = r.U32();
  // Each step takes at least this many bytes: a count that the plan cannot
  // hold is no plan.
  constexpr size_t kLeastStep = 1 + 2 + 2 + 8 + 8 + UploadRecord::kSize + 4 + 2;
  // The least step is 174 bytes and counts neither the checks byte nor earlier_records, so the
  // bound holds for version 1 as well. A plan of 1000 bytes can claim 5 steps at most.
  if (!r.ok() || steps > bytes.size() / kLeastStep || steps > Journal::kMaxSteps) {
    return std::nullopt;
  }
  for (uint32_t i = 0; i < steps && r.ok(); ++i) {
    std::optional<JournalStep> step = DecodeStep(r, version);
    if (!step) return std::nullopt;
    plan.steps.push_back(std::move(*step));
  }
  // Bytes left over are refused as well as missing ones: they would mean that the fields were read
  // in another layout than they were written in.
  if (!r.ok() || !r.at_end()) return std::nullopt;
  return plan;
}

// Puts in place of the pending steps of `plan` the decisions that follow
// the marks from byte `at` on, as far as they are whole; returns where
// they end.
size_t ApplyDecisions(std::string_view bytes, size_t at, uint16_t version, JournalPlan& plan) {
  // `at` must not lie past the end of `bytes`, or this unsigned subtraction would wrap;
  // Journal::Decode calls only when the marks are there in full.
  while (bytes.size() - at >= 8) {
    Reader head(bytes.substr(at, 8));
    uint32_t length = head.U32();
    uint32_t crc = head.U32();
    if (bytes.size() - at - 8 < length) break;
    std::string_view body = bytes.substr(at + 8, length);
    if (Crc32(body) != crc) break;
    Reader r(body);
    uint32_t index = r.U32();
    std::optional<JournalStep> step = DecodeStep(r, version);
    // The order matters: the step must exist before it is asked, and the index be in range before
    // it is used. A decided step is no longer pending, so a second decision for the same index
    // ends the reading.
    if (!step || !r.ok() || !r.at_end() || step->Pending() || index >= plan.steps.size() ||
        !plan.steps[index].Pending()) {
      break;
    }
    plan.steps[index] = std::move(*step);
    // Moves on only past a decision that was taken, so the position returned is where the first
    // refused one begins, and the next can be written over it.
    at += 8 + length;
  }
  return at;
}

// The index goes into the check but is not stored in the mark, so a mark that lies in another
// line's slot does not match there.
std::string LineMarkCheckBytes(size_t index, int64_t offset) {
  Writer w;
  w.U32(static_cast<uint32_t>(index));
  w.U64(static_cast<uint64_t>(offset));
  return std::move(w.str());
}

// The 17 bytes that the credit's check covers, the state byte among them; with the 32-bit check
// they fill the 21 bytes of kCreditMarkSize.
std::string CreditBody(const JournalCredit& c) {
  Writer w;
  w.U8(1);
  w.Bytes(c.kbytes_before.bytes.data(), 6);
  w.U16(c.count_before);
  w.Bytes(c.kbytes_after.bytes.data(), 6);
  w.U16(c.count_after);
  return std::move(w.str());
}

}  // namespace

// The space for all marks is laid out at once, so that each can later be written in place without
// moving anything: 2 steps take (2 + 3) * 12 + 21 = 81 bytes. `marks_start` comes to kHeaderSize
// plus the plan's length.
std::string Journal::Encode(const JournalPlan& plan, int64_t* marks_start, uint16_t version) {
  std::string body = EncodePlan(plan, version);
  Writer w;
  w.Bytes(reinterpret_cast<const uint8_t*>(kMagic), 8);
  w.U16(version);
  w.U32(static_cast<uint32_t>(body.size()));
  w.U32(Crc32(body));
  w.str() += body;
  *marks_start = static_cast<int64_t>(w.str().size());
  // Every mark starts as zero bytes, which no check matches.
  w.str().append((plan.steps.size() + kExtraLines) * kLineMarkSize + kCreditMarkSize, '\0');
  return std::move(w.str());
}

std::optional<JournalContents> Journal::Decode(std::string_view bytes) {
  if (bytes.size() < kHeaderSize || bytes.substr(0, 8) != std::string_view(kMagic, 8)) {
    return std::nullopt;
  }
  Reader header(bytes.substr(8, kHeaderSize - 8));
  uint16_t version = header.U16();
  uint32_t length = header.U32();
  uint32_t crc = header.U32();
  // The size test above has made sure of a whole header, so the subtraction cannot wrap. The
  // length is compared before the plan is cut out, as a short file would otherwise give a shorter
  // plan.
  if (version < 1 || version > kVersion || bytes.size() - kHeaderSize < length) {
    return std::nullopt;
  }
  std::string_view body = bytes.substr(kHeaderSize, length);
  if (Crc32(body) != crc) return std::nullopt;
  std::optional<JournalPlan> plan = DecodePlan(body, version);
  if (!plan) return std::nullopt;

  JournalContents contents;
  contents.version = version;
  contents.plan = std::move(*plan);
  contents.marks_start = static_cast<int64_t>(kHeaderSize + length);
  const size_t steps = contents.plan.steps.size();
  for (size_t i = 0; i < steps + kExtraLines; ++i) {
    size_t at = static_cast<size_t>(LineMarkAt(contents.marks_start, i));
    std::optional<int64_t> mark;
    // A file that ends within the marks is still a journal: the slots it lacks read as none, and
    // `lines` gets an entry for each index all the same.
    if (bytes.size() >= at + kLineMarkSize) {
      Reader r(bytes.substr(at, kLineMarkSize));
      int64_t offset = static_cast<int64_t>(r.U64());
      uint32_t check = r.U32();
      if (check == Crc32(LineMarkCheckBytes(i, offset))) mark = offset;
    }
    contents.marks.lines.push_back(mark);
  }
  size_t at = static_cast<size_t>(CreditMarkAt(contents.marks_start, steps));
  if (bytes.size() >= at + kCreditMarkSize) {
    std::string_view slot = bytes.substr(at, kCreditMarkSize);
    Reader r(slot);
    uint8_t state = r.U8();
    JournalCredit c;
    r.Bytes(c.kbytes_before.bytes.data(), 6);
    c.count_before = r.U16();
    r.Bytes(c.kbytes_after.bytes.data(), 6);
    c.count_after = r.U16();
    uint32_t check = r.U32();
    if (state == 1 && check == Crc32(CreditBody(c))) contents.marks.credit = c;
  }
  size_t marks_end = static_cast<size_t>(MarksEnd(contents.marks_start, steps));
  // When the marks are cut short, the next decision still goes after their full extent, never into
  // a slot.
  contents.decisions_end = static_cast<int64_t>(
      bytes.size() < marks_end ? marks_end
                               : ApplyDecisions(bytes, marks_end, version, contents.plan));
  return contents;
}

// `version` must be the one the journal was decoded with, as its decisions are read in that
// layout. The length counts the index and the step, not the 8 bytes before them.
std::string Journal::Decision(size_t index, const JournalStep& step, uint16_t version) {
  Writer body;
  body.U32(static_cast<uint32_t>(index));
  EncodeStep(body, step, version);
  Writer w;
  w.U32(static_cast<uint32_t>(body.str().size()));
  w.U32(Crc32(body.str()));
  w.str() += body.str();
  return std::move(w.str());
}

std::string JournalDone::Encode() const {
  Writer w;
  w.Bytes(reinterpret_cast<const uint8_t*>(kMagic), 8);
  w.U16(kVersion);
  w.U64(hs_log_bytes);
  w.U32(hs_log_crc);
  w.U32(files);
  // No caller is written as -1 and comes back from version 2 as -1, not as nothing.
  w.U16(static_cast<uint16_t>(caller.value_or(-1)));
  EncodeStamp(w, hs_log_stamp.value_or(FileStamp{}));
  // Taken before the check itself is appended, so it covers the 60 bytes after the magic: 72 - 8 -
  // 4.
  w.U32(Crc32(std::string_view(w.str()).substr(8)));
  return std::move(w.str());
}

std::optional<JournalDone> JournalDone::Decode(std::string_view bytes) {
  if (bytes.size() < 8 || bytes.substr(0, 8) != std::string_view(kMagic, 8)) return std::nullopt;
  JournalDone done;
  // Version 1 has no version field, so the exact size tells the two apart; its check covers the 16
  // bytes of the three counters.
  if (bytes.size() == kSizeVersion1) {
    Reader r(bytes.substr(8));
    done.hs_log_bytes = r.U64();
    done.hs_log_crc = r.U32();
    done.files = r.U32();
    if (r.U32() != Crc32(bytes.substr(8, 16))) return std::nullopt;
    return done;
  }
  if (bytes.size() != kSize) return std::nullopt;
  Reader r(bytes.substr(8));
  if (r.U16() != kVersion) return std::nullopt;
  done.hs_log_bytes = r.U64();
  done.hs_log_crc = r.U32();
  done.files = r.U32();
  done.caller = static_cast<int16_t>(r.U16());
  done.hs_log_stamp = DecodeStamp(r);
  if (r.U32() != Crc32(bytes.substr(8, kSize - 12))) return std::nullopt;
  return done;
}

std::string Journal::LineMark(size_t index, int64_t offset) {
  Writer w;
  w.U64(static_cast<uint64_t>(offset));
  w.U32(Crc32(LineMarkCheckBytes(index, offset)));
  return std::move(w.str());
}

std::string Journal::CreditMark(const JournalCredit& credit) {
  std::string body = CreditBody(credit);
  Writer w;
  w.str() = body;
  w.U32(Crc32(body));
  return std::move(w.str());
}

}  // namespace tovra
