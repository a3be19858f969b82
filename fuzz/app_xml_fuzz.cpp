// The key pool's app.xml reader on any document: it holds, in order, one pair per child element of the
// root that carries both a key and a secret, with the two attributes as they read, says so truly, and
// starts from the first pair.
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
  int held = 0;
  for (int child = 1; child <= children; ++child) {
    const std::string path = "@1/@" + std::to_string(child);
    mirabex::Text key;
    mirabex::Text secret;
    document.attribute(path, "appkey", key);
    document.attribute(path, "appsecret", secret);
    if (key.empty() || secret.empty()) continue;
    ++held;
    FUZZ_CHECK(pool.pair(held).appKey == key);
    FUZZ_CHECK(pool.pair(held).appSecret == secret);
  }
  FUZZ_CHECK(pool.pairCount() == held);
  return 0;
}
