// Collections against a gateway or a picture host that accepts connections and stops answering:
// the run waits for it instead of failing rows. When it comes back every row is copied; when it
// stays down the run ends as interrupted, and only the first few requests wait out the time limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

using namespace std::chrono_literals;
using sandbox::Fault;

constexpr int kRows = 40;
// Far above the few seconds such a run takes, far below the time limits it must not wait out.
constexpr auto kGuard = std::chrono::seconds(30);

class RecordingHost : public CollectionHost {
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
  void hostWaiting(const Text& host, bool waiting) override {
    {
      std::lock_guard lock(m_mutex);
      m_waits.push_back(host + (waiting ? " waits" : " answers"));
    }
    m_changed.notify_all();
  }

  std::optional<RunTotals> totals() const {
    std::lock_guard lock(m_mutex);
    return m_totals;
  }
  RunProgress progress() const {
    std::lock_guard lock(m_mutex);
    return m_progress;
  }
  std::vector<Text> waits() const {
    std::lock_guard lock(m_mutex);
    return m_waits;
  }
  bool waitForAWait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return !m_waits.empty(); });
  }
  int linesContaining(const std::string& utf8) const {
    const Text needle = mirabex::testing::gbk(utf8);
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                          [&](const Text& line) { return line.find(needle) != Text::npos; }));
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<RunTotals> m_totals;
  RunProgress m_progress;
  std::vector<Text> m_lines;
  std::vector<Text> m_waits;
};

class HungHostRun : public ::testing::TestWithParam<const char*> {
 protected:
  // A server of its own rather than the shared one: the requests it holds hung are let go only
  // when it stops, so no later test meets a sandbox whose workers are still tied up.
  void SetUp() override {
    ASSERT_TRUE(m_server.start());
    m_settings.connectTo = m_server.address();
    m_settings.exchangeTimeout = 1s;
    m_settings.downloadStall = 1s;
    m_settings.probeTimeout = 1s;
    m_settings.coolDown = 200ms;
    m_settings.longestProbeDelay = 400ms;
    m_settings.hostHealth = std::make_shared<HostHealth>();
  }
  void TearDown() override { m_server.stop(); }

  const char* kind() const { return GetParam(); }

  // Starts a run of kRows generated items with the sandbox's `kind` requests hanging.
  void start(const HttpClient& http) {
    NetworkEndpoints endpoints;
    endpoints.keyPool = "http://config.sandbox.test";
    endpoints.gateway = "http://gw.api.taobao.com";
    ASSERT_TRUE(m_pool.load(http, endpoints.configServerBase()));
    std::vector<ItemRow> rows;
    for (int i = 1; i <= kRows; ++i) {
      const std::string id = sandbox::Catalogue::generatedItemId(i);
      rows.push_back({"t" + std::to_string(i), "", "http://item.taobao.com/item.htm?id=" + id, id});
    }
    m_list.appendRows(std::move(rows));
    m_server.setFault(kind(), Fault::Hang);
    m_controller = std::make_unique<CollectionController>(CollectionServices{.list = m_list,
                                                                             .pool = m_pool,
                                                                             .http = http,
                                                                             .host = m_host,
                                                                             .gatewayUrl = endpoints.gatewayUrl(),
                                                                             .mallHost = endpoints.mall});
    ASSERT_EQ(m_controller->start(csvPath()), StartOutcome::Started);
  }

  Text csvPath() const { return joinPath(m_folder.path(), "items.csv"); }

  // Requests of the hanging kind per host name.
  std::map<std::string, int> hungRequests() const {
    std::map<std::string, int> perHost;
    for (const sandbox::RecordedRequest& request : m_server.requests()) {
      if (request.kind == kind()) ++perHost[request.host];
    }
    return perHost;
  }

  sandbox::SandboxServer m_server;
  testing::ScratchFolder m_folder{"mirabex-hung"};
  HttpClientSettings m_settings;
  AppKeyPool m_pool;
  ItemList m_list;
  RecordingHost m_host;
  std::unique_ptr<CollectionController> m_controller;
};

