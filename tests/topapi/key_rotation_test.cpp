/*
 * Drives fetchItemResponse against the shared sandbox and a local canned gateway to pin down how a
 * worker's key index and the pool's current index move when a call fails. RotationTest varies
 * which pool positions the gateway accepts and where the worker starts. ErrorKindTest answers
 * every call with one error body and sorts error codes into rotating, row-failing, halting and
 * outage outcomes. Each test checks the outcome, both indices, the exact log lines at a fixed
 * clock and the number of gateway requests served. The counts rely on SetUp resetting the sandbox
 * before each test.
 */
#include "topapi/app_key_pool.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/catalogue.h"
#include "sandbox/sandbox_server.h"
#include "support/sandbox_environment.h"
#include "support/test_text.h"
#include "settings/network_endpoints.h"
#include "toolkit/http_client.h"
#include "toolkit/operation_log.h"
#include "toolkit/xml_document.h"

namespace mirabex {
namespace {

using namespace std::chrono_literals;
using testing::gbk;
using testing::resetSandbox;
using testing::sharedSandbox;

// Every context passes this as the gateway URL; the clients route it to the sandbox or the canned
// server, which is why recorded requests still show this host.
const Text kGateway = "http://gw.api.taobao.com/router/rest?";

// Collects every line fetchItemResponse writes. The mutex lets appendLogLine and lines() run on
// different threads, and lines() returns a copy, so a check never reads a vector while it is being
// appended to.
class RecordingLog : public OperationLogSink {
 public:
  void appendLogLine(const Text& line) override {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(line);
  }
  std::vector<Text> lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Text> m_lines;
};

// Whole log lines at the fixed local time 2013-04-25 07:42:46, spelt out here independently.
Text expectedLine(const char* utf8Message) {
  // Runs both the date prefix and the message through gbk() and ends the line with CRLF, so each
  // comparison is byte for byte against what the sink received.
  return gbk("2013\xE5\xB9\xB4"
             "4\xE6\x9C\x88"
             "25\xE6\x97\xA5"
             "7\xE6\x97\xB6"
             "42\xE5\x88\x86"
             "46\xE7\xA7\x92") +
         gbk(utf8Message) + "\r\n";
}
// Expected once each time a pair fails and the fetch goes on to another pair.
const char* const kNext = "  通过当前App参数调用'淘宝官方接口'失败！正在尝试下一组App";
// Expected once when no pair is left; in every exhausted case it follows the kNext lines, so three
// pairs give kNext, kNext, kNone.
const char* const kNone = " ####################没有可用的App=========== 【请联系软件商】";

// The shared sandbox serves the key pool and the gateway.
class KeyRotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSandbox();
    // The calls are signed at the fixed 2013 clock below, far outside the gateway's window.
    sharedSandbox().setCheckTimestampWindow(false);
  }

  // Sends every request, whatever host its URL names, to the sandbox's address; no CA file is set.
  HttpClient http() const {
    return HttpClient(HttpClientSettings{.connectTo = sharedSandbox().address(), .caFile = {}});
  }

  // The first `count` pairs the sandbox's pool document serves, in their positions.
  std::vector<AppKeyPair> servedPairs(int count) const {
    std::vector<AppKeyPair> pairs;
    for (const sandbox::KeyPair& pair : sharedSandbox().catalogue().keyPairs()) {
      // The loop walks the whole catalogue but keeps only the first `count` pairs, so asking for
      // more than are served returns all of them.
      if (static_cast<int>(pairs.size()) < count) {
        pairs.push_back({pair.appKey, pair.appSecret});
      }
    }
    return pairs;
  }

  // The first catalogue item; the sandbox gateway answers it with an item_get_response when a pair
  // it accepts signs the call.
  Text itemId() const { return sharedSandbox().catalogue().items().front().numIid; }

  // Pins the local time that calls are stamped with and that log lines begin with, so expectedLine
  // can spell those lines out exactly.
  const FixedClock m_clock{std::chrono::system_clock::now(), DateTime{2013, 4, 25, 7, 42, 46, 0}};
  RecordingLog m_log;
};

