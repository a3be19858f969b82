/*
 * Runs CollectionController end to end against a shared sandbox that serves items and pictures and
 * records requests, with a RunRig whose host collects log lines, state changes, progress, totals
 * and CSV failures. Start refuses an empty list or an unusable save path before any request.
 * Otherwise workers claim rows one at a time, which the tests count from each worker's start line,
 * and the CSV (three header lines plus one record per succeeded row) is written once at the end,
 * beside a picture folder named after it. Tests call controller.wait() before reading results,
 * because the workers run on their own threads. Pause, continue, stop, keys running out, refused
 * CSV writes, save-path checks, concurrent button presses and picture naming under a frozen clock
 * each get a test.
 */
#include "collect/collection_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sandbox/catalogue.h"
#include "support/run_fixture.h"
#include "toolkit/gbk_codec.h"

namespace mirabex {
namespace {

using namespace std::chrono_literals;
using testing::gbk;
using testing::sharedSandbox;

// The 5.x layout's files start with three header records; csvRows drops them, and tests that read
// whole files add them back to their counts.
constexpr int kLayout5HeaderLines = 3;
// Each 5.x record has 44 fields, so valid indexes run from 0 to 43.
constexpr int kNumIdColumn5 = 36;  // "num_id" of the 5.x layout, counted from 0

class CollectionRunTest : public ::testing::Test {
 protected:
  // The sandbox is shared by every test, so latency, faults, valid keys and served counts set by
  // one test are reset both before it and after it.
  void SetUp() override { testing::resetSandbox(); }
  void TearDown() override { testing::resetSandbox(); }

  // The pictures of a run go to the folder with the same name minus ".csv", here "items".
  Text savePath() const { return joinPath(m_folder.path(), "items.csv"); }

  // Data records of the CSV at `path` (header lines dropped); empty when there is no file.
  static std::vector<std::vector<std::string>> csvRows(const Text& path) {
    Bytes bytes;
    // A missing file, or one with fewer records than the header, gives no rows rather than
    // failing.
    if (!readWholeFile(path, bytes)) return {};
    auto records = testing::parseCsv(bytes);
    if (records.size() < kLayout5HeaderLines) return {};
    return {records.begin() + kLayout5HeaderLines, records.end()};
  }

  // How many times each row number was claimed, from the workers' start lines.
  std::map<int, int> claimsPerRow(int totalRows) const {
    std::map<int, int> claims;
    for (int row = 1; row <= totalRows; ++row) {
      // For row 2 of 3 the line looked for is "  开始下载 第：2/3 个宝贝:".
      const Text needle =
          gbk("  开始下载 第：") + std::to_string(row) + "/" + std::to_string(totalRows) + gbk(" 个宝贝:");
      claims[row] = static_cast<int>(m_rig.host.linesContaining(needle).size());
    }
    return claims;
  }

  // The expected result of claimsPerRow when every row was claimed exactly once.
  static std::map<int, int> once(int totalRows) {
    std::map<int, int> claims;
    for (int row = 1; row <= totalRows; ++row) claims[row] = 1;
    return claims;
  }

