/*
 * Turns one press of "add to list" into a probe thread that fetches the first page of the typed
 * address, then either appends one row or hands a page count to a PageCrawl. AddToList checks the
 * busy flags under m_mutex, starts runProbe on a jthread and joins the previous probe thread
 * outside the lock. runProbe dispatches by mode, clears m_probeRunning and tells the host. Shop
 * and category probes record what they found in m_state, and countPagesAndCrawl then copies it
 * into the parameters of a new crawl. m_noticesPending and m_idle let waitUntilIdle wait until the
 * host has heard each ending.
 */
#include "itemlist/address_probe.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "itemlist/list_messages.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/operation_log.h"
#include "toolkit/text_helpers.h"

namespace mirabex {
namespace {

// What the item count stands between on a shop's search page.
struct CountMarkers {
  Text left = utf8ToGbk("共搜索到<span>");
  Text right = utf8ToGbk("</span>个符合条件的商品。");
};

// A function-local static builds the GBK markers once, on the first call, with its initialisation
// guarded by the language.
const CountMarkers& countMarkers() {
  static const CountMarkers instance;
  return instance;
}

}  // namespace

long long pageCountOf(const Text& pageInfo) {
  const Text number = trimText(TextAfterLast(pageInfo, "/"));
  if (number.empty()) return 0;
  constexpr long long kLargest = std::numeric_limits<long long>::max();
  long long value = 0;
  for (const char digit : number) {
    // Any non-digit, a sign or an exponent included, makes the whole text read as 0, so "12x"
    // gives 0, not 12.
    if (digit < '0' || digit > '9') return 0;
    const int next = digit - '0';
    // Saturates instead of overflowing. With kLargest 9223372036854775807, value
    // 922337203685477580 and next 8, (kLargest - 8) / 10 is 922337203685477579, which is smaller
    // than value, so the result becomes kLargest and stays there for any further digits.
    value = value > (kLargest - next) / 10 ? kLargest : value * 10 + next;
  }
  return value;
}

Text pageAddressOf(const Text& typed) {
  const Text trimmed = trimText(typed);
  Text address;
  std::size_t hostStart = 0;
  if (startsWithText(trimmed, "http://", LetterCase::Ignore)) {
    // The scheme is rewritten in lower case and the rest is kept. hostStart points just past
    // "://", so the search for the host's end skips the scheme's own slashes.
    address = "http://" + trimmed.substr(7);
    hostStart = 7;
  } else if (startsWithText(trimmed, "https://", LetterCase::Ignore)) {
    address = "https://" + trimmed.substr(8);
    hostStart = 8;
  } else if (trimmed.starts_with("//")) {
    address = "https:" + trimmed;
    hostStart = 8;
  } else {
    address = "https://" + trimmed;
    hostStart = 8;
  }
  // The host ends at the first "/", "?" or "#"; a front page named by its host alone gets its "/".
  const std::size_t hostEnd = address.find_first_of("/?#", hostStart);
  if (hostEnd == Text::npos) {
    address += '/';
  } else if (address[hostEnd] != '/') {
    address.insert(hostEnd, "/");
  }
  return address;
}

AddressProbe::AddressProbe(AddressProbeServices services) : m_services(std::move(services)) {}

AddressProbe::~AddressProbe() {
  // A probe thread may still add again from its notice, so take threads until none is left.
  for (;;) {
    // Threads are moved out under the lock and destroyed outside it. A probe thread that calls
    // AddToList from its notice can still take m_mutex, and m_closing makes that call return
    // Ignored.
    std::jthread probe;
    std::vector<std::jthread> retired;
    {
      std::lock_guard lock(m_mutex);
      m_closing = true;
      probe = std::move(m_probeThread);
      retired = std::move(m_retiredProbes);
      m_retiredProbes.clear();
    }
    if (!probe.joinable() && retired.empty()) break;
    if (probe.joinable()) probe.request_stop();
    // Assigning an empty jthread requests stop on the old one and joins it; clearing retired joins
    // each parked thread.
    probe = {};
    retired.clear();
  }
  // The crawl is taken only after every probe thread has been joined, so no probe can start
  // another crawl behind it.
  std::unique_ptr<PageCrawl> crawl;
  {
    std::lock_guard lock(m_mutex);
    crawl = std::move(m_crawl);
  }
  crawl.reset();  // stops and joins its threads
}

AddOutcome AddressProbe::AddToList(const Text& address, const Text& addressMode) {
  if (trimText(address).empty()) return AddOutcome::Ignored;
  // An empty or unknown mode word gives Ignored, without a log line.
  const std::optional<AddressMode> mode = addressModeOfWord(addressMode);
  if (!mode) return AddOutcome::Ignored;
  return AddToList(address, *mode);
}

AddOutcome AddressProbe::AddToList(const Text& address, AddressMode mode) {
  if (trimText(address).empty()) return AddOutcome::Ignored;
  const bool crawling = mode != AddressMode::SingleItem;

  std::jthread finishedProbe;
  bool refused = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_closing) return AddOutcome::Ignored;
    if (m_probeRunning) return AddOutcome::ProbeBusy;
    // A running crawl keeps reading its own shop; a new one would mix pages of two crawls.
    refused = crawling && m_crawlActive;
  }
  // The busy line is logged after the lock is released, so the host is never called with m_mutex
  // held.
  if (refused) {
    log(crawlBusyLine());
    return AddOutcome::CrawlBusy;
  }
  {
    // The checks are repeated because the lock was dropped in between; another press or the
    // destructor may have run meanwhile.
    std::lock_guard lock(m_mutex);
    if (m_closing) return AddOutcome::Ignored;
    if (m_probeRunning) return AddOutcome::ProbeBusy;
    // A shop probe never sets the category, so clearing it here keeps a stale category out of the
    // next shop crawl's parameters.
    m_state.categoryId.clear();
    m_state.categoryKind = CategoryKind::None;
    m_probeRunning = true;
    // The previous probe thread has cleared its flag but may still be inside its notice or
    // returning; it is joined after the lock is released.
    finishedProbe = std::move(m_probeThread);
    m_probeThread = std::jthread(
        [this](std::stop_token stop, Text typed, AddressMode probed) { runProbe(stop, std::move(typed), probed); },
        address, mode);
  }
  joinOrRetire(std::move(finishedProbe));
  return AddOutcome::ProbeStarted;
}

