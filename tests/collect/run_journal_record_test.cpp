#include "collect/run_journal_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/finished_rows.h"

namespace mirabex {
namespace {

using testing::copiedRow;

struct TailCase {
  const char* name;
  int cutFromEnd;  // bytes taken off the end of the second row's record
  bool flipByte;   // one byte of the second row's payload changed instead
  bool secondKept;
};

class JournalTailTest : public ::testing::TestWithParam<TailCase> {};

// Whatever a kill leaves of the last record, the records before it read back whole, and the reader
// says where they end so that new records can follow them.
TEST_P(JournalTailTest, OnlyWholeRecordsAreRead) {
  const TailCase c = GetParam();
  // Bytes that look like framing inside a CSV row must not confuse the reader.
  const Text first = journalRowRecord(copiedRow(1, "\"a\r\n@12 00\n\",1\r\n", {"p1.tbi", "t/p2.jpg"}));
  Text second = journalRowRecord({.row = 2, .itemId = "id2", .csvRow = {}, .reason = "gone", .pictures = {}});
  if (c.flipByte) second[second.size() - 3] ^= 1;
  second.resize(second.size() - static_cast<std::size_t>(c.cutFromEnd));

  JournalRecords state = parseJournalRecords(first + second);
  EXPECT_EQ(state.validLength, first.size() + (c.secondKept ? second.size() : 0));
  ASSERT_EQ(state.outcomes.count(1), 1U);
  EXPECT_EQ(state.outcomes[1].csvRow, "\"a\r\n@12 00\n\",1\r\n");
  EXPECT_EQ(state.outcomes[1].pictures, (std::vector<Text>{"p1.tbi", "t/p2.jpg"}));
  EXPECT_EQ(state.outcomes.count(2), c.secondKept ? 1U : 0U);
  if (c.secondKept) {
    EXPECT_EQ(state.outcomes[2].reason, "gone");
  }
}

INSTANTIATE_TEST_SUITE_P(Tails, JournalTailTest,
                         ::testing::Values(TailCase{"whole", 0, false, true},
                                           TailCase{"lastByteMissing", 1, false, false},
                                           TailCase{"onlyPartOfTheHeader", 40, false, false},
                                           TailCase{"payloadChanged", 0, true, false}),
                         [](const ::testing::TestParamInfo<TailCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

// A record damaged in the middle of the file costs that record alone: the ones after it are read.
TEST(JournalRecords, AFlippedByteMidwayLosesOneRecord) {
  const Text first = journalRowRecord(copiedRow(1, "r1\r\n"));
  Text second = journalRowRecord(copiedRow(2, "r2\r\n"));
  const Text third = journalRowRecord(copiedRow(3, "r3\r\n"));
  for (const std::size_t at : {second.size() / 2, std::size_t{2}}) {  // in the payload, in the length
    Text damaged = second;
    damaged[at] ^= 0x10;
    const JournalRecords state = parseJournalRecords(first + damaged + third);
    EXPECT_EQ(state.validLength, first.size() + damaged.size() + third.size());
    EXPECT_EQ(state.outcomes.count(1), 1U);
    EXPECT_EQ(state.outcomes.count(2), 0U);
    EXPECT_EQ(state.outcomes.count(3), 1U);
  }
}

// Each way a row ends, and the run's last mark, read back as they were written.
TEST(JournalRecords, EveryEndingReadsBack) {
  const FinishedRow rows[] = {
      copiedRow(1, "r1\r\n", {"a.tbi"}),
      {.row = 2, .itemId = "id2", .csvRow = {}, .reason = "gone", .pictures = {}},
      {.row = 3, .itemId = "id3", .csvRow = {}, .reason = {}, .pictures = {}, .leftOut = true},
  };
  Text bytes;
  for (const FinishedRow& row : rows) bytes += journalRowRecord(row);
  const JournalRecords finished = parseJournalRecords(bytes + journalFinishedRecord());
  EXPECT_TRUE(finished.finished);
  for (const FinishedRow& row : rows) {
    ASSERT_EQ(finished.outcomes.count(row.row), 1U) << row.row;
    const FinishedRow& read = finished.outcomes.at(row.row);
    EXPECT_EQ(read.itemId, row.itemId);
    EXPECT_EQ(read.csvRow, row.csvRow);
    EXPECT_EQ(read.reason, row.reason);
    EXPECT_EQ(read.pictures, row.pictures);
    EXPECT_EQ(read.leftOut, row.leftOut) << row.row;
  }
  // Going on again marks a new session: the run is unfinished until it ends.
  EXPECT_FALSE(parseJournalRecords(bytes + journalFinishedRecord() + journalSessionRecord()).finished);
}

}  // namespace
}  // namespace mirabex
