#include "toolkit/url_parts.h"

#include <cstddef>
#include <string>

namespace mirabex {

UrlParts splitUrl(std::string_view url) {
  UrlParts parts;
  std::size_t start = 0;
  const std::size_t plain = findText(url, "http://");
  const std::size_t secure = findText(url, "https://");
  if (secure != kNotFound && (plain == kNotFound || secure < plain)) {
    parts.secure = true;
    start = secure + 8;
  } else if (plain != kNotFound) {
    start = plain + 7;
  }
  const int defaultPort = parts.secure ? 443 : 80;
  // '/' and ':' never occur as the second byte of a GBK character, so byte searches are safe here.
  const std::string_view rest = url.substr(start);
  const std::size_t slash = rest.find('/');
  const std::string_view hostPart = rest.substr(0, slash);
  const std::size_t colon = hostPart.find(':');
  parts.host = toLowerAscii(hostPart.substr(0, colon));
  parts.port = defaultPort;
  if (colon != std::string_view::npos) {
    int port = 0;
    for (std::size_t i = colon + 1; i < hostPart.size() && hostPart[i] >= '0' && hostPart[i] <= '9'; ++i) {
      port = port * 10 + (hostPart[i] - '0');
      if (port > kHighestPort) break;  // reported as out of range, not wrapped round
    }
    if (port != 0) parts.port = port;
  }
  parts.path = slash == std::string_view::npos ? Text("/") : Text(rest.substr(slash));
  return parts;
}

Text hostAndPort(std::string_view url) {
  const UrlParts parts = splitUrl(url);
  return parts.host + ":" + std::to_string(parts.port);
}

}  // namespace mirabex