// One row of the rotation table. currentBefore is the pool's index set before the fetch.
// keyIndexAfter and currentAfter are the worker's index and the pool's index afterwards. lines
// lists the expected messages in order, and gatewayCalls counts the requests served.
struct RotationCase {
  const char* name;
  int pairs;               // the pool: that many pairs of the served document
  std::vector<int> valid;  // positions the gateway accepts
  int startIndex;          // the worker's key index
  int currentBefore;
  ItemFetchOutcome outcome;
  int keyIndexAfter;
  int currentAfter;
  std::vector<const char*> lines;
  int gatewayCalls;
};

class RotationTest : public KeyRotationTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(RotationTest, Rotates) {
  const RotationCase& c = GetParam();
  sharedSandbox().setValidKeyPairs(c.valid);
  AppKeyPool pool(servedPairs(c.pairs));
  pool.setCurrentIndex(c.currentBefore);
  const HttpClient client = http();
  XmlDocument document;
  int keyIndex = c.startIndex;

  // Example "SecondPairWorks": the worker starts at 1, pair 1 is refused and kNext is logged, then
  // pair 2 loads. keyIndex and the pool's index both end at 2 after two gateway calls.
  const ItemFetchOutcome outcome = fetchItemResponse(pool, keyIndex, itemId(), document,
                                                     ItemFetchContext{client, m_clock, kGateway, m_log, {}});

  EXPECT_EQ(outcome, c.outcome);
  EXPECT_EQ(keyIndex, c.keyIndexAfter);
  // Across the table, a loaded fetch sets the pool's index to the pair that worked (3 back to 1 in
  // the first row), while an exhausted fetch leaves it as it was.
  EXPECT_EQ(pool.currentIndex(), c.currentAfter);
  std::vector<Text> expected;
  for (const char* line : c.lines) {
    expected.push_back(expectedLine(line));
  }
  EXPECT_EQ(m_log.lines(), expected);
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), c.gatewayCalls);
  // The worker goes on with the response it holds: the item, or the last pair's error.
  if (outcome == ItemFetchOutcome::Loaded) {
    EXPECT_EQ(document.rootElementName(), "item_get_response");
    EXPECT_EQ(document.text("item_get_response/item/num_iid"), itemId());
  } else {
    EXPECT_EQ(document.rootElementName(), "error_response");
  }
}

using Outcome = ItemFetchOutcome;
// Example "StartingFromTheLastPairComesRound": with no valid pair and a start at 3, the fetch
// tries 3, wraps to 1, then tries 2, logging kNext twice and then kNone. keyIndex ends on 2, the
// last pair tried, after three calls.
INSTANTIATE_TEST_SUITE_P(
    KeyPool, RotationTest,
    ::testing::Values(
        RotationCase{"FirstPairWorksAndTheIndexMayMoveBack", 3, {1}, 1, 3, Outcome::Loaded, 1, 1, {}, 1},
        RotationCase{"SecondPairWorks", 3, {2}, 1, 1, Outcome::Loaded, 2, 2, {kNext}, 2},
        RotationCase{"EveryPairFails", 3, {}, 1, 1, Outcome::Exhausted, 3, 1, {kNext, kNext, kNone}, 3},
        RotationCase{"OnePairFails", 1, {}, 1, 1, Outcome::Exhausted, 1, 1, {kNone}, 1},
        // Rotation comes round to the pairs before the worker's, each tried once.
        RotationCase{
            "StartingFromTheLastPairComesRound", 3, {}, 3, 3, Outcome::Exhausted, 2, 3, {kNext, kNext, kNone}, 3},
        RotationCase{"OnlyTheLastPairWorks", 3, {3}, 1, 1, Outcome::Loaded, 3, 3, {kNext, kNext}, 3},
        RotationCase{"EarlierPairsAreTriedLast", 3, {1}, 2, 2, Outcome::Loaded, 1, 1, {kNext, kNext}, 3}),
    [](const ::testing::TestParamInfo<RotationCase>& caseInfo) { return std::string(caseInfo.param.name); });

