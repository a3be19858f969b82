// The copy history through mirabex-cli against the sandbox: a seller's weekly re-copy of a shop
// (new, changed and unchanged items), --skip-copied, the history command, and a history that
// cannot be used, which must never stop a copy.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_codes.h"
#include "e2e/support/in_process_cli.h"
#include "sandbox/catalogue.h"
#include "support/csv_reader.h"
#include "support/run_directory.h"
#include "support/sandbox_environment.h"
#include "support/test_text.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;
using testing::parseCsv;
using testing::readBytes;
using testing::resetSandbox;
using testing::RunDirectory;
using testing::sharedSandbox;

// The item ids of a layout-5 CSV, sorted.
std::vector<std::string> csvItemIds(const fs::path& csv) {
  const std::vector<std::vector<std::string>> records = parseCsv(readBytes(csv));
  // A layout-5 CSV keeps its column names in record 1 and its first data row at record 3. With
  // fewer than three records there is nothing to read, and a missing num_id column also yields an
  // empty list.
  if (records.size() < 3) return {};
  const auto column = std::find(records[1].begin(), records[1].end(), "num_id");
  if (column == records[1].end()) return {};
  const auto index = static_cast<std::size_t>(column - records[1].begin());
  std::vector<std::string> ids;
  for (std::size_t r = 3; r < records.size(); ++r) {
    // A short row that lacks the column is skipped rather than read past its end.
    if (index < records[r].size()) ids.push_back(records[r][index]);
  }
  // Sorting lets a test compare against an expected list in any order the CLI wrote its rows.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The items whose pictures were asked for: every sandbox picture address names its item.
std::set<std::string> itemsWithPicturesFetched() {
  std::set<std::string> items;
  for (const sandbox::RecordedRequest& request : sharedSandbox().requests()) {
    if (request.kind != "picture") continue;
    // The id is the 11 characters from the first "300000", so a target holding 30000050001 gives
    // that id. Requests of other kinds, gateway calls among them, are passed over.
    const std::size_t id = request.target.find("300000");
    if (id != std::string::npos) items.insert(request.target.substr(id, 11));
  }
  return items;
}

// How every warning about the history ends.
constexpr const char* kWarningEnd = "，复制照常进行，本次不使用也不记录复制记录\n";

int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  // Each search restarts one past the last match, so overlapping matches count too. An empty text
  // gives 0.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Each test starts from a reset sandbox and its own RunDirectory, so the history file lives in
// that run's options folder and no test sees another's records.
class CopyHistoryCliTest : public ::testing::Test {
 protected:
  void SetUp() override { resetSandbox(); }

  // Every run gets the same --options folder. That is what lets later runs see the history.db
  // written by earlier ones.
  int run(std::vector<std::string> arguments) {
    arguments.push_back("--options");
    arguments.push_back(m_run.optionsFolder().string());
    return testing::runCliInProcess(arguments, m_run.gbkPath(), m_out, m_err);
  }
  // The request log is cleared first, so itemsWithPicturesFetched and the request checks after
  // this call see this run alone. An empty flag copies with no history flag at all.
  int copyShop(const std::string& save, const std::string& flag) {
    std::vector<std::string> arguments{"copy", "--mode", "shop", kShop, "--save", path(save).string()};
    if (!flag.empty()) arguments.push_back(flag);
    sharedSandbox().clearRequests();
    return run(arguments);
  }
  fs::path path(const std::string& name) const { return m_run.path() / name; }
  // This is the path the broken-history tests replace and the lock test opens directly.
  fs::path historyFile() const { return m_run.optionsFolder() / "history.db"; }

  static constexpr const char* kShop = "http://shop1003.taobao.com/";
  RunDirectory m_run;
  std::ostringstream m_out;
  std::ostringstream m_err;
};

// The weeks build on each other through the shared history: each week's expected counts follow
// from what the weeks before recorded.
TEST_F(CopyHistoryCliTest, AWeeklyRecopyWritesOnlyNewAndChangedItems) {
  const sandbox::SandboxShop& shop = *sharedSandbox().catalogue().shopByHost("shop1003.taobao.com");
  const sandbox::SandboxCategory& category = shop.categories.front();
  const int shopItems = static_cast<int>(shop.itemIds.size());
  const int categoryItems = static_cast<int>(category.itemIds.size());

  // Week 1: one category of the shop, copied as always.
  ASSERT_EQ(run({"copy", "--mode", "category", category.exampleAddress, "--save", path("week1.csv").string()}),
            cli::kExitOk)
      << m_err.str();
  // Week 1 is a plain copy, yet it still records the category's items, and week 2 depends on that.
  ASSERT_EQ(static_cast<int>(csvItemIds(path("week1.csv")).size()), categoryItems);

  // Week 2: the whole shop; the category's items were copied and have not changed.
  ASSERT_EQ(copyShop("week2.csv", "--only-changed"), cli::kExitOk) << m_err.str();
  // With --only-changed every shop item is still fetched from the gateway, since only its current
  // data shows a change. Only the writing is filtered.
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), shopItems);
  // The three counts follow from week 1. With, say, 500 shop items and 40 in the category, week 2
  // prints 460, 0 and 40.
  EXPECT_NE(m_out.str().find("新宝贝 " + std::to_string(shopItems - categoryItems) + "，已变化 0，未变化 " +
                             std::to_string(categoryItems) + "\n"),
            std::string::npos)
      << m_out.str();
  // The expected CSV is the shop minus the category, sorted to match csvItemIds.
  std::vector<std::string> expected;
  for (const std::string& id : shop.itemIds) {
    if (std::find(category.itemIds.begin(), category.itemIds.end(), id) == category.itemIds.end()) {
      expected.push_back(id);
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(csvItemIds(path("week2.csv")), expected);
  // Pictures are fetched only for items that are written, so every picture request must belong to
  // an expected id.
  for (const std::string& id : itemsWithPicturesFetched()) {
    EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), id)) << "pictures of unchanged item " << id;
  }

  // Week 3: nothing changed. Every item is asked for, no picture, and no CSV.
  ASSERT_EQ(copyShop("week3.csv", "--only-changed"), cli::kExitOk) << m_err.str();
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), shopItems);
  // A picture count of 0 shows that unchanged items cost no downloads.
  EXPECT_EQ(sharedSandbox().servedCount("picture"), 0);
  EXPECT_NE(m_out.str().find("新宝贝 0，已变化 0，未变化 " + std::to_string(shopItems) + "\n"), std::string::npos)
      << m_out.str();
  EXPECT_NE(m_out.str().find("没有新的或变化的宝贝，没有写入CSV文件\n"), std::string::npos);
  EXPECT_EQ(m_out.str().find("csv: "), std::string::npos);
  // When nothing is written the run leaves nothing behind: the CSV, the picture folder named after
  // it and its journal are all absent.
  EXPECT_FALSE(fs::exists(path("week3.csv")));
  EXPECT_FALSE(fs::exists(path("week3")));
  EXPECT_FALSE(fs::exists(path("week3.journal")));

  // Week 4: the supplier edited three items (one of them from the category).
  const std::vector<std::string> revised{category.itemIds[7], shop.itemIds[200], shop.itemIds[489]};
  for (const std::string& id : revised) sharedSandbox().reviseItem(id);
  ASSERT_EQ(copyShop("week4.csv", "--only-changed"), cli::kExitOk) << m_err.str();
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), shopItems);
  std::vector<std::string> revisedSorted = revised;
  std::sort(revisedSorted.begin(), revisedSorted.end());
  // Only the revised items are written, whether they were first copied in week 1 or in week 2.
  EXPECT_EQ(csvItemIds(path("week4.csv")), revisedSorted);
  // Only the revised items have their pictures fetched.
  EXPECT_EQ(itemsWithPicturesFetched(), std::set<std::string>(revised.begin(), revised.end()));
  EXPECT_NE(m_out.str().find("新宝贝 0，已变化 3，未变化 " + std::to_string(shopItems - 3) + "\n"),
            std::string::npos)
      << m_out.str();

  // --skip-copied: every item of the shop was copied, so no request at all.
  ASSERT_EQ(copyShop("week5.csv", "--skip-copied"), cli::kExitOk) << m_err.str();
  // Every shop item is in the history after weeks 1 and 2, so --skip-copied leaves out every item
  // before any gateway call, and no CSV is written.
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 0);
  EXPECT_NE(m_out.str().find("已复制过，跳过：" + std::to_string(shopItems) + " 个\n"), std::string::npos)
      << m_out.str();
  EXPECT_FALSE(fs::exists(path("week5.csv")));

  // What the history command shows of it.
  ASSERT_EQ(run({"history"}), cli::kExitOk) << m_err.str();
  // The shop line gives items, then runs. Week 2 copied the items new to the history. Week 4 added
  // the one revised category item, since the other two revised items were already counted. That
  // makes 2 runs, because weeks 3 and 5 wrote no CSV. With 500 and 40 this gives 461 items.
  EXPECT_NE(
      m_out.str().find(std::to_string(shopItems - categoryItems + 1) + "         2  店铺 shop1003.taobao.com\n"),
      std::string::npos)
      << m_out.str();
  // The category line gives its items from week 1, copied in one run.
  EXPECT_NE(m_out.str().find(std::to_string(categoryItems) + "         1  列表 " + category.exampleAddress + "\n"),
            std::string::npos)
      << m_out.str();
  // The revised category item was copied in week 1 and again in week 4.
  ASSERT_EQ(run({"history", "--id", revised[0]}), cli::kExitOk);
  EXPECT_NE(m_out.str().find("宝贝 " + revised[0] + " 复制过 2 次："), std::string::npos) << m_out.str();
  // The week-4 entry names the shop source, its CSV and the item's modified time after the
  // revision.
  EXPECT_NE(m_out.str().find("店铺 shop1003.taobao.com  " + path("week4.csv").string() +
                             "  modified 2013-06-01 08:01:00\n"),
            std::string::npos)
      << m_out.str();
  // The week-1 entry keeps the modified time the item had before it was revised.
  EXPECT_NE(m_out.str().find(path("week1.csv").string() + "  modified 2013-04-25 07:42:46\n"), std::string::npos);
}

