// The key pool's app.xml reader on any document: it holds one pair per child element of the root,
// with the two attributes as they read, says so truly, and starts from the first pair.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "toolkit/xml_document.h"
#include "topapi/app_key_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  mirabex::AppKeyPool pool;
  const bool loaded = pool.loadDocument(body);
  FUZZ_CHECK(loaded == !pool.empty());
  FUZZ_CHECK(pool.currentIndex() == 1);
  FUZZ_CHECK(pool.pair(0).appKey.empty() && pool.pair(pool.pairCount() + 1).appSecret.empty());

  mirabex::XmlDocument document;
  const int children = document.load(body) ? document.countChildren("@1") : 0;
  FUZZ_CHECK(pool.pairCount() == (children > 0 ? children : 0));
  for (int i = 1; i <= pool.pairCount(); ++i) {
    const std::string path = "@1/@" + std::to_string(i);
    mirabex::Text key;
    mirabex::Text secret;
    document.attribute(path, "appkey", key);
    document.attribute(path, "appsecret", secret);
    FUZZ_CHECK(pool.pair(i).appKey == key);
    FUZZ_CHECK(pool.pair(i).appSecret == secret);
  }
  return 0;
}