// A gateway that answers every call with the same error, for the error kinds the sandbox does not make.
class CannedGateway {
 public:
  // The handler is registered before binding, the server binds a free loopback port, then serves
  // on its own thread. The constructor spins until the server is running, so no request can come
  // before it listens.
  CannedGateway() {
    m_server.Get("/router/rest", [this](const httplib::Request&, httplib::Response& response) {
      // The count is atomic and bumped outside the lock; only the body needs m_mutex, because
      // answer() may replace it from the test thread.
      ++m_calls;
      std::lock_guard lock(m_mutex);
      response.set_content(m_body, "text/xml;charset=UTF-8");
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~CannedGateway() {
    // Stopping first lets listen_after_bind return, so the join below can finish.
    m_server.stop();
    m_thread.join();
  }
  void answer(const std::string& utf8Body) {
    std::lock_guard lock(m_mutex);
    m_body = utf8Body;
  }
  int calls() const { return m_calls; }
  HttpClient client() const {
    // Points every URL at this server's port, so kGateway's host name still reaches it.
    return HttpClient(HttpClientSettings{.connectTo = "127.0.0.1:" + std::to_string(m_port), .caFile = {}});
  }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::string m_body;
  std::atomic<int> m_calls{0};
};

// Builds an error_response as the gateway sends it. sub_code and sub_msg are left out when empty,
// which is how the NoSubCode and NoSubMsg rows differ. A comment follows the root element.
std::string errorBody(const std::string& code, const std::string& msg, const std::string& subCode,
                      const std::string& subMsg) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><code>" + code + "</code><msg>" + msg + "</msg>";
  if (!subCode.empty()) body += "<sub_code>" + subCode + "</sub_code>";
  if (!subMsg.empty()) body += "<sub_msg>" + subMsg + "</sub_msg>";
  return body + "<request_id>5a1e0001</request_id></error_response><!--top050058.cm4-->";
}

// One canned error and what the fetch must make of it. The rows with isp. sub codes set calls to
// 4: they expect the error to be asked three more times before the row fails.
struct ErrorCase {
  const char* name;
  std::string code;
  std::string msg;
  std::string subCode;
  std::string subMsg;
  ItemFetchOutcome outcome;  // Exhausted: the error rotated through every pair
  const char* itemLine;      // the row's log line when the row fails on its own
  int calls = 1;             // a fault on the platform's side is asked again
};

class ErrorKindTest : public KeyRotationTest, public ::testing::WithParamInterface<ErrorCase> {};

// Only errors about the key or the app move on to the next pair; any other fails the row alone
// with the platform's words, and no index moves.
TEST_P(ErrorKindTest, OnlyKeyAndAppErrorsRotate) {
  const ErrorCase& c = GetParam();
  CannedGateway gateway;
  gateway.answer(errorBody(c.code, c.msg, c.subCode, c.subMsg));
  // Three pairs, with the worker at 1 and the pool's index at 2. Every branch below expects the
  // pool's index still at 2, whether or not the error rotates.
  AppKeyPool pool(std::vector<AppKeyPair>{{"12000001", "a"}, {"12000002", "b"}, {"12000003", "c"}});
  pool.setCurrentIndex(2);
  const HttpClient client = gateway.client();
  XmlDocument document;
  int keyIndex = 1;

  ItemFetchContext context{client, m_clock, kGateway, m_log, {}};
  // Shortens the pause between repeats of a platform-side error, so the four-call rows finish
  // quickly.
  context.platformRetryPause = 1ms;
  // Read only in the Halt branch, for the code and the message the run reports once.
  ItemFetchNote note;
  const ItemFetchOutcome outcome = fetchItemResponse(pool, keyIndex, "30000000001", document, context, &note);

  EXPECT_EQ(outcome, c.outcome);
  EXPECT_EQ(pool.currentIndex(), 2);
  if (c.outcome == ItemFetchOutcome::Exhausted) {
    // One call per pair, ending on pair 3, the last one tried.
    EXPECT_EQ(keyIndex, 3);
    EXPECT_EQ(gateway.calls(), 3);
    EXPECT_EQ(m_log.lines(), (std::vector<Text>{expectedLine(kNext), expectedLine(kNext), expectedLine(kNone)}));
  } else if (c.outcome == ItemFetchOutcome::Halt) {
    // Every row would meet it: no row line, the run says it once.
    EXPECT_EQ(gateway.calls(), 1);
    EXPECT_TRUE(m_log.lines().empty());
    EXPECT_EQ(note.code, c.code);
    EXPECT_NE(note.haltMessage.find(gbk(c.itemLine)), Text::npos) << note.haltMessage;
  } else {
    // A row failure keeps the worker on pair 1 and writes one line about the item, even after
    // repeated calls.
    EXPECT_EQ(keyIndex, 1);
    EXPECT_EQ(gateway.calls(), c.calls);
    EXPECT_EQ(m_log.lines(), std::vector<Text>{expectedLine(c.itemLine)});
  }
}

// Names for the two common outcomes, so the table rows read as what happens.
constexpr auto kRotates = ItemFetchOutcome::Exhausted;
constexpr auto kRowFails = ItemFetchOutcome::ItemError;

// Example "NoSubMsgGivesTheMsg": with sub_msg empty, the row line uses msg and brackets the
// sub_code. In "NoSubCodeGivesTheCode" both are empty, so the code 15 is bracketed instead. The
// rotating rows carry codes 7, 11, 24, 25, 28 and 29.
INSTANTIATE_TEST_SUITE_P(
    Gateway, ErrorKindTest,
    ::testing::Values(
        ErrorCase{"ItemNotFound", "15", "Remote service error", "isv.item-get-service-error:ITEM_NOT_FOUND",
                  "宝贝不存在", kRowFails,
                  "  宝贝 30000000001 获取失败：宝贝不存在 [isv.item-get-service-error:ITEM_NOT_FOUND]"},
        ErrorCase{"ItemDeleted", "15", "Remote service error", "isv.item-is-delete:invalid-numIid-or-iid",
                  "该商品已被删除", kRowFails,
                  "  宝贝 30000000001 获取失败：该商品已被删除 [isv.item-is-delete:invalid-numIid-or-iid]"},
        ErrorCase{"NoSubMsgGivesTheMsg", "15", "Remote service error", "isv.invalid-parameter:num_iid", "",
                  kRowFails, "  宝贝 30000000001 获取失败：Remote service error [isv.invalid-parameter:num_iid]"},
        ErrorCase{"PlatformSideServiceError", "15", "Remote service error", "isp.top-remote-connection-timeout",
                  "timeout", kRowFails, "  宝贝 30000000001 获取失败：timeout [isp.top-remote-connection-timeout]",
                  4},
        ErrorCase{"NoSubCodeGivesTheCode", "15", "Remote service error", "", "", kRowFails,
                  "  宝贝 30000000001 获取失败：Remote service error [15]"},
        ErrorCase{"MissingArguments", "40", "Missing required arguments:num_iid", "", "", kRowFails,
                  "  宝贝 30000000001 获取失败：Missing required arguments:num_iid [40]"},
        ErrorCase{"InvalidArguments", "41", "Invalid arguments:num_iid", "", "", kRowFails,
                  "  宝贝 30000000001 获取失败：Invalid arguments:num_iid [41]"},
        ErrorCase{"ParameterError", "43", "Parameter Error", "", "", kRowFails,
                  "  宝贝 30000000001 获取失败：Parameter Error [43]"},
        ErrorCase{"InvalidTimestamp", "31", "Invalid timestamp", "", "", ItemFetchOutcome::Halt,
                  "电脑的时钟与北京时间相差超过10分钟 [31]"},
        ErrorCase{"InvalidMethod", "22", "Invalid method", "", "", ItemFetchOutcome::Halt,
                  "这个App不能调用宝贝接口（taobao.item.get） [22]"},
        ErrorCase{"InvalidEncoding", "47", "Invalid encoding", "", "", ItemFetchOutcome::Halt,
                  "Invalid encoding [47]"},
        ErrorCase{"UnlistedCode", "520", "Something new", "isp.unknown-error", "", kRowFails,
                  "  宝贝 30000000001 获取失败：Something new [isp.unknown-error]", 4},
        ErrorCase{"ServiceUnavailable", "10", "Service Currently Unavailable", "", "", ItemFetchOutcome::Outage,
                  "  宝贝 30000000001 获取失败：Service Currently Unavailable [10]"},
        ErrorCase{"CallLimit", "7", "App Call Limited", "accesscontrol.limited-by-app-access-count",
                  "This ban will last for 71 more seconds", kRotates, nullptr},
        ErrorCase{"PermissionWithIsvSubCode", "11", "Insufficient isv permissions",
                  "isv.permission-api-package-limit", "scope ids is 11 12", kRotates, nullptr},
        ErrorCase{"MissingSignature", "24", "Missing signature", "", "", kRotates, nullptr},
        ErrorCase{"InvalidSignature", "25", "Invalid signature", "", "", kRotates, nullptr},
        ErrorCase{"MissingKey", "28", "Missing app key", "", "", kRotates, nullptr},
        ErrorCase{"InvalidKey", "29", "Invalid app Key", "", "", kRotates, nullptr}),
    [](const ::testing::TestParamInfo<ErrorCase>& caseInfo) { return std::string(caseInfo.param.name); });

// An id that is not a whole number fails its row before any request, so it costs no pair.
TEST_F(KeyRotationTest, AnIdThatIsNoNumberFailsWithoutARequest) {
  AppKeyPool pool(servedPairs(3));
  const HttpClient client = http();
  // Empty text, letters, a space on either side, a sign, a decimal point and a twenty-digit value
  // are all refused.
  for (const char* id : {"", "abc", "3000000000x", " 30000000001", "30000000001 ", "-30000000001", "3.5",
                         "99999999999999999999"}) {
    XmlDocument document;
    int keyIndex = 1;
    EXPECT_EQ(fetchItemResponse(pool, keyIndex, id, document, ItemFetchContext{client, m_clock, kGateway, m_log, {}}),
              ItemFetchOutcome::ItemError)
        << '"' << id << '"';
    EXPECT_EQ(keyIndex, 1);
  }
  // None of the eight ids reached the gateway, and each wrote one line.
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 0);
  ASSERT_EQ(m_log.lines().size(), 8u);
  // The id is written as given, so the empty id leaves two spaces between the words.
  EXPECT_EQ(m_log.lines()[0], expectedLine("  宝贝  获取失败：宝贝ID不是有效的数字"));
  EXPECT_EQ(m_log.lines()[1], expectedLine("  宝贝 abc 获取失败：宝贝ID不是有效的数字"));
}

TEST_F(KeyRotationTest, ItemErrorAfterARotationKeepsThePairItReached) {
  sharedSandbox().setLimitedKeyPairs({1});
  AppKeyPool pool(servedPairs(3));
  const HttpClient client = http();
  XmlDocument document;
  int keyIndex = 1;
  // Pair 1 is limited, so the fetch logs kNext and moves to pair 2, which reports the item
  // missing. The worker keeps pair 2, but the pool's index stays at 1 because nothing loaded.
  EXPECT_EQ(fetchItemResponse(pool, keyIndex, "39999999999", document,
                              ItemFetchContext{client, m_clock, kGateway, m_log, {}}),
            ItemFetchOutcome::ItemError);
  EXPECT_EQ(keyIndex, 2);
  EXPECT_EQ(pool.currentIndex(), 1);
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 2);
  EXPECT_EQ(m_log.lines(),
            (std::vector<Text>{expectedLine(kNext), expectedLine("  宝贝 39999999999 获取失败：宝贝不存在 "
                                                                 "[isv.item-get-service-error:ITEM_NOT_FOUND]")}));
}

