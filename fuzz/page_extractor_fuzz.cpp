// Runs arbitrary page text through the three search-page templates. Every row must be one
// that the item list file can hold, with the address built from its id.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "itemlist/page_crawler.h"
#include "toolkit/gbk_codec.h"

namespace {

using mirabex::ItemRow;
using mirabex::Text;

constexpr const char* kItemHost = "item.example.com";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text page = mirabex::pageTextOfBody(std::string(reinterpret_cast<const char*>(data), size));
  mirabex::PageExtractor extractor(kItemHost);
  const std::vector<ItemRow> rows = extractor.extract(page);
  FUZZ_CHECK(extractor.templateIndex() >= 0 && extractor.templateIndex() < 3);
  // Undecodable bytes come back as "?", so only a page that survives the trip through the
  // matcher's encoding has its cells verbatim in it.
  const bool verbatim = mirabex::utf8ToGbk(mirabex::gbkToUtf8(page)) == page;
  for (const ItemRow& row : rows) {
    FUZZ_CHECK(!row.itemId.empty());
    FUZZ_CHECK(row.itemUrl == std::string("http://") + kItemHost + "/item.htm?id=" + row.itemId);
    for (const Text* cell : {&row.title, &row.itemId, &row.price}) {
      FUZZ_CHECK(cell->find('\n') == Text::npos);
      if (verbatim) FUZZ_CHECK(page.find(*cell) != Text::npos);
    }
  }
  return 0;
}