TEST_F(CopyHistoryCliTest, AContinuedRunKeepsItsFilterAndRecordsOnlyWhenTheCsvIsInPlace) {
  const std::vector<std::string> ids{"30000050001", "30000050002", "30000050003", "30000050004"};
  const std::string list = m_run.writeItemList(ids).string();
  // a.csv records all four ids, the base that the later --only-changed runs compare with.
  ASSERT_EQ(run({"collect", "--list", list, "--save", path("a.csv").string()}), cli::kExitOk) << m_err.str();
  sharedSandbox().reviseItem(ids[1]);
  // One item fails: the run keeps its journal, the history records only what the CSV holds.
  sharedSandbox().setFaultFor("gateway", "num_iid=" + ids[2], sandbox::Fault::Status500);
  sharedSandbox().reviseItem(ids[2]);
  ASSERT_EQ(run({"collect", "--list", list, "--save", path("b.csv").string(), "--only-changed"}),
            cli::kExitSomeFailed)
      << m_err.str();
  // The failing run still writes the one changed item it did fetch.
  EXPECT_EQ(csvItemIds(path("b.csv")), std::vector<std::string>{ids[1]});
  EXPECT_NE(m_out.str().find("下载失败： 1\n"), std::string::npos) << m_out.str();
  // The retry fetches the failed item alone (the unchanged ones are neither failed nor fetched again),
  // says so, and writes the whole CSV.
  sharedSandbox().clearFaults();
  sharedSandbox().clearRequests();
  ASSERT_EQ(run({"collect", "--list", list, "--save", path("b.csv").string(), "--only-changed"}), cli::kExitOk)
      << m_err.str();
  // A single gateway request, for ids[2] alone. The unchanged ids[0] and ids[3] and the already
  // written ids[1] are not fetched again.
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 1);
  EXPECT_NE(m_err.str().find("只重试上次失败的宝贝：1 个"), std::string::npos) << m_err.str();
  // The counts cover the whole list: ids[1] and ids[2] changed, ids[0] and ids[3] unchanged.
  EXPECT_NE(m_out.str().find("新宝贝 0，已变化 2，未变化 2\n"), std::string::npos) << m_out.str();
  // The CSV from the retry holds the earlier row together with the retried one.
  EXPECT_EQ(csvItemIds(path("b.csv")), (std::vector<std::string>{ids[1], ids[2]}));
  ASSERT_EQ(run({"history", "--id", ids[1]}), cli::kExitOk);
  // Written twice into b.csv (the first CSV and the retry's): the latest copy is the retry's.
  EXPECT_NE(m_out.str().find("宝贝 " + ids[1] + " 复制过 3 次："), std::string::npos) << m_out.str();
}