// A paused run holds in the gate, so the next pair's request waits too; a stop there ends the fetch.
TEST_F(KeyRotationTest, EveryRequestPassesTheGate) {
  sharedSandbox().setValidKeyPairs({2});
  AppKeyPool pool(servedPairs(3));
  const HttpClient client = http();
  XmlDocument document;
  int keyIndex = 1;
  int asked = 0;
  // The gate answers true only the first time. Pair 1 is asked and refused; pair 2's request
  // consults the gate again, gets false, and the fetch stops without a kNext line.
  ItemFetchContext context{client, m_clock, kGateway, m_log, {}, [&asked] { return ++asked < 2; }};
  EXPECT_EQ(fetchItemResponse(pool, keyIndex, itemId(), document, context), ItemFetchOutcome::Stopped);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 1);
  EXPECT_TRUE(m_log.lines().empty());
  EXPECT_EQ(pool.currentIndex(), 1);
}

// The request must keep the gateway's host, put app_key first in the query, encode the blank after
// has_warranty as %20, and carry no raw space anywhere in its target.
TEST_F(KeyRotationTest, BlanksGoOutAsPercent20) {
  AppKeyPool pool(servedPairs(1));
  const HttpClient client = http();
  XmlDocument document;
  int keyIndex = 1;
  ASSERT_EQ(fetchItemResponse(pool, keyIndex, itemId(), document,
                              ItemFetchContext{client, m_clock, kGateway, m_log, {}}),
            ItemFetchOutcome::Loaded);
  const std::vector<sandbox::RecordedRequest> requests = sharedSandbox().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].host, "gw.api.taobao.com");
  EXPECT_EQ(requests[0].target.rfind("/router/rest?app_key=", 0), 0u) << requests[0].target;
  EXPECT_NE(requests[0].target.find("has_warranty%20&"), std::string::npos);
  EXPECT_EQ(requests[0].target.find(' '), std::string::npos);
}

