/*
 * Tests the address probe: how an address typed into the box is classified in single-item,
 * category and shop mode, what it adds to the list and which log lines it writes. The tests also
 * cover the helpers that parse page counts and normalise typed addresses. Most tests drive a
 * ProbeRig against the shared sandbox, using faults and latency to force failures and overlapping
 * presses. Others serve fixed pages from a local PageServer to control the page-info text or the
 * https host. After a press, a test waits for the probe, and for any crawl it starts, before
 * checking the host's probe results, messages, the list's rows and the probe's crawlState().
 */
#include "itemlist/address_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/crawl_fixture.h"
#include "support/page_server.h"
#include "itemlist/crawl_state.h"
#include "toolkit/gbk_codec.h"

namespace mirabex::testing {
namespace {

// Test-local names for the three modes, which modeWord turns into the GBK words the probe expects.
enum class Mode { Single, Category, Shop };

const Text& modeWord(Mode mode) {
  switch (mode) {
    case Mode::Single:
      return singleItemModeWord();
    case Mode::Category:
      return categoryModeWord();
    case Mode::Shop:
      return shopModeWord();
  }
  // Reached only for a value outside the enum; without it the function could end without
  // returning.
  return shopModeWord();
}

struct AddressCase {
  const char* name;
  Mode mode;
  const char* address;
  ProbeResult result;
  const char* shopHost;
  CategoryKind categoryKind;
  const char* categoryId;
  // The probe's own log lines, which come before any crawler line; nullopt leaves them unchecked.
  std::optional<std::vector<const char*>> probeMessages;
  int rows;
  // The sandbox's connections for this kind are reset, so the probe's fetch fails.
  const char* faultKind = nullptr;  // a request kind whose connections are reset
};

const char* const kItemError = "  地址输入不正确，未识别到宝贝！";
const char* const kShopError = "  店铺地址输入不正确，未识别到宝贝！";
const char* const kCategoryError = "  分类地址输入不正确，未识别到宝贝！";
const char* const kNoPages = "  该分类未识别到宝贝！";

// In each row, result, rows and crawl state are the expected outcome. shopHost is checked only
// outside single-item mode, and categoryKind and categoryId come from the category parse. The scid
// rows with the id right after '?' or at the very end expect the kind Scid, no id read and nothing
// found.
const AddressCase kAddressCases[] = {
    {"ItemPage", Mode::Single, "http://item.taobao.com/item.htm?id=30000000001", ProbeResult::RowAdded, "",
     CategoryKind::None, "", std::vector<const char*>{}, 1},
    {"MallItemPage", Mode::Single, "http://detail.tmall.com/item.htm?id=20000000010", ProbeResult::RowAdded, "",
     CategoryKind::None, "", std::vector<const char*>{}, 1},
    {"ItemPageWithoutTitle", Mode::Single, "http://item.taobao.com/item.htm?id=20000000004",
     ProbeResult::NothingFound, "", CategoryKind::None, "", std::vector<const char*>{kItemError}, 0},
    {"UnknownItem", Mode::Single, "http://item.taobao.com/item.htm?id=123", ProbeResult::NothingFound, "",
     CategoryKind::None, "", std::vector<const char*>{kItemError}, 0},
    {"ItemFetchFails", Mode::Single, "http://item.taobao.com/item.htm?id=30000000001", ProbeResult::NothingFound,
     "", CategoryKind::None, "", std::vector<const char*>{kItemError}, 0, "item"},
    {"ShopOfOnePage", Mode::Shop, "http://shop1002.taobao.com/", ProbeResult::CrawlStarted, "shop1002.taobao.com",
     CategoryKind::None, "",
     std::vector<const char*>{"  共搜索到：12 个商品", "  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"},
     12},
    {"ShopWithPathAndSpaces", Mode::Shop, "http:// shop1001.taobao.com /index.htm", ProbeResult::CrawlStarted,
     "shop1001.taobao.com", CategoryKind::None, "",
     std::vector<const char*>{"  共搜索到：60 个商品", "  宝贝页码从第 1 页到第  3  页下载，总页码数是 3 页！"},
     60},
    {"ItemAddressInShopMode", Mode::Shop, "http://item.taobao.com/item.htm?id=30000000001",
     ProbeResult::NothingFound, "item.taobao.com", CategoryKind::None, "", std::vector<const char*>{kShopError},
     0},
    {"MallAddressInShopMode", Mode::Shop, "http://detail.tmall.com/item.htm?id=20000000010",
     ProbeResult::NothingFound, "detail.tmall.com", CategoryKind::None, "", std::vector<const char*>{kShopError},
     0},
    // An address pasted without its scheme is taken as https, the shop host read from it all the same.
    {"ShopWithoutScheme", Mode::Shop, "shop1002.taobao.com/", ProbeResult::CrawlStarted, "shop1002.taobao.com",
     CategoryKind::None, "",
     std::vector<const char*>{"  共搜索到：12 个商品", "  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"},
     12},
    // The host after "https://" is the shop's host like the one after "http://".
    {"HttpsItemAddressInShopMode", Mode::Shop, "https://item.taobao.com/item.htm?id=30000000001",
     ProbeResult::NothingFound, "item.taobao.com", CategoryKind::None, "", std::vector<const char*>{kShopError},
     0},
    // A shop named by its host alone is its front page.
    {"BareShopHost", Mode::Shop, "http://shop1002.taobao.com", ProbeResult::CrawlStarted, "shop1002.taobao.com",
     CategoryKind::None, "",
     std::vector<const char*>{"  共搜索到：12 个商品", "  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"},
     12},
    {"ShopWithoutPageInfo", Mode::Shop, "http://shop1005.taobao.com/", ProbeResult::NothingFound,
     "shop1005.taobao.com", CategoryKind::None, "", std::vector<const char*>{"  共搜索到：0 个商品", kNoPages}, 0},
    {"ShopPageFails", Mode::Shop, "http://shop1002.taobao.com/", ProbeResult::NothingFound, "shop1002.taobao.com",
     CategoryKind::None, "", std::vector<const char*>{kShopError, "  共搜索到： 个商品", kNoPages}, 0, "shop"},
    {"Scid", Mode::Category, "http://shop1001.taobao.com/search.htm?search=y&scid=5001&viewType=grid",
     ProbeResult::CrawlStarted, "shop1001.taobao.com", CategoryKind::Scid, "5001",
     std::vector<const char*>{"  共搜索到：25 个商品", "  宝贝页码从第 1 页到第  2  页下载，总页码数是 2 页！"},
     25},
    {"CatId", Mode::Category, "http://shop1001.taobao.com/search.htm?search=y&catId=6001&orderType=_hotsell",
     ProbeResult::CrawlStarted, "shop1001.taobao.com", CategoryKind::CatId, "6001",
     std::vector<const char*>{"  共搜索到：20 个商品", "  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"},
     20},
    {"CategoryPath", Mode::Category, "http://shop1001.taobao.com/category-7001.htm", ProbeResult::CrawlStarted,
     "shop1001.taobao.com", CategoryKind::CatId, "7001",
     std::vector<const char*>{"  共搜索到：15 个商品", "  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"},
     15},
    {"CategoryPathOnWangpu", Mode::Category, "http://shop1002.taobao.com/category-7002.htm",
     ProbeResult::CrawlStarted, "shop1002.taobao.com", CategoryKind::CatId, "7002", std::nullopt, 6},
    // catId is tested after scid and wins.
    {"ScidAndCatId", Mode::Category, "http://shop1001.taobao.com/search.htm?search=y&scid=5001&catId=6001&x=1",
     ProbeResult::CrawlStarted, "shop1001.taobao.com", CategoryKind::CatId, "6001", std::nullopt, 20},
    {"ScidRightAfterQuestionMark", Mode::Category, "http://shop1001.taobao.com/search.htm?scid=5001&search=y",
     ProbeResult::NothingFound, "", CategoryKind::Scid, "", std::vector<const char*>{kCategoryError}, 0},
    {"ScidValueAtTheEnd", Mode::Category, "http://shop1001.taobao.com/search.htm?search=y&scid=5001",
     ProbeResult::NothingFound, "", CategoryKind::Scid, "", std::vector<const char*>{kCategoryError}, 0},
    {"NoCategoryForm", Mode::Category, "http://shop1001.taobao.com/", ProbeResult::NothingFound, "",
     CategoryKind::None, "", std::vector<const char*>{kCategoryError}, 0},
    {"CategoryPageFails", Mode::Category, "http://shop1001.taobao.com/category-7001.htm",
     ProbeResult::NothingFound, "shop1001.taobao.com", CategoryKind::CatId, "7001",
     std::vector<const char*>{"  店铺地址输入不正确，未识别到宝贝！1", "  共搜索到： 个商品", kNoPages}, 0,
     "category"},
};

class AddressProbeTest : public ::testing::TestWithParam<AddressCase> {
 protected:
  void SetUp() override { resetSandbox(); }
  // Resetting after each case as well as before it keeps a case's fault or latency out of the
  // tests that follow.
  void TearDown() override { resetSandbox(); }
};

TEST_P(AddressProbeTest, ClassifiesProbesAndCrawls) {
  const AddressCase& c = GetParam();
  // Injecting the fault before the rig is made means the probe's first fetch of that kind already
  // fails.
  if (c.faultKind != nullptr) sharedSandbox().setFault(c.faultKind, sandbox::Fault::Reset);
  ProbeRig rig;
  ASSERT_EQ(rig.addAndWait(c.address, modeWord(c.mode)), AddOutcome::ProbeStarted);

  // Each press yields exactly one probe result, whether or not a crawl follows.
  EXPECT_EQ(rig.host.probeResults(), std::vector<ProbeResult>{c.result});
  EXPECT_EQ(rig.list.count(), c.rows);
  const CrawlState state = rig.probe.crawlState();
  EXPECT_EQ(state.categoryKind, c.categoryKind);
  EXPECT_EQ(state.categoryId, c.categoryId);
  if (c.mode != Mode::Single) {
    EXPECT_EQ(state.shopHost, c.shopHost);
  }
  if (c.result == ProbeResult::CrawlStarted) {
    // A started crawl has claimed every page it counted, because addAndWait waits for the crawl
    // too.
    EXPECT_EQ(state.pagesClaimed, state.pageTotal);
  }

  if (c.probeMessages) {
    std::vector<Text> expected;
    for (const char* message : *c.probeMessages) expected.push_back(gbk(message));
    std::vector<Text> messages = rig.host.messages();
    // Crawler lines follow the probe's own lines, so only the leading lines are compared; for
    // example, ShopOfOnePage keeps its first two lines.
    if (c.result == ProbeResult::CrawlStarted && messages.size() > expected.size())
      messages.resize(expected.size());
    EXPECT_EQ(messages, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, AddressProbeTest, ::testing::ValuesIn(kAddressCases),
                         [](const ::testing::TestParamInfo<AddressCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

TEST(AddressProbeSingleItem, AppendsTitleTypedAddressAndIdWithoutPrice) {
  resetSandbox();
  ProbeRig rig;
  // The address cell is the box text as typed, not an address rebuilt from the id.
  const std::string address = "http://item.taobao.com/item.htm?spm=a1z10&id=30000000002";
  rig.addAndWait(address, singleItemModeWord());
  ASSERT_EQ(rig.list.count(), 1);
  const ItemRow row = rig.list.row(0);
  const sandbox::SandboxItem item = *sharedSandbox().catalogue().item("30000000002");
  // The expected title is the sandbox item's UTF-8 title with the site suffix, converted to GBK as
  // the list stores it.
  EXPECT_EQ(row.title, gbk(item.titleUtf8 + "-淘宝网"));
  EXPECT_EQ(row.itemId, "30000000002");
  EXPECT_EQ(row.itemUrl, address);
  EXPECT_EQ(row.price, "");
  EXPECT_TRUE(rig.host.messages().empty());

  // The same item again, by another address: one row, and the log says why.
  rig.addAndWait("http://item.taobao.com/item.htm?id=30000000002", singleItemModeWord());
  // The same id through a shorter address is caught by id, so the count stays at 1.
  EXPECT_EQ(rig.list.count(), 1);
  EXPECT_EQ(rig.host.probeResults().back(), ProbeResult::AlreadyListed);
  EXPECT_EQ(rig.host.messages(), std::vector<Text>{gbk("  宝贝 30000000002 已在列表中")});
}

struct IgnoredCase {
  const char* name;
  const char* address;
  Text mode;
};

TEST(AddressProbeIgnored, BlankBoxOrNoModeDoesNothing) {
  resetSandbox();
  // Both blank boxes and a missing or unknown mode word must be turned away before any network
  // work starts.
  const IgnoredCase cases[] = {
      {"empty", "", shopModeWord()},
      {"spaces", "   ", shopModeWord()},
      {"full-width spaces", "\xE3\x80\x80 \xE3\x80\x80", singleItemModeWord()},
      {"no mode yet", "http://shop1002.taobao.com/", Text{}},
      {"unknown mode", "http://shop1002.taobao.com/", gbk("宝贝")},
  };
  for (const IgnoredCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRig rig;
    // Addresses are converted from UTF-8 to GBK as the window would pass them, including the
    // full-width spaces.
    EXPECT_EQ(rig.probe.AddToList(gbk(c.address), c.mode), AddOutcome::Ignored);
    EXPECT_FALSE(rig.probe.probeRunning());
    EXPECT_TRUE(rig.host.lines().empty());
    EXPECT_TRUE(rig.host.probeResults().empty());
  }
  // No case reached the sandbox at all, checked once after every rig is gone.
  EXPECT_TRUE(sharedSandbox().requests().empty());
}

TEST(AddressProbeConcurrency, SecondCrawlIsRefusedWhileSingleItemsStillGoIn) {
  resetSandbox();
  // The 300 ms delay on shop pages keeps the first probe running long enough for the second press
  // to find it busy.
  sharedSandbox().setLatencyMs("shop", 300);
  ProbeRig rig;
  ASSERT_EQ(rig.probe.AddToList(gbk("http://shop1001.taobao.com/"), shopModeWord()), AddOutcome::ProbeStarted);
  // A second press while the probe itself still runs is not taken.
  EXPECT_EQ(rig.probe.AddToList(gbk("http://shop1002.taobao.com/"), shopModeWord()), AddOutcome::ProbeBusy);
  while (rig.probe.probeRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The poll returns once the probe has ended and the crawl it started has taken over.
  ASSERT_TRUE(rig.probe.crawlRunning());

  EXPECT_EQ(rig.probe.AddToList(gbk("http://shop1002.taobao.com/category-7002.htm"), categoryModeWord()),
            AddOutcome::CrawlBusy);
  EXPECT_EQ(rig.probe.AddToList(gbk("http://shop1002.taobao.com/"), shopModeWord()), AddOutcome::CrawlBusy);
  // Each of the two refused presses logs one busy line; the crawl still belongs to shop1001.
  EXPECT_EQ(rig.host.messagesContaining(gbk("正在读取中")).size(), 2u);
  EXPECT_EQ(rig.probe.crawlState().shopHost, "shop1001.taobao.com");

  // A single item starts its own probe even while a shop crawl runs.
  ASSERT_EQ(rig.probe.AddToList(gbk("http://item.taobao.com/item.htm?id=30000000001"), singleItemModeWord()),
            AddOutcome::ProbeStarted);
  ASSERT_TRUE(rig.waitUntilIdle());

  // The single item is one of the shop's: whichever came second was not added again.
  EXPECT_EQ(rig.list.count(), 60);
  EXPECT_EQ(rig.host.messagesContaining(gbk("  宝贝 30000000001 已在列表中")).size(), 1u);
  EXPECT_EQ(sharedSandbox().servedCountOnHost("shop", "shop1002.taobao.com"), 0);
  EXPECT_EQ(sharedSandbox().servedCount("category"), 0);
  // shop1001 has three pages, so the crawl asked for exactly three search pages and nothing for
  // the refused addresses.
  EXPECT_EQ(sharedSandbox().servedCountOnHost("shop", "shop1001.taobao.com", "/search.htm?&pageNum="), 3);
  EXPECT_EQ(rig.host.crawlsFinished(), 1);

  // Once the crawl has ended a new one starts as usual.
  rig.addAndWait("http://shop1002.taobao.com/", shopModeWord());
  // The new crawl adds shop1002's 12 items: 60 + 12 = 72.
  EXPECT_EQ(rig.list.count(), 72);
  EXPECT_EQ(rig.host.crawlsFinished(), 2);
  resetSandbox();
}

TEST(AddressProbeConcurrency, ProbeFetchDoesNotRunOnTheCallersThread) {
  resetSandbox();
  // A hung shop fetch would block the caller if AddToList fetched on its own thread.
  sharedSandbox().setFault("shop", sandbox::Fault::Hang);
  std::optional<ProbeRig> rig(std::in_place);
  const auto pressed = std::chrono::steady_clock::now();
  EXPECT_EQ(rig->probe.AddToList(gbk("http://shop1002.taobao.com/"), shopModeWord()), AddOutcome::ProbeStarted);
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(5));
  EXPECT_TRUE(rig->probe.probeRunning());
  while (sharedSandbox().servedCount("shop") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Shutting down abandons the hung fetch instead of waiting out its 90-second time-out.
  const auto closing = std::chrono::steady_clock::now();
  // Destroying the rig must return promptly even though the fetch never answers.
  rig.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(30));
  resetSandbox();
}

TEST(PageCountOf, TakesOnlyAWholeDecimalNumberAfterTheLastSlash) {
  const struct {
    const char* text;
    long long count;
  } cases[] = {
      {"1/25", 25},
      {"1/ 25", 25},
      {"1/2/9", 9},
      {"1/10001", 10001},
      {"1/99999999999999999999999", std::numeric_limits<long long>::max()},
      {"25", 0},
      {"", 0},
      {"1/", 0},
      {"1/0", 0},
      {"1/1e9", 0},
      {"1/12x", 0},
      {"1/-3", 0},
      {"1/+3", 0},
      {"1/2.5", 0},
      {"1/inf", 0},
      {"1/nan", 0},
  };
  // Cases: a space after the slash is allowed; a value too big for long long clamps to its
  // maximum; no slash, zero, signs, exponents, fractions, trailing letters, inf and nan all give
  // 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pageCountOf(c.text), c.count);
  }
}

TEST(PageAddressOf, FetchesEveryPastedFormWithTheSchemeTypedOrHttps) {
  const struct {
    const char* typed;
    const char* fetched;
  } cases[] = {
      {"http://item.taobao.com/item.htm?id=1", "http://item.taobao.com/item.htm?id=1"},
      {"https://item.taobao.com/item.htm?id=1", "https://item.taobao.com/item.htm?id=1"},
      {"  HTTPS://Item.taobao.com/item.htm?id=1#detail ", "https://Item.taobao.com/item.htm?id=1#detail"},
      {"Http://shop1.taobao.com", "http://shop1.taobao.com/"},
      {"//shop1.taobao.com/index.htm", "https://shop1.taobao.com/index.htm"},
      {"shop1.taobao.com", "https://shop1.taobao.com/"},
      {"shop1.taobao.com?spm=a1z10", "https://shop1.taobao.com/?spm=a1z10"},
      {"shop1.taobao.com#list", "https://shop1.taobao.com/#list"},
      {"item.taobao.com/item.htm?spm=a&id=1&ns=1", "https://item.taobao.com/item.htm?spm=a&id=1&ns=1"},
  };
  // The scheme is lower-cased but the host keeps its case; a bare host gains "/" before any query
  // or fragment; a fragment is kept; "//" or no scheme becomes https.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(pageAddressOf(c.typed), c.fetched);
    // The shop host is read from every form.
    EXPECT_FALSE(shopAddressOf(pageAddressOf(c.typed)).host.empty());
  }
}

// A shop's first page with a page-info text of the case's own, served from loopback.
std::string pageWithPageInfo(const std::string& pageInfo) {
  // Only the result count (7) and the page-info span matter; any target on the server gets this
  // same page.
  return utf8ToGbk("共搜索到<span>7</span>个符合条件的商品。<span class=\"page-info\">" + pageInfo + "</span>");
}

struct PageInfoCase {
  const char* name;
  const char* pageInfo;
  ProbeResult result;
  int pageTotal;  // of the crawl; 0 when none starts
  std::vector<const char*> probeMessages;
};

class PageInfoProbeTest : public ::testing::TestWithParam<PageInfoCase> {};

// A page count is the shop's own text: only a whole number starts a crawl, and never of more than
// kMaxCrawlPages pages.
TEST_P(PageInfoProbeTest, StartsACrawlOfAtMostTheCap) {
  const PageInfoCase& c = GetParam();
  const PageServer server([&](const std::string&) { return pageWithPageInfo(c.pageInfo); });
  // The rig is held in an optional so that the test can destroy it while a long crawl is still
  // running.
  std::optional<ProbeRig> rig(std::in_place, server.clientSettings());
  ASSERT_EQ(rig->probe.AddToList(gbk("http://shop9001.taobao.com/"), shopModeWord()), AddOutcome::ProbeStarted);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits up to 30 seconds for the probe's result, without waiting for the crawl, which may have
  // 10000 pages to read.
  while (rig->host.probeResults().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(rig->host.probeResults(), std::vector<ProbeResult>{c.result});
  if (c.pageTotal > 0) {
    EXPECT_EQ(rig->probe.crawlState().pageTotal, c.pageTotal);
  }
  // Whatever the text says, the crawl never claims more than kMaxCrawlPages pages.
  EXPECT_LE(rig->probe.crawlState().pagesClaimed, kMaxCrawlPages);
  std::vector<Text> expected;
  for (const char* message : c.probeMessages) expected.push_back(gbk(message));
  std::vector<Text> messages = rig->host.messages();
  // The probe's lines come before the first crawler line.
  if (messages.size() > expected.size()) messages.resize(expected.size());
  EXPECT_EQ(messages, expected);
  // The too-many-pages line is expected only when the total was cut: 10001 becomes 10000 and logs
  // it, while exactly 10000 does not.
  const bool capped = c.pageTotal == kMaxCrawlPages && std::string(c.pageInfo) != "1/10000";
  EXPECT_EQ(rig->host.messagesContaining(gbk("页数太多")).size(), capped ? 1u : 0u);
  // Closing stops the crawl that is still reading pages.
  rig.reset();
}

INSTANTIATE_TEST_SUITE_P(
    PageInfos, PageInfoProbeTest,
    ::testing::Values(
        PageInfoCase{"SpaceBeforeTheCount",
                     "1/ 2",
                     ProbeResult::CrawlStarted,
                     2,
                     {"  共搜索到：7 个商品", "  宝贝页码从第 1 页到第   2  页下载，总页码数是  2 页！"}},
        PageInfoCase{"OnePastTheCap",
                     "1/10001",
                     ProbeResult::CrawlStarted,
                     kMaxCrawlPages,
                     {"  共搜索到：7 个商品", "  宝贝页码从第 1 页到第  10000  页下载，总页码数是 10001 页！",
                      "  页数太多，只读取前10000页"}},
        PageInfoCase{"ExactlyTheCap",
                     "1/10000",
                     ProbeResult::CrawlStarted,
                     kMaxCrawlPages,
                     {"  共搜索到：7 个商品", "  宝贝页码从第 1 页到第  10000  页下载，总页码数是 10000 页！"}},
        PageInfoCase{
            "Exponent", "1/1e9", ProbeResult::NothingFound, 0, {"  共搜索到：7 个商品", "  该分类未识别到宝贝！"}},
        PageInfoCase{"TrailingLetters",
                     "1/12x",
                     ProbeResult::NothingFound,
                     0,
                     {"  共搜索到：7 个商品", "  该分类未识别到宝贝！"}},
        PageInfoCase{
            "Negative", "1/-3", ProbeResult::NothingFound, 0, {"  共搜索到：7 个商品", "  该分类未识别到宝贝！"}},
        PageInfoCase{"Infinity",
                     "1/inf",
                     ProbeResult::NothingFound,
                     0,
                     {"  共搜索到：7 个商品", "  该分类未识别到宝贝！"}}),
    [](const ::testing::TestParamInfo<PageInfoCase>& caseInfo) { return std::string(caseInfo.param.name); });

// A one-page "旺铺" search page holding item `id`.
std::string wangpuPage(const std::string& id) {
  // A single-page search result with one item link and a price, so any crawl of it adds exactly
  // one row.
  return utf8ToGbk(
      "共搜索到<span>1</span>个符合条件的商品。<span class=\"page-info\">1/1</span>"
      "<a class=\"item-name\" href=\"http://item.taobao.com/item.htm?id=" +
      id + "\" target=\"_blank\">宝贝" + id + "</a><span class=\"c-price\">9.90</span>");
}

struct HttpsCase {
  const char* name;
  Mode mode;
  const char* address;
  std::vector<std::string> targets;  // asked of the shop's https server, in order
};

class HttpsAddressTest : public ::testing::TestWithParam<HttpsCase> {};

// A shop or category typed with "https://" is probed and crawled over https, on the host after it.
TEST_P(HttpsAddressTest, ProbesAndCrawlsOverHttps) {
  const HttpsCase& c = GetParam();
  // The PageServer answers as shop9001.taobao.com, so the probe and the crawl must both reach it
  // over https under that name.
  const PageServer server([](const std::string&) { return wangpuPage("40000000001"); }, "shop9001.taobao.com");
  ProbeRig rig(server.clientSettings());
  ASSERT_EQ(rig.addAndWait(c.address, modeWord(c.mode)), AddOutcome::ProbeStarted);
  EXPECT_EQ(rig.host.probeResults(), std::vector<ProbeResult>{ProbeResult::CrawlStarted});
  EXPECT_EQ(rig.probe.crawlState().shopHost, "shop9001.taobao.com");
  EXPECT_EQ(rig.probe.crawlState().scheme, "https://");
  // The targets show the probe's fetch and then the crawl's first page. For the category, the id
  // from category-77.htm is reused as catId=77 in the search.
  EXPECT_EQ(server.targets(), c.targets);
  ASSERT_EQ(rig.list.count(), 1);
  EXPECT_EQ(rig.list.row(0).itemId, "40000000001");
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, HttpsAddressTest,
    ::testing::Values(HttpsCase{"Shop",
                                Mode::Shop,
                                "https://shop9001.taobao.com/",
                                {"/search.htm?search=y", "/search.htm?&pageNum=1"}},
                      HttpsCase{"UpperCaseScheme",
                                Mode::Shop,
                                "HTTPS://shop9001.taobao.com/index.htm",
                                {"/search.htm?search=y", "/search.htm?&pageNum=1"}},
                      HttpsCase{"Category",
                                Mode::Category,
                                "https://shop9001.taobao.com/category-77.htm",
                                {"/category-77.htm",
                                 "/search.htm?&search=y&catId=77&viewType=grid&orderType=_hotsell&pageNum=1"}}),
    [](const ::testing::TestParamInfo<HttpsCase>& caseInfo) { return std::string(caseInfo.param.name); });

struct ReAddCase {
  const char* name;
  Mode firstMode;
  const char* firstAddress;
  bool fromCrawlNotice;  // re-add from crawlFinished, else from probeFinished
  Mode secondMode;
  const char* secondAddress;
  int rows;
};

class ReAddFromNoticeTest : public ::testing::TestWithParam<ReAddCase> {
 protected:
  void SetUp() override { resetSandbox(); }
};

// A host that presses "添加到列表" again as soon as it hears the last press has finished finds the
// probe and the crawl no longer busy.
TEST_P(ReAddFromNoticeTest, SecondPressIsTaken) {
  const ReAddCase& c = GetParam();
  ProbeRig rig;
  // The second press's own crawl ends with a notice too, possibly before AddToList has returned here.
  std::atomic<bool> pressed{false};
  std::optional<AddOutcome> second;
  const auto pressAgain = [&] {
    // second is written on the notifying thread and read only after waitUntilIdle has returned.
    if (!pressed.exchange(true)) second = rig.probe.AddToList(gbk(c.secondAddress), modeWord(c.secondMode));
  };
  if (c.fromCrawlNotice) {
    rig.host.onCrawlFinished = pressAgain;
  } else {
    rig.host.onProbeFinished = [&](ProbeResult) { pressAgain(); };
  }
  ASSERT_EQ(rig.probe.AddToList(gbk(c.firstAddress), modeWord(c.firstMode)), AddOutcome::ProbeStarted);
  ASSERT_TRUE(rig.waitUntilIdle());
  EXPECT_EQ(second, AddOutcome::ProbeStarted);
  // The rows count items added once only: 1 + 1 = 2 for two items, 1 + 12 = 13 for an item and
  // then shop1002, and 12 when the category adds nothing new to the shop.
  EXPECT_EQ(rig.list.count(), c.rows);
  EXPECT_EQ(rig.host.probeResults().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, ReAddFromNoticeTest,
    ::testing::Values(ReAddCase{"ItemAfterItem", Mode::Single, "http://item.taobao.com/item.htm?id=30000000001",
                                false, Mode::Single, "http://item.taobao.com/item.htm?id=30000000002", 2},
                      ReAddCase{"ShopAfterItem", Mode::Single, "http://item.taobao.com/item.htm?id=30000000001",
                                false, Mode::Shop, "http://shop1002.taobao.com/", 13},
                      // The category's items are all in the shop already.
                      ReAddCase{"CategoryAfterShopCrawl", Mode::Shop, "http://shop1002.taobao.com/", true,
                                Mode::Category, "http://shop1002.taobao.com/category-7002.htm", 12}),
    [](const ::testing::TestParamInfo<ReAddCase>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace mirabex::testing