// Items left out as copied before are not failures: the retry names and fetches the failed one alone.
TEST_F(CopyHistoryCliTest, ARetryWithSkipCopiedRetriesOnlyTheFailedItem) {
  const std::vector<std::string> ids{"30000060001", "30000060002", "30000060003", "30000060004"};
  // The first three ids are copied first, so only ids[3] is new to the history.
  const std::vector<std::string> before(ids.begin(), ids.end() - 1);
  ASSERT_EQ(run({"collect", "--list", m_run.writeItemList(before).string(), "--save", path("a.csv").string()}),
            cli::kExitOk)
      << m_err.str();
  const std::string list = m_run.writeItemList(ids).string();
  // ids[3] is the only item --skip-copied would fetch, and it fails.
  sharedSandbox().setFaultFor("gateway", "num_iid=" + ids[3], sandbox::Fault::Status500);
  ASSERT_EQ(run({"collect", "--list", list, "--save", path("b.csv").string(), "--skip-copied"}),
            cli::kExitSomeFailed)
      << m_err.str();
  sharedSandbox().clearFaults();
  sharedSandbox().clearRequests();
  ASSERT_EQ(run({"collect", "--list", list, "--save", path("b.csv").string(), "--skip-copied"}), cli::kExitOk)
      << m_err.str();
  EXPECT_NE(m_err.str().find("只重试上次失败的宝贝：1 个"), std::string::npos) << m_err.str();
  // Only ids[3] is fetched. The three skipped ids are not treated as failures to retry.
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 1);
  EXPECT_EQ(csvItemIds(path("b.csv")), std::vector<std::string>{ids[3]});
  // The retry still reports all three skipped ids.
  EXPECT_NE(m_out.str().find("已复制过，跳过：3 个\n"), std::string::npos) << m_out.str();
}