  testing::ScratchFolder m_folder;
  testing::RunRig m_rig;
};

class RunSizeTest : public CollectionRunTest, public ::testing::WithParamInterface<int> {};

// Sizes 1, 3 and 50 cover a single row and runs where workers take several rows each.
TEST_P(RunSizeTest, EveryRowOnceThenTotalsCsvAndIdle) {
  const int rows = GetParam();
  const std::vector<std::string> ids = testing::generatedIds(rows);
  m_rig.fillList(ids);
  CollectionController controller(m_rig.services());
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  controller.wait();

  EXPECT_EQ(claimsPerRow(rows), once(rows));
  // One gateway request per row; no row is fetched twice.
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), rows);
  const auto run = controller.run();
  EXPECT_EQ(run->claimedRows(), rows);
  // Every worker reports finishing, even one that found nothing left to claim.
  EXPECT_EQ(run->finishedWorkers(), CollectionRun::kWorkerCount);
  EXPECT_EQ(controller.state(), RunState::Idle);
  EXPECT_EQ(m_rig.host.states().back(), RunState::Idle);
  ASSERT_TRUE(m_rig.host.totals());
  EXPECT_EQ(m_rig.host.totals()->totalRows, rows);
  EXPECT_EQ(m_rig.host.totals()->succeededRows, rows);
  EXPECT_EQ(m_rig.host.totals()->failedRows, 0);
  // Totals are reported exactly once, with a single final summary line.
  EXPECT_EQ(m_rig.host.finishedCount(), 1);
  const auto finalLines =
      m_rig.host.linesContaining(gbk(" 个宝贝 下载完成！成功： ") + std::to_string(rows) + gbk(" 失败：0"));
  ASSERT_EQ(finalLines.size(), 1u);
  if (rows == 1) {
    // The worker that finishes last writes the line with the row it claimed last: usually the one
    // that took the row, but a worker started late that found nothing left says 0.
    EXPECT_TRUE(containsText(finalLines[0], gbk(" 第：1/1 个宝贝 下载完成！")) ||
                containsText(finalLines[0], gbk(" 第：0/1 个宝贝 下载完成！")));
  }

  // One CSV row per item, written once at the end.
  const auto records = csvRows(savePath());
  ASSERT_EQ(records.size(), static_cast<std::size_t>(rows));
  std::set<std::string> written;
  for (const auto& record : records) {
    // Every record has the full 44 fields. The num_id set must equal the listed ids, and together
    // with the size check this rules out lost or repeated items.
    ASSERT_EQ(record.size(), 44u);
    written.insert(record[kNumIdColumn5]);
  }
  EXPECT_EQ(written, std::set<std::string>(ids.begin(), ids.end()));

  // The pictures sit in the folder named after the CSV, one file per listed picture.
  EXPECT_EQ(run->outputFolder(), joinPath(m_folder.path(), "items"));
  int pictures = 0;
  for (const std::string& id : ids) {
    const auto item = sharedSandbox().catalogue().item(id);
    // Each listed main picture and each property picture should become one file.
    pictures += static_cast<int>(item->itemImgUrls.size() + item->propImgs.size());
  }
  int tbiFiles = 0;
  // Only ".tbi" files directly in the folder are counted; other files and subfolders are ignored.
  for (const auto& entry : std::filesystem::directory_iterator(fileSystemPath(run->outputFolder()))) {
    tbiFiles += entry.path().extension() == ".tbi" ? 1 : 0;
  }
  EXPECT_EQ(tbiFiles, pictures);
}

INSTANTIATE_TEST_SUITE_P(Rows, RunSizeTest, ::testing::Values(1, 3, 50));

TEST_F(CollectionRunTest, EmptyTitleCountsAsFailed) {
  // Of these two items one fails and one succeeds. Only the succeeded one reaches the CSV, and the
  // summary line reports 1 and 1.
  m_rig.fillList({testing::specialId(4), testing::specialId(1)});
  CollectionController controller(m_rig.services());
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  controller.wait();
  ASSERT_TRUE(m_rig.host.totals());
  EXPECT_EQ(m_rig.host.totals()->succeededRows, 1);
  EXPECT_EQ(m_rig.host.totals()->failedRows, 1);
  EXPECT_EQ(m_rig.host.linesContaining(gbk(" 下载完成！成功： 1 失败：1")).size(), 1u);
  EXPECT_EQ(csvRows(savePath()).size(), 1u);
}

