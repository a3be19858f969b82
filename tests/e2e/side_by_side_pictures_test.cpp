// The same list collected with each item's pictures fetched one after another and side by side:
// the output must not tell the two apart. The list holds pictures that fail (missing, empty, not a
// picture) and an address named twice in one description.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "collect/collection_controller.h"
#include "itemlist/item_list.h"
#include "sandbox/catalogue.h"
#include "settings/network_endpoints.h"
#include "support/csv_reader.h"
#include "support/sandbox_environment.h"
#include "support/scratch_folder.h"
#include "support/test_text.h"
#include "toolkit/file_system.h"
#include "toolkit/http_client.h"
#include "toolkit/text_helpers.h"
#include "topapi/app_key_pool.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;
using testing::gbk;
using testing::sharedSandbox;

// Keeps each worker's lines apart, so that an item's lines can be read in the order it wrote them.
class RecordingHost : public CollectionHost {
 public:
  void appendLogLine(const Text& line) override {
    std::lock_guard lock(m_mutex);
    m_lines.emplace_back(std::this_thread::get_id(), line);
  }
  Options settingsSnapshot() const override {
    Options options;
    options.download = true;
    options.failurePolicy = FailurePolicy::RetryThenDelete;
    options.outputLayout = CsvLayout::Assistant5;
    return options;
  }
  void runStateChanged(RunState) override {}
  void progressChanged(const RunProgress&) override {}
  void runFinished(const RunTotals& totals) override {
    std::lock_guard lock(m_mutex);
    m_totals = totals;
  }
  void csvWriteFailed(const CsvWriteFailure&) override {}

  std::optional<RunTotals> totals() const {
    std::lock_guard lock(m_mutex);
    return m_totals;
  }

  // Each row's lines in its worker's order, from its start line up to the next one, worker numbers
  // left out; the run's closing line (written by whichever worker ends last) is left out.
  std::map<int, std::vector<std::string>> linesPerRow() const {
    static const std::regex kStart(gbk("线程：\\d+  开始下载 第：(\\d+)/"));
    static const std::regex kWorker(gbk("线程：\\d+"));
    // The run's closing lines belong to no row: the worker that happens to end last writes them.
    const Text closing = gbk("下载完成！成功：");
    const Text picturesFailed = gbk("  图片下载失败：");
    std::lock_guard lock(m_mutex);
    std::map<std::thread::id, int> currentRow;
    std::map<int, std::vector<std::string>> rows;
    for (const auto& [thread, line] : m_lines) {
      if (line.find(closing) != Text::npos || line.find(picturesFailed) != Text::npos) continue;
      std::smatch start;
      if (std::regex_search(line, start, kStart)) currentRow[thread] = std::stoi(start[1]);
      rows[currentRow[thread]].push_back(std::regex_replace(line, kWorker, gbk("线程：#")));
    }
    return rows;
  }

 private:
  mutable std::mutex m_mutex;
  std::optional<RunTotals> m_totals;
  std::vector<std::pair<std::thread::id, Text>> m_lines;
};

struct RunOutput {
  RunTotals totals;
  int failedPictures = 0;
  std::vector<std::string> csvRows;                  // sorted: rows are appended as they finish
  std::map<std::string, std::string> folderFiles;    // description pictures by path below the folder
  std::vector<std::string> mainAndPropertyPictures;  // contents of the .tbi files, sorted
  std::map<int, std::vector<std::string>> logLines;
  std::map<std::string, int> requests;  // by kind
};

std::vector<ItemRow> listRows() {
  std::vector<std::string> ids;
  for (const sandbox::SandboxItem& item : sharedSandbox().catalogue().items()) ids.push_back(item.numIid);
  for (int i = 1; i <= 30; ++i) ids.push_back(sandbox::Catalogue::generatedItemId(i));
  std::vector<ItemRow> rows;
  for (const std::string& id : ids) rows.push_back({"t" + id, "", "http://item.taobao.com/item.htm?id=" + id, id});
  return rows;
}

