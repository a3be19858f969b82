// One table of troubled runs of `mirabex-cli collect`, each through a proxy in front of the
// sandbox that answers some requests its own way: short trouble is waited out and every row is
// copied, trouble about one row fails that row with one line naming it, and trouble that every
// row would meet ends the run at once with one line saying what to do.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/exit_codes.h"
#include "collect/csv_layout.h"
#include "e2e/support/fault_front.h"
#include "sandbox/catalogue.h"
#include "support/csv_reader.h"
#include "support/run_directory.h"
#include "support/sandbox_environment.h"
#include "support/test_text.h"
#include "toolkit/http_client.h"

namespace mirabex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mirabex::testing::FaultFront;
using mirabex::testing::FrontAnswer;

constexpr int kRows = 12;

std::string itemId(int row) { return sandbox::Catalogue::generatedItemId(row); }

std::string errorAnswer(const std::string& code, const std::string& msg, const std::string& subCode = {},
                        const std::string& subMsg = {}) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><code>" + code + "</code><msg>" + msg + "</msg>";
  if (!subCode.empty()) body += "<sub_code>" + subCode + "</sub_code>";
  if (!subMsg.empty()) body += "<sub_msg>" + subMsg + "</sub_msg>";
  return body + "<request_id>5a1e0001</request_id></error_response><!--top050058.cm4-->";
}

FrontAnswer reply(int status, std::string body, std::string type = "text/xml;charset=UTF-8") {
  return {FrontAnswer::Kind::Reply, status, std::move(body), std::move(type)};
}
FrontAnswer hang() { return {FrontAnswer::Kind::Hang, 0, {}, {}}; }

// Every gateway call of the run, by the target it names.
constexpr const char* kItemCalls = "num_iid=";
constexpr const char* kGateway = "/router/rest";
std::string callFor(int row) { return "num_iid=" + itemId(row) + "&"; }

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
  int csvRows = -1;  // -1: no CSV
  std::set<std::string> idsInCsv;
};

struct TableCase {
  const char* name;
  std::function<void(FaultFront&)> trouble;
  int exitCode;
  int copiedRows;     // rows in the CSV; -1 for no CSV
  std::string named;  // text the log must hold, on `namedLines` lines
  int namedLines;
  std::string counted;         // requests whose target holds this ...
  int mostRequests;            // ... are no more than this
  std::string absent = {};     // text the log must not hold
  bool mendAndRepeat = false;  // the trouble ends, the same command runs again and copies every row
  long mostPeakMegabytes = 0;  // when set: the run's peak resident memory is no more than this
};

// 15 MB of elements nested one in another, as a reply or a key-pool document.
std::string nestedDocument(const std::string& root) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><" + root + ">";
  text.reserve(15u << 20);
  while (text.size() < (15u << 20)) text += "<a>";
  return text;
}

// The peak resident memory since the last reset, from the kernel's record of this process.
long peakMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The sanitizers keep freed memory in quarantine and shadow every byte, so resident memory says
// nothing about the reader's own bound there: the figure is printed but not judged.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryIsJudged = false;
#else
constexpr bool kMemoryIsJudged = true;
#endif

class FaultTable : public ::testing::TestWithParam<TableCase> {
 protected:
  void SetUp() override { mirabex::testing::resetSandbox(); }
  void TearDown() override { mirabex::testing::resetSandbox(); }

  Outcome collect(const FaultFront& front) {
    mirabex::testing::writeBytes(m_run.optionsFolder() / "network.ini",
                                 "[hosts]\r\nkey_pool=http://config.sandbox.test\r\ngateway=http://"
                                 "gw.api.taobao.com\r\n[route]\r\nconnect_to=" +
                                     front.address() + "\r\n");
    std::vector<std::string> ids;
    for (int row = 1; row <= kRows; ++row) ids.push_back(itemId(row));
    std::ostringstream out;
    std::ostringstream err;
    cli::CommandContext context{.out = out, .err = err, .errIsTerminal = false, .runDirectory = m_run.gbkPath()};
    // Short limits: a hung call costs a second or two, a host down for 30 s is given up on.
    context.adjustHttp = [](HttpClientSettings& settings) {
      settings.exchangeTimeout = 3s;
      settings.downloadStall = 3s;
      settings.probeTimeout = 1s;
      settings.coolDown = 200ms;
      settings.longestProbeDelay = 400ms;
      settings.giveUpAfter = 30s;
      settings.hostHealth = std::make_shared<HostHealth>();
    };
    Outcome outcome;
    outcome.exitCode = cli::CliApp().run(
        {"collect", "--list", m_run.writeItemList(ids).string(), "--save", csvPath().string()}, context);
    outcome.out = out.str();
    outcome.err = err.str();
    if (!fs::exists(csvPath())) return outcome;
    const auto records = mirabex::testing::readCsvStrict(mirabex::testing::readBytes(csvPath()));
    if (!records) return outcome;
    const auto header = mirabex::testing::parseCsv(csvHeader(kCsvLayout5));
    std::size_t numIdColumn = 0;
    for (const auto& names : header) {
      const auto found = std::find(names.begin(), names.end(), "num_id");
      if (found != names.end()) numIdColumn = static_cast<std::size_t>(found - names.begin());
    }
    outcome.csvRows = static_cast<int>(records->size() - header.size());
    for (std::size_t i = header.size(); i < records->size(); ++i)
      outcome.idsInCsv.insert((*records)[i].at(numIdColumn));
    return outcome;
  }