// The radio buttons changed without saving (or a save during the run) must not give a file whose
// header and rows are of different layouts: the whole file keeps the layout saved at Start.
TEST_F(CollectionRunTest, HeaderAndRowsKeepTheLayoutSavedAtStart) {
  // The run starts with the 5.x layout saved, and the settings change to 4.x while it runs.
  Options settings = testing::defaultTestOptions();
  settings.outputLayout = CsvLayout::Assistant5;
  settings.layout4Checked = true;
  m_rig.host.setSettings(settings);
  m_rig.fillList(testing::generatedIds(3));
  CollectionController controller(m_rig.services());
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  settings.outputLayout = CsvLayout::Assistant4;  // saved while the run goes on
  m_rig.host.setSettings(settings);
  controller.wait();
  Bytes bytes;
  ASSERT_TRUE(readWholeFile(savePath(), bytes));
  const auto records = testing::readCsvStrict(bytes);
  ASSERT_TRUE(records.has_value());
  // Three header records plus three rows, all 44 fields wide, shows that the whole file kept the
  // layout saved at Start.
  ASSERT_EQ(records->size(), static_cast<std::size_t>(kLayout5HeaderLines + 3));
  for (const auto& record : *records) EXPECT_EQ(record.size(), 44u);
}

TEST_F(CollectionRunTest, StartRefusesAnEmptyListOrSavePath) {
  CollectionController controller(m_rig.services());
  // With an empty list, the list is refused even though the path is fine. With a filled list, an
  // empty path is refused next. Neither refusal creates a run or reports a state.
  EXPECT_EQ(controller.start(savePath()), StartOutcome::EmptyList);
  m_rig.fillList(testing::generatedIds(1));
  EXPECT_EQ(controller.start(""), StartOutcome::NoSavePath);
  EXPECT_EQ(controller.run(), nullptr);
  EXPECT_TRUE(m_rig.host.states().empty());
}

TEST_F(CollectionRunTest, PauseHoldsEveryWorkerAndContinueLosesNoRow) {
  constexpr int kRows = 20;
  // Every sandbox request is delayed by 15 ms, so the pause lands while rows remain.
  sharedSandbox().setLatencyMs("*", 15);
  m_rig.fillList(testing::generatedIds(kRows));
  CollectionController controller(m_rig.services());
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  ASSERT_TRUE(m_rig.host.waitForDoneRows(2));

  EXPECT_EQ(controller.pauseOrContinue(), RunState::Paused);
  std::this_thread::sleep_for(300ms);  // steps already under way finish
  // After the settling sleep, neither log lines nor sandbox requests may grow for another 500 ms.
  const std::size_t linesAtPause = m_rig.host.lines().size();
  const int requestsAtPause = static_cast<int>(sharedSandbox().requests().size());
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(m_rig.host.lines().size(), linesAtPause);
  EXPECT_EQ(static_cast<int>(sharedSandbox().requests().size()), requestsAtPause);
  EXPECT_LT(m_rig.host.lastProgress().doneRows, kRows);

  EXPECT_EQ(controller.pauseOrContinue(), RunState::Running);
  controller.wait();
  EXPECT_EQ(claimsPerRow(kRows), once(kRows));
  ASSERT_TRUE(m_rig.host.totals());
  EXPECT_EQ(m_rig.host.totals()->succeededRows, kRows);
  EXPECT_EQ(csvRows(savePath()).size(), static_cast<std::size_t>(kRows));
  // The host must see each change once and in order, with no repeats.
  const std::vector<RunState> expected = {RunState::Running, RunState::Paused, RunState::Running, RunState::Idle};
  EXPECT_EQ(m_rig.host.states(), expected);
}

