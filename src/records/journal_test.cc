#include "records/journal.h"

#include <gtest/gtest.h>

#include <string>

#include "records/step_assessment.h"
#include "records/upload_checks.h"
#include "textutil/crc32.h"

namespace tovra {
namespace {

const FileStamp kStamp{0x0102, 0x0304, 42, 1'000'000'007, 2'000'000'011};

JournalStep Pending(std::string_view name) {
  JournalStep step;
  step.kind = JournalStep::Kind::kMove;
  step.checks = AllUploadCheckBits();
  step.source = std::string("C:\\HSUP\\") + std::string(name);
  step.target = std::string("C:\\UL\\") + std::string(name);
  step.source_id = {7, 8};
  step.record.SetFileName(name);
  step.kbytes = 3;
  step.log_line = " - TOVRA uploaded \"" + std::string(name) + "\" = 3K";
  return step;
}

JournalPlan TwoPending() {
  JournalPlan plan;
  plan.caller = 1;
  plan.caller_name = "John Smith";
  plan.hs_log_bytes = 90;
  plan.hs_log_crc = 0xCAFE;
  plan.hs_log_stamp = kStamp;
  plan.steps = {Pending("A.ZIP"), Pending("B.ZIP")};
  return plan;
}

TEST(JournalTest, KeepsTheStampOfHsLogAndTheChecksStillToMake) {
  int64_t marks = 0;
  std::optional<JournalContents> back = Journal::Decode(Journal::Encode(TwoPending(), &marks));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->plan.hs_log_stamp, kStamp);
  ASSERT_EQ(back->plan.steps.size(), 2u);
  EXPECT_TRUE(back->plan.steps[1].Pending());
  EXPECT_FALSE(Receives(back->plan.steps[1]));
  EXPECT_EQ(back->plan.steps[1].checks, AllUploadCheckBits());
  EXPECT_EQ(back->decisions_end, Journal::MarksEnd(marks, 2));
}

// The bits of the checks are the journal's format: journals on disk hold
// them.
TEST(JournalTest, TheChecksKeepTheirBits) {
  EXPECT_EQ(kTesterCheck.bit, 1);
  EXPECT_EQ(kDizCheck.bit, 2);
  EXPECT_EQ(kContentCheck.bit, 4);
  EXPECT_EQ(AllUploadCheckBits(), 7);
}

// A decision appended after the marks takes the place of its pending step;
// one torn, or one that decides no pending step, ends the decisions.
TEST(JournalTest, DecisionsAfterTheMarks) {
  int64_t marks = 0;
  std::string bytes = Journal::Encode(TwoPending(), &marks);
  JournalStep passed = Pending("B.ZIP");
  passed.checks = 0;
  passed.source_id = {9, 10};  // the tester put another file in its place
  JournalStep refused;
  refused.log_line = " - TOVRA refused \"A.ZIP\": upload test, exit code 1; left in HS_UL_DIR";
  const std::string first = Journal::Decision(1, passed);
  const std::string second = Journal::Decision(0, refused);

  static const struct {
    const char* name;
    size_t cut;  // bytes of the second decision kept
    bool both;   // whether the second counts
  } kCases[] = {
      {"both whole", SIZE_MAX, true}, {"second torn", 5, false}, {"second cut by one", 1, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string with = bytes + first + second.substr(0, std::min(c.cut, second.size()));
    std::optional<JournalContents> back = Journal::Decode(with);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->plan.steps[1].Pending());
    EXPECT_EQ(back->plan.steps[1].source_id, (FileId{9, 10}));
    EXPECT_EQ(back->plan.steps[0].Pending(), !c.both);
    EXPECT_EQ(back->decisions_end,
              static_cast<int64_t>(bytes.size() + first.size() + (c.both ? second.size() : 0)));
  }

  // The same step decided twice: the second decision is none.
  std::optional<JournalContents> twice =
      Journal::Decode(bytes + first + Journal::Decision(1, refused));
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->plan.steps[1].source_id, (FileId{9, 10}));
  EXPECT_EQ(twice->decisions_end, static_cast<int64_t>(bytes.size() + first.size()));
}

// The kinds that came with version 3 (the erasures of a copy, the
// admission of a held file) are no step of a journal of version 2.
TEST(JournalTest, AVersion2JournalHoldsTheKindsOfItsVersion) {
  using Kind = JournalStep::Kind;
  for (const Kind kind : {Kind::kMove, Kind::kMoveElseErase, Kind::kEraseSameBytes,
                          Kind::kEraseSameFiles, Kind::kAdmit}) {
    SCOPED_TRACE(static_cast<int>(kind));
    JournalPlan plan = TwoPending();
    plan.steps[0].kind = kind;
    plan.steps[0].checks = 0;
    int64_t marks = 0;
    EXPECT_TRUE(Journal::Decode(Journal::Encode(plan, &marks)));
    const bool of_version_2 = static_cast<uint8_t>(kind) <= 7;
    EXPECT_EQ(Journal::Decode(Journal::Encode(plan, &marks, 2)).has_value(), of_version_2);
  }
}

TEST(JournalTest, OnlyAStepThatReceivesWaitsForChecks) {
  JournalPlan plan = TwoPending();
  plan.steps[0].kind = JournalStep::Kind::kErase;
  int64_t marks = 0;
  EXPECT_FALSE(Journal::Decode(Journal::Encode(plan, &marks)));
}

TEST(JournalDoneTest, RoundTripTornAndVersionOne) {
  JournalDone done{90, 0xCAFE, 3, kStamp, int16_t{1}};
  std::string bytes = done.Encode();
  ASSERT_EQ(bytes.size(), JournalDone::kSize);
  std::optional<JournalDone> back = JournalDone::Decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->hs_log_bytes, 90u);
  EXPECT_EQ(back->files, 3u);
  EXPECT_EQ(back->hs_log_stamp, kStamp);
  EXPECT_EQ(back->caller, int16_t{1});
  for (size_t at : {size_t{8}, size_t{30}, bytes.size() - 1}) {
    std::string torn = bytes;
    torn[at] = static_cast<char>(torn[at] ^ 1);
    EXPECT_FALSE(JournalDone::Decode(torn)) << at;
  }
  EXPECT_FALSE(JournalDone::Decode(bytes.substr(0, bytes.size() - 1)));

  // Version 1: magic, length, CRC-32, files and a check of the 16 bytes.
  std::string v1 = "TOVRADON";
  auto put = [&v1](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) v1.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(90, 8);
  put(0xCAFE, 4);
  put(3, 4);
  put(Crc32(std::string_view(v1).substr(8)), 4);
  std::optional<JournalDone> old = JournalDone::Decode(v1);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->hs_log_crc, 0xCAFEu);
  EXPECT_FALSE(old->hs_log_stamp);
  EXPECT_FALSE(old->caller);
}

}  // namespace
}  // namespace tovra