  fs::path csvPath() const { return m_run.path() / "out" / "items.csv"; }

  mirabex::testing::RunDirectory m_run;
};

int linesHolding(const std::string& log, const std::string& text) {
  int lines = 0;
  std::istringstream stream(log);
  for (std::string line; std::getline(stream, line);) {
    if (line.find(text) != std::string::npos) ++lines;
  }
  return lines;
}

TEST_P(FaultTable, TroubleIsWaitedOutFailsItsRowOrEndsTheRun) {
  const TableCase& c = GetParam();
  Outcome outcome;
  {
    FaultFront front(mirabex::testing::sharedSandbox().address());
    c.trouble(front);
    if (c.mostPeakMegabytes > 0) resetPeak();
    outcome = collect(front);
    if (c.mostPeakMegabytes > 0) {
      const long peak = peakMegabytes();
      std::cout << "[ " << c.name << " ] peak resident memory " << peak << " MB\n";
      if (kMemoryIsJudged) {
        EXPECT_LE(peak, c.mostPeakMegabytes);
      }
    }
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    EXPECT_EQ(outcome.csvRows, c.copiedRows) << outcome.err;
    // Where the trouble was short, the CSV holds every row, as a clean run's does.
    if (c.copiedRows == kRows) {
      for (int row = 1; row <= kRows; ++row) EXPECT_EQ(outcome.idsInCsv.count(itemId(row)), 1u) << row;
    }
    if (!c.named.empty()) {
      EXPECT_EQ(linesHolding(outcome.err, c.named), c.namedLines) << outcome.err;
    }
    if (!c.absent.empty()) {
      EXPECT_EQ(outcome.err.find(c.absent), std::string::npos) << outcome.err;
    }
    if (!c.counted.empty()) {
      EXPECT_LE(front.requests(c.counted), c.mostRequests) << c.counted;
    }
    std::cout << "[ " << c.name << " ] exit " << outcome.exitCode << ", rows " << outcome.csvRows << ", requests "
              << (c.counted.empty() ? 0 : front.requests(c.counted)) << "\n";
  }
  if (c.mendAndRepeat) {
    EXPECT_TRUE(fs::exists(m_run.path() / "out" / "items.journal")) << "the journal is kept";
    FaultFront mended(mirabex::testing::sharedSandbox().address());
    const Outcome again = collect(mended);
    EXPECT_EQ(again.exitCode, cli::kExitOk) << again.err;
    EXPECT_EQ(again.csvRows, kRows);
  }
}

const std::string kAll = "";

