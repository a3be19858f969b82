/*
 * Tests the crawler parts. PageExtractor recognises one of three page layouts (templateIndex 0 to
 * 2) and cuts rows from GBK text. pageTextOfBody prepares a fetched body, crawlPageUrl builds each
 * page's address, and PageClaims hands out page numbers to threads. PageCrawl runs threads that
 * fetch pages from the local sandbox server, append rows to an ItemList and report to a recording
 * host. The layout tests go the whole way through the probe (ProbeRig) and compare against the
 * sandbox catalogue. CrawlRig instead starts a PageCrawl directly and waits for its finish
 * callback.
 */
#include "itemlist/page_crawler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>
#include <string>
#include <vector>

#include "support/crawl_fixture.h"
#include "itemlist/page_crawl.h"

namespace mirabex::testing {
namespace {

// Passed to PageExtractor; rows carry an address rebuilt with this host whatever host or scheme
// the link used, as the case with a different host shows.
const char* const kHost = "item.taobao.com";

// The address every extracted row is expected to carry for an id.
Text itemUrl(const std::string& id) { return std::string("http://") + kHost + "/item.htm?id=" + id; }

struct ExtractCase {
  const char* name;
  // Written as UTF-8 in the table and converted to GBK before extraction.
  const char* pageUtf8;
  int templateIndex;
  std::vector<ItemRow> rows;
};

// Rules pinned down by these cases. The id follows "id=" in any letter case and needs a following
// '&' in the first layout. Titles keep their entities as written. The third layout needs two
// spaces before href, so the one-space link is no row. A link with an empty id gives no row. A
// page matching no layout gives no rows and reports templateIndex 2.
const ExtractCase kExtractCases[] = {
    {"Ordinary",
     "<a target=\"_blank\" href=\"http://item.taobao.com/item.htm?id=11&amp;ad_id=\" class=\"permalink\" "
     "style=\"\">\n"
     "T1 &amp; more\n</a>\n<s>&yen;</s><strong>1.50</strong>\n"
     "<A TARGET=\"_blank\" href=\"http://item.taobao.com/item.htm?ID=12&x\" class=\"permalink\" style=\"\">\n"
     "T2\n</a>\n<s>&yen;</s><strong>2.00</strong>\n",
     0,
     {{"T1 &amp; more", "1.50", itemUrl("11"), "11"}, {"T2", "2.00", itemUrl("12"), "12"}}},
    // A link ending right at its id gives no id, but its price still takes its place.
    {"OrdinaryLinkEndingAtId",
     "<a target=\"_blank\" href=\"http://item.taobao.com/item.htm?id=21\" class=\"permalink\" "
     "style=\"\">\nT1\n</a>\n"
     "<s>&yen;</s><strong>1</strong>\n"
     "<a target=\"_blank\" href=\"http://item.taobao.com/item.htm?id=22&\" class=\"permalink\" "
     "style=\"\">\nT2\n</a>\n"
     "<s>&yen;</s><strong>2</strong>\n",
     0,
     {{"T2", "2", itemUrl("22"), "22"}}},
    // The price line must end right after </strong>.
    {"OrdinaryPriceWithoutLineFeed",
     "<a target=\"_blank\" href=\"x?id=31&\" class=\"permalink\" "
     "style=\"\">\nT\n</a><s>&yen;</s><strong>9</strong></div>",
     0,
     {{"T", "", itemUrl("31"), "31"}}},
    {"Wangpu",
     "<a class=\"item-name\" href=\"http://item.taobao.com/item.htm?id=41\" target=\"_blank\">标题一</a>"
     "<span class=\"c-price\">3.00</span>\n"
     "<a class=\"item-name\" href=\"http://item.taobao.com/item.htm?id=42\" target=\"_blank\">标题二</a>\n",
     1,
     {{"标题一", "3.00", itemUrl("41"), "41"}, {"标题二", "", itemUrl("42"), "42"}}},
    {"ShopStreet",
     "<a title=\"街一\"  href=\"http://item.taobao.com/item.htm?id=51\" target=\"_blank\">街一</a>"
     "<strong>7.00 元</strong>\n"
     "<a title=\"one space\" href=\"http://item.taobao.com/item.htm?id=52\" target=\"_blank\">x</a>\n",
     2,
     {{"街一", "7.00", itemUrl("51"), "51"}}},
    // Prices pair with items by position: a missing price shifts the later ones up.
    {"FewerPricesThanItems",
     "<a class=\"item-name\" href=\"?id=61\" target=\"_blank\">A</a>\n"
     "<a class=\"item-name\" href=\"?id=62\" target=\"_blank\">B</a><span class=\"c-price\">2</span>\n"
     "<a class=\"item-name\" href=\"?id=63\" target=\"_blank\">C</a><span class=\"c-price\">3</span>\n",
     1,
     {{"A", "2", itemUrl("61"), "61"}, {"B", "3", itemUrl("62"), "62"}, {"C", "", itemUrl("63"), "63"}}},
    // Links written with https:// or protocol-relative are rows like http:// ones; the rows keep the
    // item host's usual address.
    {"HttpsAndProtocolRelativeLinks",
     "<a target=\"_blank\" href=\"https://item.taobao.com/item.htm?id=71&amp;ns=1\" class=\"permalink\" "
     "style=\"\">\nT1\n</a>\n<s>&yen;</s><strong>1</strong>\n"
     "<a target=\"_blank\" href=\"//item.taobao.com/item.htm?spm=a1z10&id=72&\" class=\"permalink\" "
     "style=\"\">\nT2\n</a>\n<s>&yen;</s><strong>2</strong>\n",
     0,
     {{"T1", "1", itemUrl("71"), "71"}, {"T2", "2", itemUrl("72"), "72"}}},
    {"WangpuProtocolRelativeLinks",
     "<a class=\"item-name\" href=\"//item.taobao.com/item.htm?id=81\" target=\"_blank\">A</a>"
     "<span class=\"c-price\">3.00</span>\n"
     "<a class=\"item-name\" href=\"HTTPS://detail.tmall.com/item.htm?id=82\" target=\"_blank\">B</a>\n",
     1,
     {{"A", "3.00", itemUrl("81"), "81"}, {"B", "", itemUrl("82"), "82"}}},
    {"EmptyIdSkipped", "<a class=\"item-name\" href=\"?id=\" target=\"_blank\">A</a>\n", 1, {}},
    {"NoLayout", "<html><body>nothing here</body></html>", 2, {}},
    {"EmptyPage", "", 2, {}},
};

class PageExtractorTest : public ::testing::TestWithParam<ExtractCase> {};

// Expected titles are converted to GBK too, since extract works on and returns GBK text.
TEST_P(PageExtractorTest, RecognisesTheLayoutAndCutsRows) {
  const ExtractCase& c = GetParam();
  PageExtractor extractor(kHost);
  std::vector<ItemRow> expected = c.rows;
  for (ItemRow& row : expected) row.title = gbk(row.title);
  EXPECT_EQ(extractor.extract(gbk(c.pageUtf8)), expected);
  // templateIndex tells which layout the last extract recognised.
  EXPECT_EQ(extractor.templateIndex(), c.templateIndex);
}

// Test names come from the case names, which gtest requires to be letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, PageExtractorTest, ::testing::ValuesIn(kExtractCases),
                         [](const ::testing::TestParamInfo<ExtractCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

// An empty page between two pages of the same layout must not stop the extractor from matching
// that layout again.
TEST(PageExtractor, MatchersAreReusedAcrossPagesOfDifferentLayouts) {
  PageExtractor extractor(kHost);
  const Text wangpu = "<a class=\"item-name\" href=\"?id=1\" target=\"_blank\">A</a>";
  ASSERT_EQ(extractor.extract(wangpu).size(), 1u);
  EXPECT_TRUE(extractor.extract("").empty());
  EXPECT_EQ(extractor.extract(wangpu).size(), 1u);
}

TEST(PageTextOfBody, ZeroBytesBecomeSpacesAndNothingIsConverted) {
  // The length is given explicitly because the literal contains zero bytes. Each zero byte becomes
  // a space, and the GBK bytes pass through unchanged.
  EXPECT_EQ(pageTextOfBody(std::string("a\0b\xB1\xA6\0", 6)), std::string("a b\xB1\xA6 "));
}

TEST(CrawlPageUrl, NamesThePageOfEachModeAndKind) {
  const struct {
    CrawlParameters parameters;
    int page;
    const char* url;
  } cases[] = {
      {{CrawlMode::Shop, "s.taobao.com", "", CategoryKind::None, 3},
       2,
       "http://s.taobao.com/search.htm?&pageNum=2"},
      {{CrawlMode::Category, "s.taobao.com", "5001", CategoryKind::Scid, 3},
       12,
       "http://s.taobao.com/search.htm?&search=y&scid=5001&viewType=grid&orderType=_hotsell&pageNum=12"},
      {{CrawlMode::Category, "s.taobao.com", "7001", CategoryKind::CatId, 3},
       1,
       "http://s.taobao.com/search.htm?&search=y&catId=7001&viewType=grid&orderType=_hotsell&pageNum=1"},
      {{CrawlMode::Category, "s.taobao.com", "7001", CategoryKind::None, 3}, 1, ""},
      // A shop typed with "https://" is read over https.
      {{CrawlMode::Shop, "s.taobao.com", "", CategoryKind::None, 3, "https://"},
       4,
       "https://s.taobao.com/search.htm?&pageNum=4"},
      {{CrawlMode::Category, "s.taobao.com", "5001", CategoryKind::Scid, 3, "https://"},
       2,
       "https://s.taobao.com/search.htm?&search=y&scid=5001&viewType=grid&orderType=_hotsell&pageNum=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(crawlPageUrl(c.parameters, c.page), c.url);
  }
}

TEST(PageClaims, HandsOutEveryPageOnceAcrossThreads) {
  // Pages 1 to 1000 must each go to exactly one of five threads, and 0 is returned once none
  // remain.
  PageClaims claims(1000);
  std::vector<std::vector<int>> taken(5);
  {
    // The jthreads join when this block ends, so the taken vectors are complete before they are
    // read. Each thread writes only its own vector, so no lock is needed.
    std::vector<std::jthread> threads;
    for (auto& mine : taken) {
      threads.emplace_back([&claims, &mine] {
        for (int page = claims.claim(); page != 0; page = claims.claim()) mine.push_back(page);
      });
    }
  }
  std::vector<int> all;
  for (const auto& mine : taken) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  std::vector<int> expected(1000);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(all, expected);
  EXPECT_TRUE(claims.allClaimed());
  // claim keeps returning 0 after every page is handed out.
  EXPECT_EQ(claims.claim(), 0);
}

// Every layout of the sandbox, crawled through the probe, against the sandbox's catalogue.
struct LayoutCase {
  std::string name;
  std::string address;
  // Points at the word from shopModeWord or categoryModeWord. shop points into the shared sandbox
  // catalogue, which must stay alive for the whole test run.
  const Text* mode;
  const sandbox::SandboxShop* shop;
  std::vector<std::string> ids;
  int pageCount;
};

// Skips shops with no pages. Each shop gives one case for its own address and one per category,
// using that category's example address. Names are the host up to its first dot, plus "_category"
// and the category id.
std::vector<LayoutCase> layoutCases() {
  std::vector<LayoutCase> cases;
  for (const sandbox::SandboxShop& shop : sharedSandbox().catalogue().shops()) {
    if (shop.pageCount == 0) continue;
    std::string name = shop.host.substr(0, shop.host.find('.'));
    cases.push_back({name, "http://" + shop.host + "/", &shopModeWord(), &shop, shop.itemIds, shop.pageCount});
    for (const sandbox::SandboxCategory& category : shop.categories) {
      cases.push_back({name + "_category" + category.id, category.exampleAddress, &categoryModeWord(), &shop,
                       category.itemIds, category.pageCount});
    }
  }
  return cases;
}

class LayoutCrawlTest : public ::testing::TestWithParam<LayoutCase> {
 protected:
  // The sandbox is reset before every layout crawl.
  void SetUp() override { resetSandbox(); }
};

TEST_P(LayoutCrawlTest, CrawlsEveryPageIntoTheCataloguesRows) {
  const LayoutCase& c = GetParam();
  ProbeRig rig;
  // The probe recognises the address and starts the crawl; addAndWait returns only once the whole
  // path has run.
  ASSERT_EQ(rig.addAndWait(c.address, *c.mode), AddOutcome::ProbeStarted);
  ASSERT_EQ(rig.host.probeResults(), std::vector<ProbeResult>{ProbeResult::CrawlStarted});
  // Rows are sorted before comparing because threads append pages in any order.
  EXPECT_EQ(sorted(rig.list.rows()), sorted(expectedRows(*c.shop, c.ids, c.pageCount)));
  EXPECT_EQ(rig.host.crawlsFinished(), 1);
  // One progress record per page, and the host's appended-row count must match the list.
  EXPECT_EQ(static_cast<int>(rig.host.pagesRead().size()), c.pageCount);
  EXPECT_EQ(rig.host.rowsAppended(), rig.list.count());
}

INSTANTIATE_TEST_SUITE_P(Sandbox, LayoutCrawlTest, ::testing::ValuesIn(layoutCases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& caseInfo) { return caseInfo.param.name; });

// A crawl driven directly, without the probe, over a list that may already hold rows.
struct CrawlRig {
  explicit CrawlRig(CrawlParameters crawlParameters)
      : http(sandboxClientSettings()), parameters(std::move(crawlParameters)) {}
  // The mutex, condition variable and flag are declared before the PageCrawl, so they outlive it
  // and stay valid for the callback it captures by reference. The crawl lives in the inner block,
  // so it is destroyed before run returns.
  void run() {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    {
      PageCrawl crawl(parameters,
                      {.list = list, .http = http, .host = host, .clock = testClock(), .itemHost = kHost}, [&] {
                        std::lock_guard lock(mutex);
                        finished = true;
                        done.notify_all();
                      });
      crawl.start();
      std::unique_lock lock(mutex);
      // Waits up to 60 seconds for the finish callback; on timeout the assertion fails and run
      // returns.
      ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; }));
    }
  }

