// Request signing with any key, secret, timestamp and parameters: what goes on the wire must
// decode, pair by pair, to exactly what was signed, in name order, and the signature must be the
// upper-case MD5 of secret + names and values + secret.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "toolkit/gbk_text.h"
#include "toolkit/text_helpers.h"
#include "topapi/top_request.h"

namespace {

constexpr std::string_view kGateway = "http://gw.api.taobao.com/router/rest?";

// Returns -1 for any byte that is not a hex digit, which makes decode leave a malformed escape as
// it is.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// As the gateway decodes a query value: %XX is a byte, "+" a blank.
std::string decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' is decoded only when two hex digits follow it: "%41+b" becomes "A b", while "%4" or
    // "%zz" stays literal.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// Splits on '&' and requires an '=' in every piece, splitting at the first '=' so that a value may
// itself contain one. Because the loop runs while start <= size, an empty query or a trailing '&'
// yields an empty piece, which fails that check.
std::vector<std::pair<std::string, std::string>> decodedPairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    const std::size_t equals = piece.find('=');
    FUZZ_CHECK(equals != std::string_view::npos);
    pairs.emplace_back(decode(piece.substr(0, equals)), decode(piece.substr(equals + 1)));
    start = end + 1;
  }
  return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The provider hands out bytes in call order, so the fields must be consumed in this order for
  // an input to reproduce the same call.
  FuzzedDataProvider provider(data, size);
  mirabex::TopCall call;
  call.appKey = provider.ConsumeRandomLengthString(24);
  call.appSecret = provider.ConsumeRandomLengthString(40);
  call.session = provider.ConsumeRandomLengthString(16);
  call.format = provider.ConsumeRandomLengthString(8);
  call.signMethod = provider.ConsumeRandomLengthString(8);
  call.method = provider.ConsumeRandomLengthString(32);
  const mirabex::Text timestamp = provider.ConsumeRandomLengthString(24);
  const int count = provider.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < count; ++i) {
    mirabex::TopParameter parameter;
    parameter.name = provider.ConsumeRandomLengthString(16);
    parameter.value = provider.ConsumeRandomLengthString(64);
    // Names never repeat in a call of the program; "sign" is the signature's own.
    if (parameter.name == "sign") continue;
    // Reserved names are dropped so that each name reaches the wire once. The scan of earlier
    // names also drops repeats among the business parameters.
    bool repeated = parameter.name == "app_key" || parameter.name == "format" || parameter.name == "sign_method" ||
                    parameter.name == "v" || parameter.name == "method" || parameter.name == "session" ||
                    parameter.name == "timestamp";
    for (const mirabex::TopParameter& earlier : call.businessParameters)
      repeated |= earlier.name == parameter.name;
    if (!repeated) call.businessParameters.push_back(std::move(parameter));
  }

  const mirabex::SignedTopRequest request = mirabex::signTopRequest(call, timestamp, mirabex::Text(kGateway));
  // Without a key or a secret, the request must come back entirely empty.
  if (call.appKey.empty() || call.appSecret.empty()) {
    FUZZ_CHECK(request.url.empty() && request.wireUrl.empty() && request.signature.empty());
    return 0;
  }
  // An MD5 digest written in hex is always 32 characters.
  FUZZ_CHECK(request.signature.size() == 32);
  FUZZ_CHECK(request.signature == mirabex::toUpperAscii(mirabex::Md5Text(request.signatureBase)));
  FUZZ_CHECK(request.wireUrl.starts_with(kGateway));
  const std::string_view wire = std::string_view(request.wireUrl).substr(kGateway.size());
  // Every byte after the gateway must be visible ASCII other than '#', so no value can split the
  // query or start a fragment.
  for (const char c : wire) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte > 0x20 && byte < 0x7F && c != '#');
  }

  const auto pairs = decodedPairs(wire);
  FUZZ_CHECK(!pairs.empty());
  FUZZ_CHECK(pairs.back().first == "sign" && pairs.back().second == request.signature);
  std::string base = call.appSecret;
  // Rebuilds the base from the decoded pairs, leaving out the final sign pair. Names must never
  // decrease, no pair may have an empty value, and a session pair may appear only when one was
  // given.
  for (std::size_t i = 0; i + 1 < pairs.size(); ++i) {
    const auto& [name, value] = pairs[i];
    FUZZ_CHECK(!name.empty() && !value.empty());
    FUZZ_CHECK(name != "session" || !call.session.empty());
    if (i > 0) FUZZ_CHECK(pairs[i - 1].first <= name);
    base += name + value;
  }
  // The secret closes the base as well as opening it.
  base += call.appSecret;
  FUZZ_CHECK(base == request.signatureBase);
  return 0;
}
