// A 200-item collection against a gateway or a picture host that accepts connections and never
// answers: the run ends with every row accounted for, and only the first few requests wait out
// the time limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "collect/collection_controller.h"
#include "itemlist/item_list.h"
#include "sandbox/catalogue.h"
#include "sandbox/sandbox_server.h"
#include "settings/network_endpoints.h"
#include "support/scratch_folder.h"
#include "support/test_text.h"
#include "toolkit/file_system.h"
#include "toolkit/http_client.h"
#include "topapi/app_key_pool.h"

namespace mirabex {
namespace {

using sandbox::Fault;

constexpr int kRows = 200;
// Far above the few seconds such a run takes, far below the 200 time limits it must not wait out.
constexpr auto kGuard = std::chrono::seconds(30);

class QuietHost : public CollectionHost {
 public:
  void appendLogLine(const Text& line) override {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(line);
  }
  Options settingsSnapshot() const override {
    Options options;
    options.download = true;
    options.fallChoice = 3;
    options.failurePolicy = FailurePolicy::RetryThenDelete;
    options.outputLayout = CsvLayout::Assistant5;
    return options;
  }
  void runStateChanged(RunState) override {}
  void progressChanged(const RunProgress& progress) override {
    std::lock_guard lock(m_mutex);
    m_progress = progress;
  }
  void runFinished(const RunTotals& totals) override {
    std::lock_guard lock(m_mutex);
    m_totals = totals;
  }
  void csvWriteFailed(const CsvWriteFailure&) override {}

  std::optional<RunTotals> totals() const {
    std::lock_guard lock(m_mutex);
    return m_totals;
  }
  RunProgress progress() const {
    std::lock_guard lock(m_mutex);
    return m_progress;
  }
  int linesContaining(const Text& needle) const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_lines.begin(), m_lines.end(), [&](const Text& line) { return line.find(needle) != Text::npos; }));
  }

 private:
  mutable std::mutex m_mutex;
  std::optional<RunTotals> m_totals;
  RunProgress m_progress;
  std::vector<Text> m_lines;
};

struct HungCase {
  const char* kind;  // the sandbox's request kind that hangs
  int succeeded;     // rows that still give a CSV row
};

class HungHostRun : public ::testing::TestWithParam<HungCase> {
 protected:
  // A server of its own rather than the shared one: the requests it holds hung are let go only
  // when it stops, so no later test meets a sandbox whose workers are still tied up.
  void SetUp() override { ASSERT_TRUE(m_server.start()); }
  void TearDown() override { m_server.stop(); }

  sandbox::SandboxServer m_server;
  testing::ScratchFolder m_folder{"mirabex-hung"};
};

TEST_P(HungHostRun, EndsWithEveryRowAccountedForAndTheHostSkipped) {
  HttpClientSettings settings;
  settings.connectTo = m_server.address();
  settings.exchangeTimeout = std::chrono::seconds(1);
  settings.downloadStall = std::chrono::seconds(1);
  settings.hostHealth = std::make_shared<HostHealth>();
  const HttpClient http(settings);
  NetworkEndpoints endpoints;
  endpoints.keyPool = "config.sandbox.test";
  AppKeyPool pool;
  ASSERT_TRUE(pool.load(http, endpoints.configServerBase()));

  ItemList list;
  std::vector<ItemRow> rows;
  for (int i = 1; i <= kRows; ++i) {
    const std::string id = sandbox::Catalogue::generatedItemId(i);
    rows.push_back({"t" + std::to_string(i), "", "http://item.taobao.com/item.htm?id=" + id, id});
  }
  list.appendRows(std::move(rows));
  QuietHost host;
  m_server.setFault(GetParam().kind, Fault::Hang);

  const auto started = std::chrono::steady_clock::now();
  {
    CollectionController controller({.list = list,
                                     .pool = pool,
                                     .http = http,
                                     .host = host,
                                     .gatewayUrl = endpoints.gatewayUrl(),
                                     .mallHost = endpoints.mall});
    ASSERT_EQ(controller.start(joinPath(m_folder.path(), "items.csv")), StartOutcome::Started);
    controller.wait();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, kGuard);

  ASSERT_TRUE(host.totals());
  EXPECT_EQ(host.totals()->totalRows, kRows);
  EXPECT_EQ(host.totals()->succeededRows, GetParam().succeeded);
  EXPECT_EQ(host.totals()->failedRows, kRows - GetParam().succeeded);
  EXPECT_EQ(host.progress().doneRows, kRows);
  // Each worker waited out the limit a time or two on each host before the host was skipped.
  std::map<std::string, int> perHost;
  for (const sandbox::RecordedRequest& request : m_server.requests()) {
    if (request.kind == GetParam().kind) ++perHost[request.host];
  }
  ASSERT_FALSE(perHost.empty());
  for (const auto& [name, count] : perHost) {
    EXPECT_LE(count, 2 * CollectionRun::kWorkerCount) << name;
    EXPECT_TRUE(http.hostCoolingDown("http://" + name + "/")) << name;
    // The log names each silent host once per spell of silence.
    EXPECT_GE(host.linesContaining(mirabex::testing::gbk("  服务器 " + name)), 1) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, HungHostRun, ::testing::Values(HungCase{"gateway", 0}, HungCase{"picture", kRows}),
                         [](const ::testing::TestParamInfo<HungCase>& hung) {
                           return std::string(hung.param.kind);
                         });

}  // namespace
}  // namespace mirabex