// A call that brings no answer of the platform's fails the row with a line naming why, and costs
// no pair.
TEST_F(KeyRotationTest, AFailedCallFailsTheRowNamingWhy) {
  // Every gateway request is cut off, so the platform never answers.
  sharedSandbox().setFault("gateway", sandbox::Fault::Reset);
  AppKeyPool pool(servedPairs(3));
  const HttpClient client = http();
  XmlDocument document;
  int keyIndex = 2;
  EXPECT_EQ(fetchItemResponse(pool, keyIndex, itemId(), document,
                              ItemFetchContext{client, m_clock, kGateway, m_log, {}}),
            ItemFetchOutcome::ItemError);
  // Both indices stay where they were: the worker on 2, the pool on 1.
  EXPECT_EQ(keyIndex, 2);
  EXPECT_EQ(pool.currentIndex(), 1);
  EXPECT_EQ(m_log.lines(), std::vector<Text>{expectedLine(
                               ("  宝贝 " + itemId() + " 获取失败：淘宝接口没有回复（连接中断或超时）").c_str())});
}

// The signed query must not travel on to another host; the redirect is a failed call, which
// costs no pair.
TEST_F(KeyRotationTest, ARedirectedCallFailsWithoutFollowingIt) {
  sharedSandbox().setFault("gateway", sandbox::Fault::RedirectAway);
  AppKeyPool pool(servedPairs(3));
  const HttpClient client = http();
  XmlDocument document;
  int keyIndex = 1;
  EXPECT_EQ(fetchItemResponse(pool, keyIndex, itemId(), document,
                              ItemFetchContext{client, m_clock, kGateway, m_log, {}}),
            ItemFetchOutcome::ItemError);
  EXPECT_EQ(keyIndex, 1);
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 1);
  // The redirect target got no request; the line names the 302 status.
  EXPECT_EQ(sharedSandbox().servedCountOnHost("gateway", sandbox::kRedirectHost), 0);
  ASSERT_EQ(m_log.lines().size(), 1u);
  EXPECT_NE(m_log.lines()[0].find(gbk("（HTTP 302）")), Text::npos);
}