TEST_F(CollectionRunTest, StopWritesNothingAndTheNextStartBeginsAtRowOne) {
  constexpr int kRows = 30;
  // Slow requests keep the run busy, so the stop lands partway through.
  sharedSandbox().setLatencyMs("*", 20);
  m_rig.fillList(testing::generatedIds(kRows));
  CollectionController controller(m_rig.services());
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  ASSERT_TRUE(m_rig.host.waitForDoneRows(1));
  // The state is Idle right away, before the workers have left.
  controller.stop();
  EXPECT_EQ(controller.state(), RunState::Idle);
  controller.wait();

  const auto stopped = controller.run();
  // A stopped run writes no CSV and reports no totals.
  EXPECT_FALSE(fileExists(savePath()));
  EXPECT_EQ(m_rig.host.finishedCount(), 0);
  // Between 1 and 29 rows claimed proves that the stop cut the run short.
  const int claimedAtStop = stopped->claimedRows();
  EXPECT_GE(claimedAtStop, 1);
  EXPECT_LT(claimedAtStop, kRows);
  EXPECT_LT(stopped->finishedWorkers(), CollectionRun::kWorkerCount);

  sharedSandbox().setLatencyMs("*", 0);
  // The log is cleared so that claimsPerRow counts only the second run's start lines.
  m_rig.host.clear();
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  controller.wait();
  // The second start makes a new run that claims every row once from row 1, while the old run
  // object keeps its own counts.
  EXPECT_NE(controller.run(), stopped);
  EXPECT_EQ(claimsPerRow(kRows), once(kRows));
  EXPECT_EQ(stopped->claimedRows(), claimedAtStop);  // the old run keeps its figures
  EXPECT_EQ(csvRows(savePath()).size(), static_cast<std::size_t>(kRows));
}

TEST_F(CollectionRunTest, StopReleasesPausedWorkers) {
  sharedSandbox().setLatencyMs("*", 20);
  m_rig.fillList(testing::generatedIds(10));
  CollectionController controller(m_rig.services());
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  ASSERT_TRUE(m_rig.host.waitForDoneRows(1));
  // Stop must wake workers held by the pause, or wait would never return.
  controller.pause();
  controller.stop();
  controller.wait();  // returns only when every worker has left
  EXPECT_EQ(controller.state(), RunState::Idle);
  EXPECT_FALSE(fileExists(savePath()));
}