void AddressProbe::joinOrRetire(std::jthread finished) {
  std::vector<std::jthread> retired;
  {
    std::lock_guard lock(m_mutex);
    // When AddToList runs on the old probe thread itself, from its probeFinished notice, joining
    // it would wait on itself, so it is parked in m_retiredProbes instead.
    if (finished.joinable() && finished.get_id() == std::this_thread::get_id()) {
      m_retiredProbes.push_back(std::move(finished));
    }
    // Earlier probes have reported; joining them only waits for their threads to return.
    for (auto it = m_retiredProbes.begin(); it != m_retiredProbes.end();) {
      // Parked threads that are the calling thread stay for a later call or for the destructor.
      if (it->get_id() == std::this_thread::get_id()) {
        ++it;
      } else {
        retired.push_back(std::move(*it));
        it = m_retiredProbes.erase(it);
      }
    }
  }
  // Destroying the moved-out jthreads joins them here, outside the lock.
  retired.clear();
  if (finished.joinable()) finished.join();
}

bool AddressProbe::probeRunning() const {
  std::lock_guard lock(m_mutex);
  return m_probeRunning;
}

bool AddressProbe::crawlRunning() const {
  std::lock_guard lock(m_mutex);
  return m_crawlActive;
}

bool AddressProbe::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  // The predicate is checked again on each notify_all from runProbe and crawlReported.
  return m_idle.wait_for(lock, timeout,
                         [this] { return !m_probeRunning && !m_crawlActive && m_noticesPending == 0; });
}

CrawlState AddressProbe::crawlState() const {
  std::lock_guard lock(m_mutex);
  CrawlState state = m_state;
  // pagesClaimed is read live from the crawl; the copy in m_state is only ever reset to 0.
  if (m_crawl) state.pagesClaimed = m_crawl->pagesClaimed();
  return state;
}