  // The crawl refers to list, http and host, and all of them outlive run.
  HttpClient http;
  CrawlParameters parameters;
  ItemList list;
  RecordingCrawlHost host;
};

TEST(PageCrawl, OnePageIsReadByOneThreadAndTheOthersEndSilently) {
  resetSandbox();
  CrawlRig rig({CrawlMode::Shop, "shop1002.taobao.com", "", CategoryKind::None, 1});
  rig.run();
  ASSERT_EQ(rig.host.pagesRead().size(), 1u);
  // The thread number is taken from the recorded page, so the expected messages do not depend on
  // which thread won the single page.
  const std::string thread = std::to_string(rig.host.pagesRead().front().threadNumber);
  // Exactly three messages: the winning thread's reading and success lines for page 1 of 1 with 12
  // rows, then one completion line. The other threads report nothing.
  EXPECT_EQ(rig.host.messages(), (std::vector<Text>{
                                     gbk("  线程：" + thread + "  正在读取宝贝列表 第：  1 /1 页"),
                                     gbk("  线程：" + thread + "  读取成功，成功提取了：  12  个宝贝"),
                                     gbk("  宝贝下载完成 【共提取了：  12  个宝贝】"),
                                 }));
  EXPECT_EQ(rig.host.pagesFetched(), 1);
  // The single page is served only once.
  EXPECT_EQ(sharedSandbox().servedCount("shop"), 1);
}

TEST(PageCrawl, TwentyFivePagesAreEachFetchedOnce) {
  resetSandbox();
  CrawlRig rig({CrawlMode::Shop, "shop1003.taobao.com", "", CategoryKind::None, 25});
  rig.run();
  std::map<std::string, int> fetches;
  // Requests are counted by target, so each of the 25 page addresses must appear exactly once.
  for (const sandbox::RecordedRequest& request : sharedSandbox().requests()) ++fetches[request.target];
  ASSERT_EQ(fetches.size(), 25u);
  for (int page = 1; page <= 25; ++page) {
    EXPECT_EQ(fetches["/search.htm?&pageNum=" + std::to_string(page)], 1) << page;
  }
  EXPECT_EQ(rig.list.count(), 490);
  const std::size_t completions = rig.host.messagesContaining(gbk("宝贝下载完成")).size();
  // At least one completion message and at most one per thread.
  EXPECT_GE(completions, 1u);
  EXPECT_LE(completions, 5u);
  EXPECT_EQ(rig.host.messagesContaining(gbk("正在读取宝贝列表")).size(), 25u);
  // Each thread reports its own pages under its own number.
  for (const CrawlProgress& progress : rig.host.pagesRead()) {
    EXPECT_GE(progress.threadNumber, 1);
    EXPECT_LE(progress.threadNumber, 5);
    EXPECT_EQ(progress.pageTotal, 25);
  }
  // The last progress record counts 25 pages read, so the pages-read counter is shared across
  // threads.
  EXPECT_EQ(rig.host.pagesRead().back().pagesRead, 25);
}

TEST(PageCrawl, PagesThatFailToFetchAreReportedWithTheWholeListsSize) {
  resetSandbox();
  // Every shop request is reset by the sandbox, so both pages fail to fetch.
  sharedSandbox().setFault("shop", sandbox::Fault::Reset);
  CrawlRig rig({CrawlMode::Shop, "shop1001.taobao.com", "", CategoryKind::None, 2});
  rig.list.append({"earlier", "", "", "1"});
  rig.list.append({"earlier", "", "", "2"});
  rig.run();
  EXPECT_EQ(rig.list.count(), 2);
  const std::vector<Text> done = rig.host.messagesContaining(gbk("读取成功"));
  ASSERT_EQ(done.size(), 2u);
  // Each success message reports the whole list's size, here the 2 earlier rows, not the number of
  // rows from its own page.
  for (const Text& message : done) EXPECT_NE(message.find(gbk("成功提取了：  2  个宝贝")), Text::npos) << message;
  // Not retried.
  EXPECT_EQ(sharedSandbox().servedCount("shop"), 2);
  EXPECT_EQ(rig.host.crawlsFinished(), 1);
  // Reset again so the injected fault does not reach later tests.
  resetSandbox();
}

TEST(PageCrawl, CategoryCrawlAsksForTheGridInHotsellOrder) {
  resetSandbox();
  CrawlRig rig({CrawlMode::Category, "shop1001.taobao.com", "5001", CategoryKind::Scid, 2});
  rig.run();
  // Both category pages are read, 25 rows in all, and both requests use the grid and hotsell
  // address prefix.
  EXPECT_EQ(rig.list.count(), 25);
  EXPECT_EQ(sharedSandbox().servedCount(
                "category", "/search.htm?&search=y&scid=5001&viewType=grid&orderType=_hotsell&pageNum="),
            2);
}

}  // namespace
}  // namespace mirabex::testing