TEST_F(CollectionRunTest, StopEndsPictureDownloadsInFlightAndStoresNothingOfThem) {
  // Picture requests never answer. The loop waits up to 1000 × 10 ms until as many picture
  // requests as workers have been served.
  sharedSandbox().setFault("picture", sandbox::Fault::Hang);
  m_rig.fillList(testing::generatedIds(10));
  CollectionController controller(m_rig.services());
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  for (int i = 0; i < 1000 && sharedSandbox().servedCount("picture") < CollectionRun::kWorkerCount; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(sharedSandbox().servedCount("picture"), CollectionRun::kWorkerCount);
  const auto stopped = std::chrono::steady_clock::now();
  controller.stop();
  controller.wait();  // returns only when every transfer has been let go
  // Far below the minute a stalled download is given before it counts as failed.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 30s);

  EXPECT_FALSE(fileExists(savePath()));
  const std::filesystem::path pictures = fileSystemPath(controller.run()->outputFolder());
  // The folder may not exist. If it does, it may hold folders but no file from the cut-off
  // downloads.
  if (std::filesystem::exists(pictures)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(pictures)) {
      EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
  }
}

TEST_F(CollectionRunTest, RunWithoutAnyWorkingKeyStillCompletes) {
  // An empty set leaves no key pair that the sandbox accepts.
  sharedSandbox().setValidKeyPairs({});
  m_rig.fillList(testing::generatedIds(8));
  CollectionController controller(m_rig.services());
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  controller.wait();
  EXPECT_EQ(controller.state(), RunState::Idle);
  ASSERT_TRUE(m_rig.host.totals());
  EXPECT_EQ(m_rig.host.totals()->totalRows, 8);
  EXPECT_EQ(m_rig.host.totals()->succeededRows, 0);
  EXPECT_EQ(m_rig.host.totals()->failedRows, 8);  // rows never claimed count as failed
  EXPECT_FALSE(m_rig.host.linesContaining(gbk("没有可用的App")).empty());
  Bytes csv;
  ASSERT_TRUE(readWholeFile(savePath(), csv));
  // The CSV is still written, holding only its three header records.
  EXPECT_EQ(testing::parseCsv(csv).size(), static_cast<std::size_t>(kLayout5HeaderLines));
}

TEST_F(CollectionRunTest, KeysRunningOutMidRunKeepTheRowsAlreadyCollected) {
  constexpr int kRows = 12;
  sharedSandbox().setLatencyMs("*", 10);
  m_rig.fillList(testing::generatedIds(kRows));
  CollectionController controller(m_rig.services());
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  ASSERT_TRUE(m_rig.host.waitForDoneRows(2));
  // Keys are removed after two rows are done. Rows collected before that stay in the CSV, the rest
  // fail, and the two counts add up to 12.
  sharedSandbox().setValidKeyPairs({});
  controller.wait();
  ASSERT_TRUE(m_rig.host.totals());
  const RunTotals totals = *m_rig.host.totals();
  EXPECT_GE(totals.succeededRows, 2);
  EXPECT_LT(totals.succeededRows, kRows);
  EXPECT_EQ(totals.succeededRows + totals.failedRows, kRows);
  EXPECT_EQ(csvRows(savePath()).size(), static_cast<std::size_t>(totals.succeededRows));
}

// Writes everything but the CSV files whose paths start with one of `refused`, as a full or
// read-only disk would.
class CsvRefusingWriter : public FileWriter {
 public:
  // Takes the list of refused path prefixes.
  explicit CsvRefusingWriter(std::vector<Text> refused) : m_refused(std::move(refused)) {}
  bool writeWholeFile(const Text& path, std::string_view bytes) const override {
    // A path counts as a CSV only when it ends in ".csv". The prefix test is plain text, so a
    // folder prefix also covers any sibling whose name starts with the same characters.
    const bool csv = path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
    for (const Text& prefix : m_refused) {
      if (csv && path.compare(0, prefix.size(), prefix) == 0) return false;
    }
    return defaultFileWriter().writeWholeFile(path, bytes);
  }
  // Folders are always made by the default writer, so only CSV writes can fail.
  bool createFolder(const Text& path) const override { return defaultFileWriter().createFolder(path); }

 private:
  std::vector<Text> m_refused;
};

// Where the rescue copy is expected to land once the CSV write is refused.
enum class RescueAt { BesidePictures, TemporaryFolder, Nowhere };

class CsvRescueTest : public CollectionRunTest, public ::testing::WithParamInterface<RescueAt> {};

TEST_P(CsvRescueTest, FailedWriteKeepsTheRowsAndSaysWhere) {
  // The temporary folder is converted to GBK Text, so that it compares with the Text paths the
  // writer receives.
  const Text temporaryFolder = gbk(std::filesystem::temp_directory_path().string());
  // Refusing only the save path lets the rescue beside the pictures succeed. Also refusing the
  // scratch folder pushes it to the temporary folder, and also refusing that leaves nowhere.
  std::vector<Text> refused = {savePath()};
  if (GetParam() != RescueAt::BesidePictures) refused.push_back(m_folder.path());
  if (GetParam() == RescueAt::Nowhere) refused.push_back(temporaryFolder);
  const CsvRefusingWriter writer(refused);
  m_rig.fillList(testing::generatedIds(3));
  CollectionController controller(m_rig.services(systemClock(), writer));
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  controller.wait();
  EXPECT_EQ(controller.state(), RunState::Idle);

  const auto failures = m_rig.host.csvFailures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, savePath());
  EXPECT_FALSE(failures[0].reason.empty());
  EXPECT_EQ(m_rig.host.linesContaining(gbk("CSV文件写入失败：") + savePath()).size(), 1u);
  const Text rescue = failures[0].rescuePath;
  switch (GetParam()) {
    case RescueAt::BesidePictures:
      // rfind with a start of 0 is a starts-with test: the rescue name is the picture folder plus
      // "-" and more.
      EXPECT_EQ(rescue.rfind(controller.run()->outputFolder() + "-", 0), 0u) << rescue;
      break;
    case RescueAt::TemporaryFolder:
      EXPECT_EQ(rescue.rfind(joinPath(temporaryFolder, "items-"), 0), 0u) << rescue;
      break;
    case RescueAt::Nowhere:
      EXPECT_EQ(rescue, "");
      EXPECT_EQ(m_rig.host.linesContaining(gbk("另存也失败")).size(), 1u);
      break;
  }
  if (!rescue.empty()) {
    EXPECT_EQ(m_rig.host.linesContaining(gbk("宝贝数据已另存到：") + rescue).size(), 1u);
    EXPECT_EQ(csvRows(rescue).size(), 3u);
    // The rescue is removed here; in the temporary-folder case it lies outside the scratch folder.
    std::filesystem::remove(fileSystemPath(rescue));
  }
  EXPECT_FALSE(fileExists(savePath()));
}