void AddressProbe::log(const Text& message) const {
  m_services.host.appendLogLine(operationLogLine(m_services.clock.localNow(), message));
}

void AddressProbe::logCertificateFailure(const Text& url) const {
  const Text line = m_services.http.certificateFailureMessage(url);
  if (!line.empty()) log(pageCertificateRefusedLine(line));
}

void AddressProbe::runProbe(std::stop_token stop, Text address, AddressMode mode) {
  // NothingFound stays the result for a mode value outside the three cases.
  ProbeResult result = ProbeResult::NothingFound;
  switch (mode) {
    case AddressMode::SingleItem:
      result = probeSingleItem(stop, address);
      break;
    case AddressMode::Shop:
      result = probeShop(stop, address);
      break;
    case AddressMode::Category:
      result = probeCategory(stop, address);
      break;
  }
  {
    // The flag is cleared and the pending count raised under one lock, so waitUntilIdle sees no
    // idle moment before the host's notice.
    std::lock_guard lock(m_mutex);
    m_probeRunning = false;
    ++m_noticesPending;
  }
  // Called without the lock, so the host may call AddToList again from inside it.
  m_services.host.probeFinished(result);
  {
    std::lock_guard lock(m_mutex);
    --m_noticesPending;
  }
  m_idle.notify_all();
}

ProbeResult AddressProbe::probeSingleItem(std::stop_token stop, const Text& address) {
  const Text url = pageAddressOf(address);
  const Text page = fetchPageText(m_services.http, url, stop);
  if (stop.stop_requested()) return ProbeResult::NothingFound;
  // An empty page may be a certificate refusal; the client's message is logged only when it has
  // one for url.
  if (page.empty()) logCertificateFailure(url);
  const Text itemId = textBetween(page, "itemId:\"", "\",", LetterCase::Ignore);
  const Text title = textBetween(page, "<title>", "</title>", LetterCase::Ignore);
  if (trimText(itemId).empty() || trimText(title).empty()) {
    log(itemAddressNotFoundLine());
    return ProbeResult::NothingFound;
  }
  // The address goes in as typed: that is the page the id was read from.
  if (m_services.list.append({.title = title, .price = {}, .itemUrl = address, .itemId = itemId}) < 0) {
    log(alreadyListedMessage(itemId));
    m_services.host.itemAlreadyListed(itemId);
    return ProbeResult::AlreadyListed;
  }
  return ProbeResult::RowAdded;
}

ProbeResult AddressProbe::probeShop(std::stop_token stop, const Text& address) {
  const ShopAddress shop = shopAddressOf(pageAddressOf(address));
  const Text& shopHost = shop.host;
  {
    std::lock_guard lock(m_mutex);
    // m_state is set before the host is checked, so crawlState shows what the address gave even
    // when nothing is found.
    m_state.shopHost = shopHost;
    m_state.scheme = shop.scheme;
  }
  // An empty host, or one of the marketplace's item-page hosts, is not a shop.
  if (shopHost.empty() || shopHost == m_services.itemHost || shopHost == m_services.mallHost) {
    log(shopAddressNotFoundLine());
    return ProbeResult::NothingFound;
  }
  const Text url = shop.scheme + shopHost + "/search.htm?search=y";
  const Text page = fetchPageText(m_services.http, url, stop);
  // Shutting down abandons the fetch; its empty page is no answer to report.
  if (stop.stop_requested()) return ProbeResult::NothingFound;
  if (page.empty()) logCertificateFailure(url);
  if (page.empty()) log(shopAddressNotFoundLine());
  // An empty page still goes on, where it finds no page count and logs noPagesLine as well.
  return countPagesAndCrawl(page, CrawlMode::Shop);
}

