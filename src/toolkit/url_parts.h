#pragma once

#include <string_view>

#include "toolkit/gbk_text.h"

namespace mirabex {

// The highest port a URL may name; splitUrl leaves a larger one above it, and the calls refuse it.
inline constexpr int kHighestPort = 65535;

// How the HTTP client splits a URL. A URL that does not name "http://" (or "https://") is split from
// its first character; `port` is the scheme's default when the URL gives none (or 0).
struct UrlParts {
  bool secure = false;
  Text host;  // lower case, port removed
  int port = 80;
  Text path = "/";  // query included
};
UrlParts splitUrl(std::string_view url);
// "host:port" of a URL, the key under which its host's health is kept.
Text hostAndPort(std::string_view url);

}  // namespace mirabex