// A history that cannot be used never stops a copy: one warning line, the CSV as without it.
struct BrokenHistoryCase {
  const char* name;
  // It is called with the history path after any old file or folder there has been removed.
  void (*breakIt)(const fs::path& history);
  const char* warning;
};

TEST_F(CopyHistoryCliTest, AHistoryThatCannotBeUsedGivesOneWarningAndTheCopyGoesOn) {
  // 9000 bytes of 'x' are no SQLite database. A folder with a child at the history path cannot be
  // opened as a file. Each case expects its own warning text.
  const BrokenHistoryCase cases[] = {
      {"damaged",
       [](const fs::path& history) { std::ofstream(history, std::ios::binary) << std::string(9000, 'x'); },
       "复制记录文件已损坏"},
      {"a folder", [](const fs::path& history) { fs::create_directories(history / "x"); }, "复制记录无法打开"},
  };
  const std::vector<std::string> ids{"30000050011", "30000050012", "30000050013"};
  for (const BrokenHistoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left either a file or a folder at the history path, so remove_all
    // is used.
    fs::remove_all(historyFile());
    c.breakIt(historyFile());
    // Both flags read the history, so each must survive it being unusable.
    for (const char* flag : {"--only-changed", "--skip-copied"}) {
      const fs::path csv = path(std::string(c.name) + flag + ".csv");
      // Without a usable history every listed item counts as new, so the CSV must hold all of
      // them.
      ASSERT_EQ(run({"collect", "--list", m_run.writeItemList(ids).string(), "--save", csv.string(), flag}),
                cli::kExitOk)
          << m_err.str();
      // ids is already ascending, so it compares directly with the sorted csvItemIds.
      EXPECT_EQ(csvItemIds(csv), ids);
      // There must be exactly one warning per run, not one per item.
      EXPECT_EQ(countOf(m_err.str(), kWarningEnd), 1) << m_err.str();
      EXPECT_NE(m_err.str().find(c.warning), std::string::npos) << m_err.str();
    }
  }
}

TEST_F(CopyHistoryCliTest, AHistoryLockedPastItsWaitGivesOneWarningAndTheCopyGoesOn) {
  const std::vector<std::string> ids{"30000050021", "30000050022"};
  ASSERT_EQ(run({"collect", "--list", m_run.writeItemList(ids).string(), "--save", path("a.csv").string()}),
            cli::kExitOk);
  // The first run has created the history, so the test's own connection opens that same file.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(historyFile().c_str(), &holder), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock at once and holds it until ROLLBACK, while other
  // connections can still read.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Reading is not held up by the writer: --only-changed still finds both items unchanged... after
  // a change to one, which is written; the record then waits out its time and gives up.
  sharedSandbox().reviseItem(ids[0]);
  // Reading the history finds ids[0] changed, so it is written, but recording it needs the held
  // lock and gives up.
  ASSERT_EQ(run({"collect", "--list", m_run.writeItemList(ids).string(), "--save", path("b.csv").string(),
                 "--only-changed"}),
            cli::kExitOk)
      << m_err.str();
  // The lock is released before the history command below, which would otherwise meet it too.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(csvItemIds(path("b.csv")), std::vector<std::string>{ids[0]});
  EXPECT_EQ(countOf(m_err.str(), kWarningEnd), 1) << m_err.str();
  EXPECT_NE(m_err.str().find("复制记录被另一个程序占用"), std::string::npos);
  ASSERT_EQ(run({"history", "--id", ids[0]}), cli::kExitOk);
  // Only the copy in a.csv is recorded, since the record for b.csv was given up.
  EXPECT_NE(m_out.str().find("复制过 1 次"), std::string::npos) << m_out.str();
}