ProbeResult AddressProbe::probeCategory(std::stop_token stop, const Text& address) {
  // The category is read from the address as typed; only the shop host uses the normalised form.
  const CategoryAddress category = categoryOfAddress(address);
  const Text& categoryId = category.id;
  {
    std::lock_guard lock(m_mutex);
    m_state.categoryKind = category.kind;
    m_state.categoryId = categoryId;
  }
  if (categoryId.empty()) {
    log(categoryAddressNotFoundLine());
    return ProbeResult::NothingFound;
  }
  const Text url = pageAddressOf(address);
  const Text page = fetchPageText(m_services.http, url, stop);
  if (stop.stop_requested()) return ProbeResult::NothingFound;
  if (page.empty()) logCertificateFailure(url);
  if (page.empty()) log(categoryPageEmptyLine());
  {
    std::lock_guard lock(m_mutex);
    // pageAddressOf always yields a lower-case scheme and a "/" after the host, which
    // shopAddressOf needs to find a host.
    const ShopAddress shop = shopAddressOf(pageAddressOf(address));
    m_state.shopHost = shop.host;
    m_state.scheme = shop.scheme;
  }
  return countPagesAndCrawl(page, CrawlMode::Category);
}

ProbeResult AddressProbe::countPagesAndCrawl(const Text& pageText, CrawlMode mode) {
  const CountMarkers& count = countMarkers();
  // The item count is only reported, never used.
  log(itemCountLine(trimText(textBetween(pageText, count.left, count.right, LetterCase::Ignore))));
  const Text pageInfo = textBetween(pageText, "<span class=\"page-info\">", "</span>", LetterCase::Ignore);
  // The raw text after the last "/" is kept for the log; pageCountOf trims it itself.
  const Text pageCountText = TextAfterLast(pageInfo, "/");
  const long long pageCount = pageCountOf(pageInfo);
  if (pageCount <= 0) {
    log(noPagesLine());
    return ProbeResult::NothingFound;
  }
  // Example: "1/25000" gives 25000, which is over the cap, so the log shows 10000 of 25000 and the
  // crawl reads 10000 pages.
  const bool capped = pageCount > kMaxCrawlPages;
  const Text lastPage = capped ? std::to_string(kMaxCrawlPages) : pageCountText;
  log(pageRangeLine(lastPage, pageCountText));
  if (capped) log(tooManyPagesLine(kMaxCrawlPages));
  CrawlParameters parameters;
  {
    std::lock_guard lock(m_mutex);
    // The cap keeps the page total within int range.
    m_state.pageTotal = static_cast<int>(capped ? kMaxCrawlPages : pageCount);
    m_state.pagesClaimed = 0;
    // The parameters are copied under the lock, so the crawl gets one consistent snapshot of
    // m_state.
    parameters = {.mode = mode,
                  .shopHost = m_state.shopHost,
                  .categoryId = m_state.categoryId,
                  .categoryKind = m_state.categoryKind,
                  .pageTotal = m_state.pageTotal,
                  .scheme = m_state.scheme};
  }
  startCrawl(std::move(parameters));
  return ProbeResult::CrawlStarted;
}

void AddressProbe::startCrawl(CrawlParameters parameters) {
  auto crawl = std::make_unique<PageCrawl>(
      std::move(parameters),
      CrawlServices{.list = m_services.list,
                    .http = m_services.http,
                    .host = m_services.host,
                    .clock = m_services.clock,
                    .itemHost = m_services.itemHost},
      [this] { crawlReported(); }, [this] { crawlEnding(); });
  std::unique_ptr<PageCrawl> previous;
  {
    std::lock_guard lock(m_mutex);
    previous = std::move(m_crawl);
    m_crawl = std::move(crawl);
    m_crawlActive = true;
    // The crawl is started under the lock, so a crawlEnding from a fast crawler thread waits for
    // it and cannot be overtaken by m_crawlActive being set.
    m_crawl->start();
  }
  // The previous crawl has ended (a new one is refused while it runs); this only joins its threads.
  previous.reset();
}

void AddressProbe::crawlEnding() {
  std::lock_guard lock(m_mutex);
  m_crawlActive = false;
  // The pending count raised here is lowered by crawlReported once the host has been told.
  ++m_noticesPending;
}

void AddressProbe::crawlReported() {
  {
    std::lock_guard lock(m_mutex);
    --m_noticesPending;
  }
  m_idle.notify_all();
}

}  // namespace mirabex