// A pair without a secret signs nothing: it is passed over for good without a request.
TEST_F(KeyRotationTest, PairWithoutSecretSendsNothing) {
  sharedSandbox().setValidKeyPairs({2});
  // Pair 1 has a key but an empty secret; pair 2 is the second served pair, which the gateway
  // accepts.
  AppKeyPool pool(std::vector<AppKeyPair>{{"12000001", ""}, servedPairs(2)[1]});
  const HttpClient client = http();
  XmlDocument document;
  int keyIndex = 1;
  EXPECT_EQ(fetchItemResponse(pool, keyIndex, itemId(), document,
                              ItemFetchContext{client, m_clock, kGateway, m_log, {}}),
            ItemFetchOutcome::Loaded);
  // Only pair 2's request was sent; bad(1) keeps pair 1 passed over by later fetches.
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 1);
  EXPECT_TRUE(pool.bad(1));
  EXPECT_EQ(keyIndex, 2);
}

// A pair refused for its key is bad for every worker: a later fetch starting on it passes it over.
TEST_F(KeyRotationTest, APairFoundBadIsNotAskedAgain) {
  sharedSandbox().setValidKeyPairs({3});
  AppKeyPool pool(servedPairs(3));
  const HttpClient client = http();
  for (int fetch = 0; fetch < 3; ++fetch) {
    XmlDocument document;
    int keyIndex = 1;
    EXPECT_EQ(fetchItemResponse(pool, keyIndex, itemId(), document,
                                ItemFetchContext{client, m_clock, kGateway, m_log, {}}),
              ItemFetchOutcome::Loaded);
  }
  // The first fetch costs three calls (1, 2 refused, 3 loads). Each later fetch skips the bad
  // pairs 1 and 2 and costs one call, so the total is 3 + 1 + 1.
  EXPECT_EQ(sharedSandbox().servedCount("gateway"), 2 + 3);
}

