/*
 * Exercises CopyHistory against real SQLite files in a per-test scratch folder: recording runs,
 * answering by item and by source, bringing an older file forward, and refusing a newer, damaged,
 * read-only or locked one. Each test opens one or more CopyHistory objects on the same history.db.
 * Where the state must be set up or checked beneath the class, the test opens the file directly
 * with the SQLite C API. Failed calls are inspected through failure().problem rather than through
 * return values alone.
 */
#include "history/copy_history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_folder.h"
#include "support/test_text.h"

namespace mirabex {
namespace {

using testing::gbk;
using testing::ScratchFolder;

// Builds count items with consecutive ids from 30000000000 + first, all sharing the given modified
// text, plus a 32-character string of one letter cycling a..f by n mod 6; for example, first=3 and
// count=2 give ids 30000000003 and 30000000004.
std::vector<CopiedItem> itemsNumbered(int first, int count, const std::string& modified = "2013-04-25 07:42:46") {
  std::vector<CopiedItem> items;
  for (int n = first; n < first + count; ++n) {
    items.push_back({std::to_string(30000000000LL + n), modified, std::string(32, 'a' + n % 6)});
  }
  return items;
}

// Each test gets its own scratch folder; path() gives the Text form that CopyHistory takes, and
// fsPath() the filesystem form used by direct SQLite and std::filesystem calls.
class CopyHistoryTest : public ::testing::Test {
 protected:
  Text path() const { return m_folder.path() + "/history.db"; }
  std::filesystem::path fsPath() const { return m_folder.fsPath() / "history.db"; }