INSTANTIATE_TEST_SUITE_P(Writes, CsvRescueTest,
                         ::testing::Values(RescueAt::BesidePictures, RescueAt::TemporaryFolder,
                                           RescueAt::Nowhere));

TEST_F(CollectionRunTest, RescueNeverReplacesAnEarlierOne) {
  // Both runs see the same fixed time, so a rescue name built only from the time would repeat. The
  // sandbox's timestamp check is off so that it accepts that time.
  const FixedClock standing{std::chrono::system_clock::now(), DateTime{2013, 4, 25, 7, 42, 46, 0}};
  sharedSandbox().setCheckTimestampWindow(false);
  const CsvRefusingWriter writer({savePath()});
  m_rig.fillList(testing::generatedIds(1));
  CollectionController controller(m_rig.services(standing, writer));
  std::set<Text> rescues;
  for (int run = 0; run < 2; ++run) {
    m_rig.host.clear();
    ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
    controller.wait();
    ASSERT_EQ(m_rig.host.csvFailures().size(), 1u);
    rescues.insert(m_rig.host.csvFailures()[0].rescuePath);
  }
  // Two distinct paths, each still holding its own one row, shows that the second rescue did not
  // overwrite the first.
  EXPECT_EQ(rescues.size(), 2u);
  for (const Text& rescue : rescues) EXPECT_EQ(csvRows(rescue).size(), 1u) << rescue;
}

// One save path typed at Start, with the CSV path and picture folder expected once the run has
// started.
struct SavePathCase {
  const char* name;
  Text typed;         // relative to the scratch folder
  Text csv;           // where the CSV goes; empty when Start refuses
  Text outputFolder;  // the picture folder, when started
};

class SavePathStartTest : public CollectionRunTest, public ::testing::WithParamInterface<SavePathCase> {};

TEST_P(SavePathStartTest, StartFindsAPathThatCannotTakeTheCsv) {
  const SavePathCase& c = GetParam();
  // Builds the obstacles the cases use: a folder named like a CSV, a plain file used as a folder,
  // a folder with a dot in its name, and a folder without a dot that holds one file of its own.
  ASSERT_TRUE(createFolder(joinPath(m_folder.path(), "taken.csv")));
  ASSERT_TRUE(writeWholeFile(joinPath(m_folder.path(), "plain"), "x"));
  ASSERT_TRUE(createFolder(joinPath(m_folder.path(), "out.d")));
  // A seller's own folder, named without a dot.
  const Text desktop = joinPath(m_folder.path(), "Desktop");
  ASSERT_TRUE(createFolder(desktop));
  ASSERT_TRUE(writeWholeFile(joinPath(desktop, "notes.txt"), "mine"));
  // Absolute paths such as "/proc/…" are used as typed, and the rest are placed in the scratch
  // folder.
  const Text typed = c.typed.front() == '/' ? c.typed : joinPath(m_folder.path(), c.typed);
  m_rig.fillList(testing::generatedIds(1));
  CollectionController controller(m_rig.services());

  const StartOutcome outcome = controller.start(typed);
  // wait is called even after a refusal, so that no worker is left when the checks run.
  controller.wait();
  if (c.csv.empty()) {
    EXPECT_EQ(outcome, StartOutcome::SavePathUnusable);
    // The message names the path, and no request was made for a run that could not be saved.
    EXPECT_TRUE(containsText(controller.startProblem(), typed.substr(0, typed.rfind('/'))))
        << gbkToUtf8(controller.startProblem());
    EXPECT_EQ(controller.run(), nullptr);
    EXPECT_EQ(sharedSandbox().servedCount("gateway"), 0);
    // The refused folder is not touched.
    const std::filesystem::path desktopPath(desktop);
    // The refused folder still holds exactly its one file, and no "Desktop.csv" was made beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(desktopPath), {}), 1);
    EXPECT_FALSE(fileExists(desktop + ".csv"));
    return;
  }
  ASSERT_EQ(outcome, StartOutcome::Started) << gbkToUtf8(controller.startProblem());
  EXPECT_EQ(controller.startProblem(), "");
  const Text csv = joinPath(m_folder.path(), c.csv);
  EXPECT_EQ(controller.run()->savePath(), csv);
  EXPECT_EQ(controller.run()->outputFolder(), joinPath(m_folder.path(), c.outputFolder));
  EXPECT_EQ(csvRows(csv).size(), 1u);
  EXPECT_TRUE(folderExists(controller.run()->outputFolder()));
}