// A call-limit answer rests the pair for the time it names; with every pair resting the fetch
// waits for the first to be free instead of failing.
TEST_F(KeyRotationTest, ABanRestsThePairForTheTimeItNames) {
  // banSeconds takes the number from the ban wording and gives -1 when there is none.
  EXPECT_EQ(banSeconds("This ban will last for 71 more seconds"), 71);
  EXPECT_EQ(banSeconds("This ban will last for x more seconds"), -1);
  EXPECT_EQ(banSeconds(""), -1);
  CannedGateway gateway;
  gateway.answer(errorBody("7", "App Call Limited", "accesscontrol.limited-by-app-access-count",
                           "This ban will last for 71 more seconds"));
  AppKeyPool pool(std::vector<AppKeyPair>{{"12000001", "a"}, {"12000002", "b"}});
  const HttpClient client = gateway.client();
  std::vector<std::chrono::seconds> waits;
  ItemFetchContext context{client, m_clock, kGateway, m_log, {}};
  // awaitPairs receives the time the earliest resting pair is free. The test records how far off
  // that is and returns false, which ends the fetch as Stopped.
  context.awaitPairs = [&](AppKeyPool::Clock::time_point until) {
    waits.push_back(std::chrono::round<std::chrono::seconds>(until - AppKeyPool::Clock::now()));
    return false;  // the run ended meanwhile
  };
  XmlDocument document;
  int keyIndex = 1;
  EXPECT_EQ(fetchItemResponse(pool, keyIndex, "30000000001", document, context), ItemFetchOutcome::Stopped);
  // Both pairs got the 71-second ban: two calls, then one wait of about 71 seconds.
  EXPECT_EQ(waits, std::vector<std::chrono::seconds>{std::chrono::seconds(71)});
  EXPECT_EQ(gateway.calls(), 2);
  // A ban rests the pair for a time but does not mark it bad.
  EXPECT_FALSE(pool.bad(1));
}

// "Service unavailable" is the gateway being down, not the pair: the call waits for the gateway
// and goes again with the same pair, without rotating or a line about the App.
TEST_F(KeyRotationTest, AnUnavailableGatewayIsWaitedForWithTheSamePair) {
  sharedSandbox().setFault("gateway", sandbox::Fault::Unavailable);
  AppKeyPool pool(servedPairs(3));
  HttpClientSettings settings{.connectTo = sharedSandbox().address(), .caFile = {}};
  // Short cool-down and probe delays let the wait notice the recovery soon after 400 ms. The
  // client is also given its own HostHealth.
  settings.coolDown = 50ms;
  settings.longestProbeDelay = 100ms;
  settings.hostHealth = std::make_shared<HostHealth>();
  const HttpClient client(settings);
  std::jthread recovery([] {
    std::this_thread::sleep_for(400ms);
    sharedSandbox().setFault("gateway", sandbox::Fault::None);
  });
  int waits = 0;
  ItemFetchContext context{client, m_clock, kGateway, m_log, {}};
  // Entered with the host already marked down. It waits until a probe answers and returns true, so
  // the fetch goes again with the same pair.
  context.awaitGateway = [&](const Text& url, const std::function<bool()>& probe) {
    ++waits;
    EXPECT_TRUE(client.hostDown(url));
    return client.waitForHost(url, {}, {}, probe) == HostWait::Answering;
  };
  XmlDocument document;
  int keyIndex = 1;
  EXPECT_EQ(fetchItemResponse(pool, keyIndex, itemId(), document, context), ItemFetchOutcome::Loaded);
  EXPECT_EQ(document.text("item_get_response/item/num_iid"), itemId());
  EXPECT_EQ(keyIndex, 1);
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(m_log.lines().empty());
  // The first call, at least one probe, and the call again.
  EXPECT_GE(sharedSandbox().servedCount("gateway"), 3);
}

