/*
 * Exercises RunJournal, which locks a save path for one run, records each finished row and lets a
 * later run resume. The journal lives in an items.journal folder beside the CSV, holding run.ini
 * and a rows file, and pictures go to a folder named after the CSV base. Each test calls lock
 * before begin or read, and resume takes the state read by the same object. Damage is made by
 * truncating the rows or run.ini file between runs.
 */
#include "collect/run_journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/finished_rows.h"
#include "support/scratch_folder.h"
#include "support/test_text.h"
#include "toolkit/file_system.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;

using testing::copiedRow;

// Rows are numbered from 1, with title t<n>, price 1.00 and id id<n>, the same id copiedRow gives
// row n.
std::vector<ItemRow> listOf(int rows) {
  std::vector<ItemRow> list;
  for (int i = 1; i <= rows; ++i)
    list.push_back({"t" + std::to_string(i), "1.00", "http://x/" + std::to_string(i), "id" + std::to_string(i)});
  return list;
}

class RunJournalTest : public ::testing::Test {
 protected:
  Text savePath() const { return joinPath(m_folder.path(), "items.csv"); }
  fs::path pictures() const { return m_folder.fsPath() / "items"; }
  // The rows file inside items.journal holds one record per finished row.
  fs::path recordFile() const { return m_folder.fsPath() / "items.journal" / "rows"; }

  testing::ScratchFolder m_folder;
};

TEST_F(RunJournalTest, OneRunPerSavePathNamingTheHolder) {
  RunJournal first(savePath());
  ASSERT_TRUE(first.lock());
  RunJournal second(savePath());
  EXPECT_FALSE(second.lock());
  // second cannot lock and names the holder's process id, which is this process, since both
  // objects live here.
  EXPECT_EQ(second.holderProcess(), static_cast<long>(::getpid()));

  ASSERT_TRUE(first.begin(listOf(2), Options{}, CsvLayout::Assistant4, "list", {}));
  // remove deletes the journal folder and frees the lock, so second can now take it.
  first.remove();
  EXPECT_FALSE(fs::exists(m_folder.fsPath() / "items.journal"));
  EXPECT_TRUE(second.lock());
}

// A continued run trusts only what the journal names: the pictures of copied rows stay, files that
// were there before the first run stay, everything else (rows in flight) goes; and its records
// follow the whole ones of a torn journal, where a reader finds them.
TEST_F(RunJournalTest, ContinuingKeepsNamedPicturesAndAppendsAfterATornTail) {
  // before.txt exists before the first run, so resuming must keep it.
  fs::create_directories(pictures());
  testing::writeBytes(pictures() / "before.txt", "mine");
  {
    RunJournal journal(savePath());
    ASSERT_TRUE(journal.lock());
    ASSERT_TRUE(journal.begin(listOf(3), Options{}, CsvLayout::Assistant4, "list", {}));
    journal.record(copiedRow(1, "r1\r\n", {"a.tbi", "t1/d.jpg"}));
    journal.record(copiedRow(2, "r2\r\n", {"b.tbi"}));
    journal.close();
  }
  fs::create_directories(pictures() / "t1");
  fs::create_directories(pictures() / "t3");
  // a.tbi, t1/d.jpg and b.tbi are named by records; inflight.tbi and t3/e.jpg are named by none.
  for (const char* name : {"a.tbi", "t1/d.jpg", "b.tbi", "inflight.tbi", "t3/e.jpg"}) {
    testing::writeBytes(pictures() / name, "x");
  }
  // Cutting 2 bytes leaves row 2's record incomplete. The read keeps row 1 alone, so b.tbi is
  // swept with the unnamed files.
  fs::resize_file(recordFile(), fs::file_size(recordFile()) - 2);  // row 2's record torn

  RunJournal again(savePath());
  ASSERT_TRUE(again.lock());
  const RunJournalState earlier = again.read();
  ASSERT_TRUE(earlier.present);
  EXPECT_FALSE(earlier.finished);
  EXPECT_EQ(earlier.copiedRows(), 1);
  EXPECT_EQ(earlier.layout, CsvLayout::Assistant4);
  EXPECT_TRUE(earlier.settingsKept);
  EXPECT_EQ(earlier.options.outputLayout, CsvLayout::Assistant4);
  // resume sweeps unnamed pictures and writes after the last whole record, so row 3's record can
  // be read afterwards.
  ASSERT_TRUE(again.resume(earlier));
  again.record(copiedRow(3, "r3\r\n"));
  again.markFinished();

  for (const char* kept : {"before.txt", "a.tbi", "t1/d.jpg"}) EXPECT_TRUE(fs::exists(pictures() / kept)) << kept;
  // The t3 folder goes as a whole, not only its file.
  for (const char* gone : {"b.tbi", "inflight.tbi", "t3"}) EXPECT_FALSE(fs::exists(pictures() / gone)) << gone;
  const RunJournalState after = readRunJournal(savePath());
  EXPECT_TRUE(after.finished);
  // Only rows 1 and 3 read back; the torn row 2 is gone.
  ASSERT_EQ(after.outcomes.size(), 2U);
  EXPECT_EQ(after.outcomes.at(1).csvRow, "r1\r\n");
  EXPECT_EQ(after.outcomes.at(3).csvRow, "r3\r\n");
}

// run.ini cut short or emptied: the journal is still read from its other files, says so, and a
// continued run keeps the copied rows' pictures and sweeps the rest, as with a whole one.
TEST_F(RunJournalTest, ADamagedRunFileStillGivesTheJournal) {
  // keep 0 empties run.ini, and keep 20 cuts it to at most 20 bytes, using min.
  for (const std::size_t keep : {std::size_t{0}, std::size_t{20}}) {
    fs::remove_all(m_folder.fsPath() / "items.journal");
    fs::remove_all(pictures());
    fs::create_directories(pictures());
    testing::writeBytes(pictures() / "before.txt", "mine");
    {
      RunJournal journal(savePath());
      ASSERT_TRUE(journal.lock());
      ASSERT_TRUE(journal.begin(listOf(3), Options{}, CsvLayout::Assistant4, "list", {}));
      journal.record(copiedRow(1, "r1\r\n", {"a.tbi"}));
      journal.close();
    }
    for (const char* name : {"a.tbi", "inflight.tbi"}) testing::writeBytes(pictures() / name, "x");
    const fs::path runFile = m_folder.fsPath() / "items.journal" / "run.ini";
    fs::resize_file(runFile, std::min<std::uintmax_t>(keep, fs::file_size(runFile)));

    RunJournal again(savePath());
    ASSERT_TRUE(again.lock());
    const RunJournalState earlier = again.read();
    ASSERT_TRUE(earlier.present) << keep;
    EXPECT_TRUE(earlier.runFileDamaged);
    EXPECT_EQ(earlier.copiedRows(), 1);
    EXPECT_EQ(earlier.layout, CsvLayout::Assistant4);
    // The item list still matches even with run.ini damaged, so it must come from the journal's
    // other files.
    EXPECT_TRUE(earlier.sameItems(listOf(3)));
    ASSERT_TRUE(again.resume(earlier));
    again.close();
    for (const char* kept : {"before.txt", "a.tbi"}) EXPECT_TRUE(fs::exists(pictures() / kept)) << kept;
    EXPECT_FALSE(fs::exists(pictures() / "inflight.tbi"));
  }
}

}  // namespace
}  // namespace mirabex
