#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "itemlist/address_mode.h"
#include "itemlist/crawl_host.h"
#include "itemlist/crawl_state.h"
#include "itemlist/item_list.h"
#include "itemlist/page_crawl.h"
#include "toolkit/clock.h"
#include "toolkit/gbk_text.h"
#include "toolkit/http_client.h"

namespace mirabex {

// What the probe and its crawls work with; everything must outlive the AddressProbe.
struct AddressProbeServices {
  ItemList& list;
  const HttpClient& http;
  CrawlHost& host;
  const Clock& clock;
  Text itemHost;  // the marketplace's item-page host
  Text mallHost;  // the mall's item-page host
};

enum class AddOutcome {
  Ignored,       // blank address or no mode chosen: nothing happens, no log line
  ProbeStarted,  // the probe runs; the host hears probeFinished when it is over
  ProbeBusy,     // the previous press is still probing: nothing happens
  CrawlBusy,     // shop or category while a crawl still reads pages: refused with one log line
};

// "添加到列表": classifies the typed address by the address mode, fetches its first page on a
// thread of its own and either appends one row or starts a crawl of five crawler threads. Owns
// the probe thread and the current crawl; destroying it stops and joins them.
class AddressProbe {
 public:
  explicit AddressProbe(AddressProbeServices services);
  ~AddressProbe();
  AddressProbe(const AddressProbe&) = delete;
  AddressProbe& operator=(const AddressProbe&) = delete;

  // Returns at once; every outcome past the first checks is reported through the host. `addressMode`
  // is the toolbar's GBK mode word; any other text means no mode has been chosen yet.
  AddOutcome AddToList(const Text& address, const Text& addressMode);
  AddOutcome AddToList(const Text& address, AddressMode mode);

  bool probeRunning() const;
  bool crawlRunning() const;
  // Waits until neither a probe nor a crawl is running and the host has heard how they ended; false
  // when the time ran out first.
  bool waitUntilIdle(std::chrono::milliseconds timeout);
  // The crawl parameters of the last probe, with the page counter of the last crawl.
  CrawlState crawlState() const;

 private:
  void runProbe(std::stop_token stop, Text address, AddressMode mode);
  // Joins a finished probe thread, or keeps it for later when it is the calling thread (a host that
  // adds again from its probeFinished notice).
  void joinOrRetire(std::jthread finished);
  ProbeResult probeSingleItem(std::stop_token stop, const Text& address);
  ProbeResult probeShop(std::stop_token stop, const Text& address);
  ProbeResult probeCategory(std::stop_token stop, const Text& address);
  // The steps shop and category share: report the item count, read the page count, start the crawl.
  ProbeResult countPagesAndCrawl(const Text& pageText, CrawlMode mode);
  void startCrawl(CrawlParameters parameters);
  void crawlEnding();
  void crawlReported();
  void log(const Text& message) const;
  // The line naming the host and the reason when the page at `url` failed its certificate check.
  void logCertificateFailure(const Text& url) const;

  AddressProbeServices m_services;
  mutable std::mutex m_mutex;  // guards everything below; never held while joining threads
  std::condition_variable m_idle;
  CrawlState m_state;
  // The busy flags are cleared before the host hears that the probe or crawl finished, so that it
  // may add again from that notice; m_noticesPending keeps waitUntilIdle waiting for the notice.
  bool m_probeRunning = false;
  bool m_crawlActive = false;
  int m_noticesPending = 0;
  bool m_closing = false;
  std::unique_ptr<PageCrawl> m_crawl;
  std::jthread m_probeThread;
  std::vector<std::jthread> m_retiredProbes;
};

// No crawl reads more pages than this: a page count is a shop's own text, and a huge one would
// keep the crawler threads busy for good.
inline constexpr int kMaxCrawlPages = 10000;

// The address a typed one is fetched at: "http://" or "https://" in any letter case becomes lower
// case, "//host/..." and an address without a scheme are taken as https, and a bare host gets the
// "/" of its front page. Blanks around it are dropped; everything else stays as typed.
Text pageAddressOf(const Text& typed);

// The page count a page-info text names ("1/25" gives 25), or 0 when it names none. Only the
// whole decimal number after the last "/" counts, blanks around it allowed; anything else ("1e9",
// "12x", "-3", "inf") is 0. Counts too large for the type read as its largest value.
long long pageCountOf(const Text& pageInfo);

}  // namespace mirabex