TEST_F(KeyRotationTest, StopIsNoReasonToRotate) {
  // The gateway never answers, so only the stop token can end the call.
  sharedSandbox().setFault("gateway", sandbox::Fault::Hang);
  AppKeyPool pool(servedPairs(3));
  pool.setCurrentIndex(2);
  const HttpClient client = http();
  XmlDocument document;
  int keyIndex = 1;
  std::stop_source stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(fetchItemResponse(pool, keyIndex, itemId(), document,
                              ItemFetchContext{client, m_clock, kGateway, m_log, stop.get_token()}),
            ItemFetchOutcome::Stopped);
  // The stop at 200 ms ends the fetch well inside this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(keyIndex, 1);
  // A stop moves neither index and writes no line.
  EXPECT_EQ(pool.currentIndex(), 2);
  EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(KeyRotationTest, StoppedBeforehandFetchesNothingUsable) {
  AppKeyPool pool(servedPairs(3));
  const HttpClient client = http();
  XmlDocument document;
  int keyIndex = 1;
  std::stop_source stop;
  // Requested before the call, so the fetch is already stopped when it begins.
  stop.request_stop();
  EXPECT_EQ(fetchItemResponse(pool, keyIndex, itemId(), document,
                              ItemFetchContext{client, m_clock, kGateway, m_log, stop.get_token()}),
            ItemFetchOutcome::Stopped);
  EXPECT_TRUE(m_log.lines().empty());
}

// The gateway keeps China time; a machine in another zone must still stamp its calls so that they pass.
TEST_F(KeyRotationTest, RealClockPassesTheTimestampWindowInAnyZone) {
  sharedSandbox().setCheckTimestampWindow(true);
  // TZ is saved because setenv changes it for the whole process, and it is restored after the
  // loop.
  const char* const oldZone = std::getenv("TZ");
  const std::optional<std::string> saved = oldZone ? std::optional<std::string>(oldZone) : std::nullopt;
  // Offsets of zero, five hours west with daylight time, and nine hours east of UTC.
  for (const char* zone : {"UTC0", "EST5EDT", "JST-9"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    AppKeyPool pool(servedPairs(1));
    const HttpClient client = http();
    XmlDocument document;
    int keyIndex = 1;
    EXPECT_EQ(fetchItemResponse(pool, keyIndex, itemId(), document,
                                ItemFetchContext{client, systemClock(), kGateway, m_log, {}}),
              ItemFetchOutcome::Loaded)
        << zone;
    EXPECT_EQ(document.rootElementName(), "item_get_response") << zone << ": " << document.text("@1/sub_msg");
  }
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// There is no default key pool host: the sandbox's, routed there like every host.
Text sandboxConfigServerBase() {
  NetworkEndpoints endpoints;
  endpoints.keyPool = "http://config.sandbox.test";
  endpoints.gateway = "http://gw.api.taobao.com";
  return endpoints.configServerBase();
}

TEST_F(KeyRotationTest, LoadsThePoolFromTheConfigurationServer) {
  AppKeyPool pool;
  ASSERT_TRUE(pool.load(http(), sandboxConfigServerBase()));
  const std::vector<sandbox::RecordedRequest> requests = sharedSandbox().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, "keypool");
  // The pool document is fetched once, at this exact path, double slash included.
  EXPECT_EQ(requests[0].target, "/qelt_api//app.xml");

  // The pool must hold the first five served pairs in order, with nothing more.
  const std::vector<AppKeyPair> expected = servedPairs(5);
  ASSERT_EQ(pool.pairCount(), static_cast<int>(expected.size()));
  for (int i = 1; i <= pool.pairCount(); ++i) {
    EXPECT_EQ(pool.pair(i).appKey, expected[static_cast<std::size_t>(i - 1)].appKey);
    EXPECT_EQ(pool.pair(i).appSecret, expected[static_cast<std::size_t>(i - 1)].appSecret);
  }
  EXPECT_EQ(pool.currentIndex(), 1);
}

TEST_F(KeyRotationTest, UnusablePoolDocumentLeavesThePoolEmpty) {
  for (const sandbox::Fault fault :
       {sandbox::Fault::NotXml, sandbox::Fault::Reset, sandbox::Fault::RedirectAway, sandbox::Fault::GiantBody}) {
    sharedSandbox().setFault("keypool", fault);
    AppKeyPool pool;
    EXPECT_FALSE(pool.load(http(), sandboxConfigServerBase())) << static_cast<int>(fault);
    EXPECT_TRUE(pool.empty());
  }
  // The key pool redirect was never followed to the other host.
  EXPECT_EQ(sharedSandbox().servedCountOnHost("keypool", sandbox::kRedirectHost), 0);
}

}  // namespace
}  // namespace mirabex
