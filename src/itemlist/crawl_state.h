#pragma once

#include <atomic>
#include <string_view>

#include "itemlist/address_mode.h"
#include "toolkit/gbk_text.h"

namespace mirabex {

enum class CrawlMode { Shop, Category };

// How a category address names its category.
enum class CategoryKind {
  None = 0,
  Scid = 1,   // "scid="
  CatId = 2,  // "catId=" or "category-"
};

// The query parameter (with its "=") that asks a shop's search page for one category; empty for None.
std::string_view categoryParameter(CategoryKind kind);

struct CategoryAddress {
  CategoryKind kind = CategoryKind::None;
  Text id;  // trimmed; empty when the address names no category the search page can be asked for
};
// The category a typed category address names. Each form found overrides the one before; the test
// looks for the bare form, the extraction needs its "&" bounds.
CategoryAddress categoryOfAddress(const Text& address);

// The scheme ("http://" or "https://", whichever the address names first, letter case ignored) and the
// trimmed host after it; an address naming neither scheme, or no "/" after the host, gives an empty host.
struct ShopAddress {
  Text scheme = "http://";
  Text host;
};
ShopAddress shopAddressOf(const Text& address);

// What the last shop or category probe found, as the window shows it.
struct CrawlState {
  Text shopHost;
  Text categoryId;
  CategoryKind categoryKind = CategoryKind::None;
  int pageTotal = 0;
  int pagesClaimed = 0;
  Text scheme = "http://";  // the typed address's scheme; the shop's pages are read over the same one
};

// The parameters one crawl was started with. They are copied into the crawl, so a later
// probe or a mode switch on the toolbar never changes what a running crawl reads.
struct CrawlParameters {
  CrawlMode mode = CrawlMode::Shop;
  Text shopHost;
  Text categoryId;
  CategoryKind categoryKind = CategoryKind::None;
  int pageTotal = 0;
  Text scheme = "http://";
};

// The page counter that the five crawler threads of one crawl share.
class PageClaims {
 public:
  explicit PageClaims(int pageTotal) : m_pageTotal(pageTotal) {}
  // The next page number (from 1), or 0 when every page has been handed out. The test, the
  // increment and the read are one step, so each page goes to exactly one thread.
  int claim();
  int claimed() const { return m_claimed.load(); }
  int pageTotal() const { return m_pageTotal; }
  // True once the last page has been handed out.
  bool allClaimed() const { return m_claimed.load() >= m_pageTotal; }

 private:
  const int m_pageTotal;
  std::atomic<int> m_claimed{0};
};

}  // namespace mirabex