TEST_P(HungHostRun, AHostThatComesBackLosesNoRowAndNoPicture) {
  m_settings.giveUpAfter = 60s;
  const HttpClient http(m_settings);
  const auto started = std::chrono::steady_clock::now();
  start(http);
  ASSERT_TRUE(m_host.waitForAWait(kGuard));
  // Long enough for failed probes and for every worker to be held up by the host.
  std::this_thread::sleep_for(1500ms);
  m_server.setFault(kind(), Fault::None);
  m_controller->wait();
  EXPECT_LT(std::chrono::steady_clock::now() - started, kGuard);

  ASSERT_TRUE(m_host.totals());
  EXPECT_EQ(m_host.totals()->succeededRows, kRows);
  EXPECT_EQ(m_host.totals()->failedRows, 0);
  EXPECT_TRUE(fileExists(csvPath()));
  // No picture was given up on, deleted from a description or left out of a gallery.
  EXPECT_EQ(m_host.linesContaining("字节集为0"), 0);
  EXPECT_EQ(m_host.linesContaining("下载失败"), 0);
  EXPECT_EQ(m_host.linesContaining("图片下载失败"), 0);
  // Each host the run waited for is named once in the log, and its wait is shown begun and ended.
  std::map<Text, int> waitsShown;
  for (const Text& wait : m_host.waits()) {
    const bool begins = wait.ends_with(" waits");
    waitsShown[wait.substr(0, wait.rfind(' '))] += begins ? 1 : -1;
  }
  ASSERT_FALSE(waitsShown.empty());
  for (const auto& [host, open] : waitsShown) {
    EXPECT_EQ(open, 0) << host;
    EXPECT_EQ(m_host.linesContaining("  服务器 " + host + " 没有响应，等待恢复…"), 1) << host;
  }
}

TEST_P(HungHostRun, AHostThatStaysDownEndsTheRunAsInterruptedWithoutWaitingOutEveryRequest) {
  m_settings.giveUpAfter = 2s;
  const HttpClient http(m_settings);
  const auto started = std::chrono::steady_clock::now();
  start(http);
  m_controller->wait();
  EXPECT_LT(std::chrono::steady_clock::now() - started, kGuard);

  const std::shared_ptr<CollectionRun> run = m_controller->run();
  EXPECT_TRUE(run->interrupted());
  EXPECT_FALSE(m_host.totals()) << "an interrupted run opens no completion window";
  EXPECT_FALSE(fileExists(csvPath()));
  EXPECT_EQ(m_host.progress().failedRows, 0) << "no row fails for an outage";
  EXPECT_EQ(m_host.linesContaining("，采集已中断，可以稍后继续采集"), 1);
  // Each worker waited out the limit once on a host, then only the probes went to it. The run
  // ends with the first host given up on; a request to another may just have been cut short.
  const std::map<std::string, int> perHost = hungRequests();
  ASSERT_FALSE(perHost.empty());
  int namedAsGivenUp = 0;
  for (const auto& [name, count] : perHost) {
    EXPECT_LE(count, 2 * CollectionRun::kWorkerCount) << name;
    if (http.hostDown("http://" + name + "/")) {
      namedAsGivenUp += m_host.linesContaining("  服务器 " + name + ":80 已经 2 秒没有响应");
    }
  }
  EXPECT_EQ(namedAsGivenUp, 1);
}

TEST_P(HungHostRun, StopEndsTheWaitAtOnce) {
  const HttpClient http(m_settings);
  start(http);
  ASSERT_TRUE(m_host.waitForAWait(kGuard));
  const auto stopped = std::chrono::steady_clock::now();
  m_controller->stop();
  m_controller->wait();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
  EXPECT_FALSE(m_controller->run()->interrupted());
  EXPECT_FALSE(fileExists(csvPath()));
}

TEST_P(HungHostRun, PauseHoldsTheWaitEvenOnceTheHostIsBack) {
  m_settings.giveUpAfter = 60s;
  const HttpClient http(m_settings);
  start(http);
  ASSERT_TRUE(m_host.waitForAWait(kGuard));
  m_controller->pause();
  // Requests already under way end at their time limit; after that a paused run sends nothing,
  // probes included.
  std::this_thread::sleep_for(1500ms);
  m_server.setFault(kind(), Fault::None);
  const std::size_t sent = m_server.requests().size();
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(m_server.requests().size(), sent);

  m_controller->resume();
  m_controller->wait();
  ASSERT_TRUE(m_host.totals());
  EXPECT_EQ(m_host.totals()->succeededRows, kRows);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HungHostRun, ::testing::Values("gateway", "picture"),
                         [](const ::testing::TestParamInfo<const char*>& hung) {
                           return std::string(hung.param);
                         });

}  // namespace
}  // namespace mirabex
