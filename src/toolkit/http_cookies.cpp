/*
 * Keeps the process-wide cookie store and turns reply headers into cookies. systemCookieStore
 * makes one curl share, once, that lets every handle using it share cookies and resolved names,
 * with a mutex for each kind of data curl locks. storeResponseCookies reads each Set-Cookie line
 * of a reply, turns it into a Netscape cookie-file line with storeLineFor and feeds it through
 * CURLOPT_COOKIELIST to the given handle's cookie engine. cookiesFromHeaders builds a "name=value;
 * name=value" text from the same headers for callers that carry cookies themselves.
 */
#include "toolkit/http_cookies.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/http_connections.h"
#include "toolkit/http_types.h"
#include "toolkit/text_helpers.h"

namespace mirabex {
namespace curl_detail {
namespace {

// A curl share with one mutex per kind of shared data.
class CurlShare {
 public:
  CurlShare() : m_locks(std::make_unique<Locks>()) {
    CURLSH* handle = curl_share_init();
    // When curl cannot make a share, the handle stays null and get() returns null.
    if (handle == nullptr) return;
    curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
    curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
    curl_share_setopt(handle, CURLSHOPT_USERDATA, m_locks.get());
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    m_handle.reset(handle);
  }
  [[nodiscard]] CURLSH* get() const { return m_handle.get(); }

 private:
  using Locks = std::array<std::mutex, CURL_LOCK_DATA_LAST>;
  struct Deleter {
    void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
  };

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    // Index checked so that a kind outside the array never touches memory past it.
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) (*static_cast<Locks*>(user))[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) (*static_cast<Locks*>(user))[data].unlock();
  }

  // The handle goes before the locks: its clean-up still calls them.
  std::unique_ptr<Locks> m_locks;
  std::unique_ptr<CURLSH, Deleter> m_handle;
};

// One cookie of a "Set-Cookie" value, in the store's line format for the given host; empty when
// the cookie may not be set for that host.
Text storeLineFor(const Text& host, const Text& name, std::string_view data, std::time_t now) {
  // The first piece is the value and the rest are attributes: "abc; Path=/x; Max-Age=60" gives
  // value "abc", path "/x" and an expiry of now + 60.
  const std::vector<Text> pieces = splitText(data, ";");
  const Text value = pieces.empty() ? Text() : trimText(pieces.front());
  Text domain;
  Text path = "/";
  bool secure = false;
  std::optional<std::time_t> expires;
  bool maxAgeSeen = false;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const Text attribute = trimText(pieces[i]);
    const std::size_t equals = attribute.find('=');
    const Text key = toLowerAscii(trimText(attribute.substr(0, equals)));
    const Text argument = equals == Text::npos ? Text() : trimText(attribute.substr(equals + 1));
    if (key == "domain") {
      domain = toLowerAscii(argument);
      // A leading dot is dropped, so ".shop.com" and "shop.com" match alike.
      if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    } else if (key == "path") {
      // A path that does not start with '/' is ignored and "/" is kept.
      if (!argument.empty() && argument.front() == '/') path = argument;
    } else if (key == "max-age") {
      maxAgeSeen = true;
      const long long seconds = std::strtoll(argument.c_str(), nullptr, 10);
      // Max-Age wins in either order: a later Expires is skipped and an earlier one is
      // overwritten; 0, a negative value or a non-number means already expired.
      expires = seconds <= 0 ? std::time_t(0) : now + static_cast<std::time_t>(seconds);
    } else if (key == "expires" && !maxAgeSeen) {
      const std::time_t when = curl_getdate(argument.c_str(), nullptr);
      // A date curl cannot read (-1) leaves the cookie a session cookie.
      if (when != -1) expires = when;
    } else if (key == "secure") {
      secure = true;
    }
  }
  Text domainField = host;
  const char* subdomains = "FALSE";
  if (!domain.empty()) {
    // The dot is required: host "a.shop.com" matches domain "shop.com", while "badshop.com" does
    // not, and its cookie is dropped.
    const bool matches = host == domain || (host.size() > domain.size() && host.ends_with("." + domain));
    if (!matches) return {};
    domainField = "." + domain;
    subdomains = "TRUE";
  }
  // A tab or line break would break the tab-separated store line, so such a cookie is dropped.
  const bool unsafe = name.empty() || name.find_first_of("\t\r\n") != Text::npos ||
                      value.find_first_of("\t\r\n") != Text::npos || path.find_first_of("\t\r\n") != Text::npos;
  if (unsafe) return {};
  // 0 marks a session cookie in this format, so a date in the past becomes 1: still expired.
  std::time_t expiry = 0;
  if (expires) expiry = *expires <= now ? 1 : *expires;
  // The fields in cookie-file order: ".shop.com TRUE / FALSE 0 sid abc", with tabs between them.
  return domainField + "\t" + subdomains + "\t" + path + "\t" + (secure ? "TRUE" : "FALSE") + "\t" +
         std::to_string(static_cast<long long>(expiry)) + "\t" + name + "\t" + value;
}

}  // namespace

CURLSH* systemCookieStore() {
  // The share has to be made after curl's global set-up.
  initCurlOnce();
  // Never destroyed: a worker still in a transfer while the program exits must not find it gone.
  static auto* const store = new CurlShare();
  return store->get();
}

void storeResponseCookies(CURL* easy, std::string_view headerText, const Text& host) {
  if (!containsText(headerText, "Set-Cookie:")) return;
  constexpr std::string_view kName = "Set-Cookie:";
  const std::time_t now = std::time(nullptr);
  for (const Text& line : splitText(headerText, "\r\n")) {
    if (!startsWithText(line, kName, LetterCase::Ignore)) continue;
    const Text cookie = trimText(std::string_view(line).substr(kName.size()));
    const std::size_t equals = cookie.find('=');
    if (equals == Text::npos) continue;
    // The name is trimmed text before the first '='; everything after it, attributes included,
    // goes to storeLineFor.
    const Text storeLine =
        storeLineFor(host, trimText(cookie.substr(0, equals)), std::string_view(cookie).substr(equals + 1), now);
    if (!storeLine.empty()) curl_easy_setopt(easy, CURLOPT_COOKIELIST, storeLine.c_str());
  }
}

}  // namespace curl_detail

Text cookiesFromHeaders(std::string_view headerText) {
  Text cookies;
  if (!containsText(headerText, "Set-Cookie:")) return cookies;
  for (const Text& line : splitText(headerText, "\r\n")) {
    if (!containsText(line, "Set-Cookie")) continue;
    // Nothing between "=" and ";": a deletion, or a value without attributes.
    if (textBetween(line, "=", ";").empty()) continue;
    if (!cookies.empty()) cookies += "; ";
    // The text between "Set-Cookie:" and the first ';', trimmed: "Set-Cookie: a=1; Path=/" gives
    // "a=1", and pairs are joined with "; ".
    cookies += trimText(textBetween(line, "Set-Cookie:", ";"));
  }
  return cookies;
}

}  // namespace mirabex