TEST_F(CopyHistoryCliTest, AReadOnlyHistoryIsStillReadAndTheCopyGoesOn) {
  const std::vector<std::string> ids{"30000050031", "30000050032"};
  const std::string list = m_run.writeItemList(ids).string();
  ASSERT_EQ(run({"collect", "--list", list, "--save", path("a.csv").string()}), cli::kExitOk);
  // The run folder and everything in it are opened up so an unprivileged child can still create
  // b.csv. Folders get every permission, while files stay writable by their owner only.
  fs::permissions(m_run.path(), fs::perms::all, fs::perm_options::add);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_run.path())) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all
                                                       : fs::perms::owner_read | fs::perms::group_read |
                                                             fs::perms::others_read | fs::perms::owner_write);
  }
  ::chmod(historyFile().c_str(), 0444);
  // Where the file's mode counts: a superuser writes any file, so the run drops to nobody.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In threadsafe style the block runs in a fresh child process, so the change of user stays out
  // of the test process. setgid comes before setuid, because a process that has dropped its user
  // id can no longer change its group. The child reports only through its exit code: 90 for no
  // drop, 91 for a wrong status, 92 for a wrong warning, 93 for a wrong CSV and 0 for a pass. Its
  // stderr is not matched.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(90);
        sharedSandbox().reviseItem(ids[1]);
        const int status = run({"collect", "--list", list, "--save", path("b.csv").string(), "--only-changed"});
        const bool oneWarning = countOf(m_err.str(), kWarningEnd) == 1 &&
                                m_err.str().find("复制记录文件只读，无法写入") != std::string::npos;
        const bool onlyTheChanged = csvItemIds(path("b.csv")) == std::vector<std::string>{ids[1]};
        std::_Exit(status != cli::kExitOk ? 91 : !oneWarning ? 92 : !onlyTheChanged ? 93 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Two collect runs share one options folder and finish close together, three rounds over, and both
// must record.
TEST_F(CopyHistoryCliTest, TwoRunsEndingAtOnceBothRecord) {
  const std::vector<std::string> first{"30000050041", "30000050042", "30000050043"};
  const std::vector<std::string> second{"30000050051", "30000050052"};
  const std::string firstList = m_run.writeItemList(first, "first.txt").string();
  const std::string secondList = m_run.writeItemList(second, "second.txt").string();
  for (int round = 0; round < 3; ++round) {
    // Each run gets its own streams, so that two runs writing at once cannot mix their output.
    std::ostringstream out[2];
    std::ostringstream err[2];
    int status[2] = {-1, -1};
    std::thread other([&] {
      status[1] = testing::runCliInProcess(
          {"collect", "--list", secondList, "--save", path("second" + std::to_string(round) + ".csv").string(),
           "--options", m_run.optionsFolder().string()},
          m_run.gbkPath(), out[1], err[1]);
    });
    status[0] = testing::runCliInProcess(
        {"collect", "--list", firstList, "--save", path("first" + std::to_string(round) + ".csv").string(),
         "--options", m_run.optionsFolder().string()},
        m_run.gbkPath(), out[0], err[0]);
    // The thread is joined before status[1] and its streams are read.
    other.join();
    EXPECT_EQ(status[0], cli::kExitOk) << err[0].str();
    EXPECT_EQ(status[1], cli::kExitOk) << err[1].str();
    // The substring checked appears in every history warning in this file, so its absence rules
    // out any of them.
    EXPECT_EQ(err[0].str().find("复制记录"), std::string::npos) << err[0].str();
    EXPECT_EQ(err[1].str().find("复制记录"), std::string::npos) << err[1].str();
  }
  ASSERT_EQ(run({"history"}), cli::kExitOk);
  // Each list line gives items, then runs: 3 items over 3 rounds for the first list and 2 items
  // over 3 rounds for the second. So no round's record was lost.
  EXPECT_NE(m_out.str().find("       3         3  列表文件 " + firstList + "\n"), std::string::npos)
      << m_out.str();
  EXPECT_NE(m_out.str().find("       2         3  列表文件 " + secondList + "\n"), std::string::npos)
      << m_out.str();
}

}  // namespace
}  // namespace mirabex