RunOutput collect(int downloadsAtOnce, const Text& folder) {
  testing::resetSandbox();
  HttpClientSettings settings = testing::sandboxClientSettings();
  settings.hostHealth = std::make_shared<HostHealth>();
  settings.downloadsAtOnce = downloadsAtOnce;
  const HttpClient http(settings);
  NetworkEndpoints endpoints;
  endpoints.keyPool = "http://config.sandbox.test";
  endpoints.gateway = "http://gw.api.taobao.com";
  AppKeyPool pool;
  EXPECT_TRUE(pool.load(http, endpoints.configServerBase()));
  sharedSandbox().clearRequests();
  // Long enough for an item's downloads to overlap, and for workers to meet at a shared address.
  sharedSandbox().setLatencyMs("*", 10);

  ItemList list;
  list.appendRows(listRows());
  RecordingHost host;
  // One standing clock for both runs: the log times match, and picture names differ only by the
  // counter that keeps them apart.
  const FixedClock clock(std::chrono::system_clock::now(), DateTime{2013, 4, 25, 7, 42, 46, 0});
  const Text savePath = joinPath(folder, "items.csv");
  RunOutput output;
  {
    CollectionController controller({.list = list,
                                     .pool = pool,
                                     .http = http,
                                     .host = host,
                                     .gatewayUrl = endpoints.gatewayUrl(),
                                     .mallHost = endpoints.mall,
                                     .clock = clock});
    EXPECT_EQ(controller.start(savePath), StartOutcome::Started);
    controller.wait();
    output.failedPictures = controller.run()->pictures().failedPictures();
  }

  EXPECT_TRUE(host.totals().has_value());
  if (host.totals()) output.totals = *host.totals();
  const Text pictureFolder = joinPath(folder, "items");
  const std::regex pictureName("[0-9a-f]{32}");
  const auto records = testing::readCsvStrict(testing::readBytes(fileSystemPath(savePath)));
  EXPECT_TRUE(records.has_value());
  if (records) {
    for (const std::vector<std::string>& record : *records) {
      std::string row;
      for (const std::string& field : record) {
        row +=
            std::regex_replace(replaceAllText(field, pictureFolder, "<pictures>"), pictureName, "<name>") + "\t";
      }
      output.csvRows.push_back(row);
    }
  }
  std::sort(output.csvRows.begin(), output.csvRows.end());
  const fs::path root = fileSystemPath(pictureFolder);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = testing::readBytes(entry.path());
    if (entry.path().parent_path() == root) {
      output.mainAndPropertyPictures.push_back(bytes);
    } else {
      output.folderFiles[fs::relative(entry.path(), root).string()] = bytes;
    }
  }
  std::sort(output.mainAndPropertyPictures.begin(), output.mainAndPropertyPictures.end());
  output.logLines = host.linesPerRow();
  output.requests = sharedSandbox().requestCounts();
  return output;
}

TEST(SideBySidePictures, GiveTheSameOutputAsOneAfterAnother) {
  testing::ScratchFolder oneByOne("mirabex-one-by-one");
  testing::ScratchFolder sideBySide("mirabex-side-by-side");
  const RunOutput expected = collect(1, oneByOne.path());
  const RunOutput actual = collect(kDownloadsAtOnce, sideBySide.path());

  EXPECT_EQ(actual.totals.totalRows, expected.totals.totalRows);
  EXPECT_EQ(actual.totals.succeededRows, expected.totals.succeededRows);
  EXPECT_EQ(actual.totals.failedRows, expected.totals.failedRows);
  EXPECT_EQ(actual.failedPictures, expected.failedPictures);
  EXPECT_GT(expected.failedPictures, 0) << "the list must hold pictures that fail";
  EXPECT_EQ(actual.csvRows, expected.csvRows);
  EXPECT_EQ(actual.folderFiles, expected.folderFiles);
  EXPECT_EQ(actual.mainAndPropertyPictures, expected.mainAndPropertyPictures);
  ASSERT_EQ(actual.logLines.size(), expected.logLines.size());
  for (const auto& [row, lines] : expected.logLines) {
    EXPECT_EQ(actual.logLines.at(row), lines) << "row " << row;
  }
  // The same requests: every picture once, every failing one as often as its retries ask.
  EXPECT_EQ(actual.requests, expected.requests);
}

}  // namespace
}  // namespace mirabex