// For example, "items" gains ".csv" and a picture folder "items". The dot in "out.d" is not taken
// as an extension, and missing folders are made. A path that names an existing folder, that has no
// base name before ".csv", whose parent is a file, or whose folder cannot be written is refused.
INSTANTIATE_TEST_SUITE_P(
    Paths, SavePathStartTest,
    ::testing::Values(
        SavePathCase{"NoDotGetsCsv", "items", "items.csv", "items"},
        SavePathCase{"NoDotInADottedFolder", "out.d/items", "out.d/items.csv", "out.d/items"},
        SavePathCase{"MissingFolderIsMade", "new/deeper/items.csv", "new/deeper/items.csv", "new/deeper/items"},
        SavePathCase{"AFolder", "taken.csv", "", ""}, SavePathCase{"AFolderWithoutADot", "Desktop", "", ""},
        SavePathCase{"NoBaseName", "out.d/.csv", "", ""}, SavePathCase{"FolderIsAFile", "plain/items.csv", "", ""},
        SavePathCase{"FolderCannotBeWritten", "/proc/items.csv", "", ""}),
    [](const ::testing::TestParamInfo<SavePathCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Items the platform no longer has fail alone; the workers keep their keys for the rest.
TEST_F(CollectionRunTest, UnknownItemsFailTheirRowsOnly) {
  // The five inserts land at indexes 3, 13, 23, 33 and 43 of the final list, because each one goes
  // in after the earlier ones: 54 rows, five of them unknown.
  std::vector<std::string> ids = testing::generatedIds(49);
  for (int i = 0; i < 5; ++i) {
    ids.insert(ids.begin() + 3 + i * 10, "3999999990" + std::to_string(i));
  }
  m_rig.fillList(ids);
  CollectionController controller(m_rig.services());
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  controller.wait();
  ASSERT_TRUE(m_rig.host.totals());
  EXPECT_EQ(m_rig.host.totals()->totalRows, 54);
  EXPECT_EQ(m_rig.host.totals()->succeededRows, 49);
  EXPECT_EQ(m_rig.host.totals()->failedRows, 5);
  // Each row, unknown ones included, makes a single gateway request. A missing item is not retried
  // with other keys, and no key-exhaustion message appears.
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 54);
  EXPECT_EQ(m_rig.host.linesContaining(gbk("获取失败：宝贝不存在")).size(), 5u);
  EXPECT_TRUE(m_rig.host.linesContaining(gbk("没有可用的App")).empty());
  EXPECT_TRUE(m_rig.host.linesContaining(gbk("正在尝试下一组App")).empty());
  EXPECT_EQ(csvRows(savePath()).size(), 49u);
}

// Two hands on the button at once must still leave the shown state and the workers agreeing: never
// "Paused" with the workers running, nor "Running" with the workers held.
TEST_F(CollectionRunTest, PauseAndContinueFromTwoThreadsStayConsistent) {
  // Sixty slowed rows keep the run going through up to ten rounds of contention.
  constexpr int kRows = 60;
  sharedSandbox().setLatencyMs("*", 10);
  m_rig.fillList(testing::generatedIds(kRows));
  CollectionController controller(m_rig.services());
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  ASSERT_TRUE(m_rig.host.waitForDoneRows(1));
  bool consistent = true;
  for (int round = 0; consistent && round < 10 && controller.state() != RunState::Idle; ++round) {
    {
      // Three threads press pause, resume and toggle 3000 times each. The jthreads join at the end
      // of this block, so all presses are over before the state is read.
      std::jthread pauser([&controller] {
        for (int i = 0; i < 3000; ++i) controller.pause();
      });
      std::jthread resumer([&controller] {
        for (int i = 0; i < 3000; ++i) controller.resume();
      });
      std::jthread toggler([&controller] {
        for (int i = 0; i < 3000; ++i) controller.pauseOrContinue();
      });
    }
    const int done = m_rig.host.lastProgress().doneRows;
    // In the Paused state, requests must stop growing after the settling sleep. In the Running
    // state, at least one more row must be done within 10 s, capped at the total. The loop ends on
    // the first disagreement, at Idle, or after ten rounds.
    if (controller.state() == RunState::Paused) {
      std::this_thread::sleep_for(200ms);  // steps already under way finish
      const std::size_t requests = sharedSandbox().requests().size();
      std::this_thread::sleep_for(200ms);
      consistent = sharedSandbox().requests().size() == requests;
      EXPECT_TRUE(consistent) << "round " << round << ": paused, yet the workers run";
      // The host heard the changes in the order they were made.
      EXPECT_EQ(m_rig.host.states().back(), RunState::Paused);
      controller.resume();
    } else if (controller.state() == RunState::Running) {
      consistent = m_rig.host.waitForDoneRows(std::min(done + 1, kRows), 10s);
      EXPECT_TRUE(consistent) << "round " << round << ": running, yet the workers are held";
    }
  }
  if (!consistent) {
    controller.stop();  // releases held workers, so that the test ends
    return;
  }
  controller.wait();
  EXPECT_EQ(controller.state(), RunState::Idle);
  const std::vector<RunState> states = m_rig.host.states();
  EXPECT_EQ(states.back(), RunState::Idle);
  // adjacent_find finds two equal neighbouring states, which would mean that one change was
  // reported twice.
  EXPECT_EQ(std::adjacent_find(states.begin(), states.end()), states.end()) << "a change reported twice";
  EXPECT_EQ(claimsPerRow(kRows), once(kRows));
  ASSERT_TRUE(m_rig.host.totals());
  EXPECT_EQ(m_rig.host.totals()->succeededRows, kRows);
}

TEST_F(CollectionRunTest, PicturesOfOneRunNeverShareANameEvenWhenTheClockStandsStill) {
  sharedSandbox().setCheckTimestampWindow(false);
  // Every picture name is made at the same fixed time, so uniqueness cannot come from the clock.
  const FixedClock standing{std::chrono::system_clock::now(), DateTime{2013, 4, 25, 7, 42, 46, 0}};
  // Items with several main and property pictures, all named in the same millisecond. (The same
  // item twice cannot be in one run: the list holds each id once.)
  m_rig.fillList({testing::specialId(1), testing::specialId(5)});
  CollectionController controller(m_rig.services(standing));
  ASSERT_EQ(controller.start(savePath()), StartOutcome::Started);
  controller.wait();
  std::set<std::string> names;
  int entries = 0;
  for (const auto& record : csvRows(savePath())) {
    // Field 28 holds the picture entries, each ending in "|;". The first 32 characters of each
    // entry are taken as its name.
    const std::string& picture = record[28];
    for (std::size_t at = 0, end; (end = picture.find("|;", at)) != std::string::npos; at = end + 2) {
      names.insert(picture.substr(at, 32));
      ++entries;
    }
  }
  // The two items list 3 + 4 pictures in all, and each of them must get its own name.
  EXPECT_EQ(entries, 3 + 4);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(entries));
}

}  // namespace
}  // namespace mirabex