INSTANTIATE_TEST_SUITE_P(
    Campaign, FaultTable,
    ::testing::Values(
        // 1. One item's call never answers, at the end of the run when nothing else is asked:
        // that row fails after its time limit and one retry; the run goes on and ends.
        TableCase{"OneItemCallHangs", [](FaultFront& f) { f.add("", callFor(kRows), hang()); },
                  cli::kExitSomeFailed, kRows - 1, "宝贝 " + itemId(kRows) + " 获取失败：", 1, callFor(kRows), 2,
                  "等待恢复"},
        TableCase{"AnEarlyItemCallHangs", [](FaultFront& f) { f.add("", callFor(2), hang()); },
                  cli::kExitSomeFailed, kRows - 1, "宝贝 " + itemId(2) + " 获取失败：", 1, callFor(2), 2,
                  "等待恢复"},
        // 2. Short trouble is waited out.
        TableCase{"BanOnEveryPairNamesItsTime",
                  [](FaultFront& f) {
                    f.add("", kItemCalls,
                          reply(200,
                                errorAnswer("7", "App Call Limited", "accesscontrol.limited-by-app-access-count",
                                            "This ban will last for 2 more seconds")),
                          1500ms);
                  },
                  cli::kExitOk, kRows, "所有App都被限制调用", 1, "", 0, "没有可用的App"},
        TableCase{
            "BanWithoutATime",
            [](FaultFront& f) { f.add("", kItemCalls, reply(200, errorAnswer("7", "App Call Limited")), 800ms); },
            cli::kExitOk, kRows, "", 0, "", 0, "没有可用的App"},
        TableCase{"PlatformSideFaultPasses",
                  [](FaultFront& f) {
                    f.add(
                        "", kItemCalls,
                        reply(200, errorAnswer("15", "Remote service error", "isp.top-remote-connection-timeout")),
                        1500ms);
                  },
                  cli::kExitOk, kRows, "", 0, "", 0, "获取失败"},
        TableCase{"PlatformSideFaultStaysForOneItem",
                  [](FaultFront& f) {
                    f.add("", callFor(5),
                          reply(200,
                                errorAnswer("15", "Remote service error", "isp.top-remote-connection-timeout")));
                  },
                  cli::kExitSomeFailed, kRows - 1, "宝贝 " + itemId(5) + " 获取失败：Remote service error [isp.",
                  1, callFor(5), 4},
        TableCase{"GatewayServerErrorSpell",
                  [](FaultFront& f) { f.add("", kGateway, reply(503, "<html>busy</html>", "text/html"), 2s); },
                  cli::kExitOk, kRows, "没有响应，等待恢复", 1, "", 0, "获取失败"},
        TableCase{"PictureHostServerErrorSpell",
                  [](FaultFront& f) { f.add("cdn", "/", reply(503, "<html>busy</html>", "text/html"), 2s); },
                  cli::kExitOk, kRows, "", 0, "", 0, "图片下载失败"},
        TableCase{"SilentGatewaySpellIsNoticedOnce", [](FaultFront& f) { f.add("", kGateway, hang(), 5s); },
                  cli::kExitOk, kRows, "没有响应，等待恢复", 1, "", 0, "获取失败"},
        // 4. A failed fetch that is no platform answer is named, once.
        TableCase{
            "OneItemGetsAPage",
            [](FaultFront& f) { f.add("", callFor(3), reply(200, "<html><body>hi</body></html>", "text/html")); },
            cli::kExitSomeFailed, kRows - 1, "宝贝 " + itemId(3) + " 获取失败：", 1, callFor(3), 2},
        TableCase{"OneItemIsRedirected",
                  [](FaultFront& f) { f.add("", callFor(4), reply(302, "moved", "text/plain")); },
                  cli::kExitSomeFailed, kRows - 1, "宝贝 " + itemId(4) + " 获取失败：", 1, callFor(4), 2},
        // 5. Nested documents fail without a tree many times their size.
        TableCase{"OneReplyNestedMillionsDeep",
                  [](FaultFront& f) { f.add("", callFor(6), reply(200, nestedDocument("item_get_response"))); },
                  cli::kExitSomeFailed, kRows - 1, "宝贝 " + itemId(6) + " 获取失败：", 1, callFor(6), 2, "",
                  false, 300},
        TableCase{"KeyPoolNestedMillionsDeep",
                  [](FaultFront& f) { f.add("", "app.xml", reply(200, nestedDocument("apps"))); },
                  cli::kExitNoKeys, -1, "", 0, kGateway, 0, "", false, 300},
        // 6. Key-pool documents.
        TableCase{"KeyPoolIsAPage",
                  [](FaultFront& f) {
                    f.add("", "app.xml",
                          reply(200, "<html><body><p>502 Bad Gateway</p></body></html>", "text/html"));
                  },
                  cli::kExitNoKeys, -1, "", 0, kGateway, 0},
        TableCase{"ManyBadPairsBeforeGoodOnes",
                  [](FaultFront& f) {
                    std::string pool = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<apps>\r\n";
                    for (int i = 0; i < 300; ++i) {
                      pool += "<app appkey=\"9900" + std::to_string(1000 + i) + "\" appsecret=\"bad\" />\r\n";
                    }
                    for (const auto& pair : mirabex::testing::sharedSandbox().catalogue().keyPairs()) {
                      pool += "<app appkey=\"" + pair.appKey + "\" appsecret=\"" + pair.appSecret + "\" />\r\n";
                    }
                    f.add("", "app.xml", reply(200, pool + "</apps>\r\n"));
                  },
                  cli::kExitOk, kRows, "", 0, kItemCalls, 300 + kRows + 5 * 5},
        // 7. Refusals every row would meet end the run at once, the journal kept.
        TableCase{"ThisAppMayNotCallTheItemInterface",
                  [](FaultFront& f) { f.add("", kItemCalls, reply(200, errorAnswer("22", "Invalid method"))); },
                  cli::kExitRefused, -1, "这个App不能调用宝贝接口", 1, kItemCalls, 2 * 5, "", true},
        TableCase{"ClockFarFromBeijingTime",
                  [](FaultFront& f) {
                    f.add("", kItemCalls,
                          reply(200, errorAnswer("31", "Invalid timestamp", "isv.invalid-parameter:timestamp")));
                  },
                  cli::kExitRefused, -1, "电脑的时钟与北京时间相差超过10分钟", 1, kItemCalls, 2 * 5},
        TableCase{"EveryFirstRowGetsTheSameCode",
                  [](FaultFront& f) { f.add("", kItemCalls, reply(200, errorAnswer("42", "Forbidden"))); },
                  cli::kExitRefused, -1, "前 10 个宝贝都获取失败", 1, kItemCalls, 10 + 5}),
    [](const ::testing::TestParamInfo<TableCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mirabex
