/*
 * Reads the category and shop host from a typed address and hands out page numbers to the crawler
 * threads. categoryOfAddress and shopAddressOf supply the values the probe keeps in its
 * CrawlState. PageClaims is an atomic counter that all threads of one crawl share.
 */
#include "itemlist/crawl_state.h"

#include "toolkit/text_helpers.h"

namespace mirabex {

std::string_view categoryParameter(CategoryKind kind) {
  switch (kind) {
    case CategoryKind::Scid:
      return "scid=";
    case CategoryKind::CatId:
      return "catId=";
    case CategoryKind::None:
      return {};
  }
  return {};
}

CategoryAddress categoryOfAddress(const Text& address) {
  CategoryAddress category;
  if (containsText(address, "scid=")) {
    // "...&scid=12&x" gives Scid "12", and "...category-34.htm" gives CatId "34", which wins
    // because it is tested last.
    category = {CategoryKind::Scid, trimText(textBetween(address, "&scid=", "&", LetterCase::Ignore))};
  }
  if (containsText(address, "catId=")) {
    category = {CategoryKind::CatId, trimText(textBetween(address, "&catId=", "&", LetterCase::Ignore))};
  }
  if (containsText(address, "category-")) {
    category = {CategoryKind::CatId, trimText(textBetween(address, "category-", ".", LetterCase::Ignore))};
  }
  return category;
}

ShopAddress shopAddressOf(const Text& address) {
  const std::size_t plain = findText(address, "http://", 0, LetterCase::Ignore);
  const std::size_t secure = findText(address, "https://", 0, LetterCase::Ignore);
  ShopAddress shop;
  if (secure != kNotFound && (plain == kNotFound || secure < plain)) shop.scheme = "https://";
  shop.host = trimText(textBetween(address, shop.scheme, "/", LetterCase::Ignore));
  return shop;
}

int PageClaims::claim() {
  int current = m_claimed.load();
  // On a failed exchange, current is reloaded. With a total of 3, the claims give 1, 2, 3 and then
  // 0; a total of 0 gives 0 at once.
  while (current < m_pageTotal) {
    if (m_claimed.compare_exchange_weak(current, current + 1)) return current + 1;
  }
  return 0;
}

}  // namespace mirabex