  ScratchFolder m_folder{"mirabex-history"};
};

TEST_F(CopyHistoryTest, RecordsRunsAndAnswersByItemAndBySource) {
  CopyHistory history;
  ASSERT_TRUE(history.open(path())) << history.failure().detail;
  const Text shop = gbk("店铺 shop1003.taobao.com");
  const Text list = gbk("列表文件 /home/卖家/items.txt");
  // Timeline: shop copies items 1–3 at 1000, the list copies items 3–4 at 2000, and shop copies
  // item 1 again at 3000.
  ASSERT_TRUE(history.record(shop, gbk("/home/卖家/第一周.csv"), 1000, itemsNumbered(1, 3)));
  ASSERT_TRUE(history.record(list, "/out/b.csv", 2000, itemsNumbered(3, 2, "2013-06-01 08:01:00")));
  ASSERT_TRUE(history.record(shop, "/out/c.csv", 3000, itemsNumbered(1, 1)));

  // The latest copy wins; an item never copied is absent.
  const auto last = history.lastCopies({"30000000001", "30000000003", "30000000009"});
  // Item 9 was never recorded, so only two answers come back; item 3 was copied at 1000 and at
  // 2000, and the later copy, by the list, is the one returned.
  ASSERT_EQ(last.size(), 2U);
  EXPECT_EQ(last.at("30000000001").savePath, "/out/c.csv");
  EXPECT_EQ(last.at("30000000003").copiedAt, 2000);
  EXPECT_EQ(last.at("30000000003").modified, "2013-06-01 08:01:00");
  EXPECT_EQ(last.at("30000000003").source, list);

  // The copies of one item come newest first: the one at 3000, then the one at 1000.
  const std::vector<ItemCopy> copies = history.copiesOf("30000000001");
  ASSERT_EQ(copies.size(), 2U);
  EXPECT_EQ(copies[0].copiedAt, 3000);
  EXPECT_EQ(copies[1].savePath, gbk("/home/卖家/第一周.csv"));
  EXPECT_EQ(copies[1].source, shop);
  EXPECT_FALSE(history.lastCopy("30000000009"));

  // shop counts three distinct items (1, 2, 3) over two runs, and the list counts items 3 and 4.
  const std::vector<SourceSummary> sources = history.sources();
  ASSERT_EQ(sources.size(), 2U);
  EXPECT_EQ(sources[0].source, shop);  // the latest first
  EXPECT_EQ(sources[0].items, 3);
  EXPECT_EQ(sources[0].copies, 2);
  EXPECT_EQ(sources[0].lastCopiedAt, 3000);
  EXPECT_EQ(sources[1].items, 2);

  // Another connection, read-only, sees the same; the file carries its schema version.
  CopyHistory reader;
  ASSERT_TRUE(reader.open(path(), CopyHistory::Access::ReadOnly));
  EXPECT_EQ(reader.copiesOf("30000000001").size(), 2U);
}

TEST_F(CopyHistoryTest, AMissingFileReadOnlyIsAnEmptyHistoryAndIsNotMade) {
  CopyHistory history;
  ASSERT_TRUE(history.open(path(), CopyHistory::Access::ReadOnly));
  EXPECT_TRUE(history.sources().empty());
  EXPECT_TRUE(history.lastCopies({"1"}).empty());
  EXPECT_FALSE(std::filesystem::exists(fsPath()));
}

TEST_F(CopyHistoryTest, AnOlderFileIsBroughtForwardAndANewerOneIsLeftAlone) {
  {
    // A file made before the history had any table: version 0, something else inside.
    sqlite3* db = nullptr;
    // Creates a file with an unrelated table and user_version left at 0, so CopyHistory meets a
    // database it did not make.
    ASSERT_EQ(sqlite3_open(fsPath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE other (x); INSERT INTO other VALUES (1);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  {
    CopyHistory history;
    // A read-write open must add its tables beside the existing one and raise the version.
    ASSERT_TRUE(history.open(path())) << history.failure().detail;
    EXPECT_TRUE(history.record("s", "/a.csv", 1, itemsNumbered(1, 1)));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(fsPath().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* version = nullptr;
  // Reads user_version directly to check the stored schema version, then sets it past anything the
  // code knows.
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(version, 0), CopyHistory::kSchemaVersion);
  sqlite3_finalize(version);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  for (const CopyHistory::Access access : {CopyHistory::Access::ReadWrite, CopyHistory::Access::ReadOnly}) {
    CopyHistory newer;
    EXPECT_FALSE(newer.open(path(), access));
    EXPECT_EQ(newer.failure().problem, HistoryProblem::NewerSchema);
  }
}

TEST_F(CopyHistoryTest, ADamagedFileIsReportedNotUsed) {
  // 8192 bytes of one repeated byte, with no SQLite header, so opening must fail rather than
  // create a fresh database over it.
  std::ofstream(fsPath(), std::ios::binary) << std::string(8192, '\x5a');
  for (const CopyHistory::Access access : {CopyHistory::Access::ReadWrite, CopyHistory::Access::ReadOnly}) {
    CopyHistory history;
    EXPECT_FALSE(history.open(path(), access));
    EXPECT_EQ(history.failure().problem, HistoryProblem::NotADatabase);
    // After a failed open, both writes and reads are refused or come back empty instead of
    // touching the file.
    EXPECT_FALSE(history.record("s", "/a.csv", 1, itemsNumbered(1, 1)));
    EXPECT_TRUE(history.lastCopies({"30000000001"}).empty());
  }
  // Left as it was: the seller may want to look at it.
  EXPECT_EQ(std::filesystem::file_size(fsPath()), 8192U);
}

// The child exits 3 if it cannot drop to uid/gid 65534, 1 if the write was not refused, 2 if it
// was refused but the read failed, and 0 otherwise; the folder is left open so that only the
// file's mode can stop the write.
TEST_F(CopyHistoryTest, AReadOnlyFileIsReadButNotWritten) {
  {
    CopyHistory history;
    ASSERT_TRUE(history.open(path()));
    ASSERT_TRUE(history.record("s", "/a.csv", 1, itemsNumbered(1, 2)));
  }
  ::chmod(fsPath().c_str(), 0444);
  ::chmod(m_folder.fsPath().c_str(), 0777);
  // Run where the file's mode counts: a superuser writes any file, so the check drops to nobody.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
        CopyHistory history;
        const bool opened = history.open(path());
        const bool read = opened && history.lastCopies({"30000000001"}).size() == 1;
        const bool refused = !history.record("s", "/b.csv", 2, itemsNumbered(5, 1)) &&
                             (history.failure().problem == HistoryProblem::ReadOnly ||
                              history.failure().problem == HistoryProblem::CannotOpen);
        std::_Exit(refused ? (read ? 0 : 2) : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Back in the parent, item 5 is absent, so the child's refused record left nothing behind.
  CopyHistory history;
  ASSERT_TRUE(history.open(path(), CopyHistory::Access::ReadOnly));
  EXPECT_TRUE(history.copiesOf("30000000005").empty());
}

TEST_F(CopyHistoryTest, AWriterHeldPastTheWaitIsBusyAndTwoWritersBothRecord) {
  {
    CopyHistory history;
    ASSERT_TRUE(history.open(path()));
  }
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(fsPath().c_str(), &holder), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock and keeps it until the ROLLBACK below.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    CopyHistory history;
    // With a 50 ms wait, the record below gives up while the lock is still held.
    ASSERT_TRUE(history.open(path(), CopyHistory::Access::ReadWrite, std::chrono::milliseconds(50)));
    EXPECT_FALSE(history.record("s", "/a.csv", 1, itemsNumbered(1, 1)));
    EXPECT_EQ(history.failure().problem, HistoryProblem::Busy);
    // Readers are not held up by a writer.
    EXPECT_TRUE(history.lastCopies({"30000000001"}).empty());
    EXPECT_FALSE(history.failure().problem == HistoryProblem::None);  // the failure stays until the next open
  }
  // Releasing the lock before the writer threads start, so that they contend only with one
  // another.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);

  // Two runs that end at the same moment: each waits its turn, none is lost.
  constexpr int kWriters = 4;
  constexpr int kRecords = 25;
  std::vector<std::thread> writers;
  std::vector<int> failures(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([this, w, &failures] {
      CopyHistory history;
      if (!history.open(path())) {
        failures[static_cast<std::size_t>(w)] = kRecords;
        return;
      }
      for (int r = 0; r < kRecords; ++r) {
        // Ids never overlap between writers: writer w covers w*1000 + 0..249. For example, writer
        // 2's record 24 covers 30000002240–30000002249, so each source ends with 250 distinct
        // items.
        if (!history.record("writer " + std::to_string(w), "/a.csv", r, itemsNumbered(w * 1000 + r * 10, 10))) {
          ++failures[static_cast<std::size_t>(w)];
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  // A zero for every writer means no open and no record failed while the four threads contended.
  EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
  CopyHistory history;
  ASSERT_TRUE(history.open(path(), CopyHistory::Access::ReadOnly));
  const std::vector<SourceSummary> sources = history.sources();
  ASSERT_EQ(sources.size(), static_cast<std::size_t>(kWriters));
  for (const SourceSummary& source : sources) {
    EXPECT_EQ(source.copies, kRecords);
    EXPECT_EQ(source.items, kRecords * 10);
  }
}

TEST_F(CopyHistoryTest, AFolderThatCannotHoldTheFileCannotOpen) {
  CopyHistory history;
  // Nothing can be created under /proc, so the folder cannot be made and the open fails.
  EXPECT_FALSE(history.open("/proc/mirabex/history.db"));
  EXPECT_EQ(history.failure().problem, HistoryProblem::CannotOpen);
}

}  // namespace
}  // namespace mirabex
