#pragma once

// What the HTTP client's calls take and bring back, and the limits and settings it runs with: the
// client's own files (transfers, downloads, the scheduler) work with these without the client.

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string_view>

#include "toolkit/gbk_text.h"
#include "toolkit/host_health.h"

namespace mirabex {

// The optional arguments of HttpClient::fetch; every caller of the program passes a URL only,
// so these defaults are what it runs with.
struct HttpRequestOptions {
  Text method;                    // empty means "GET"; "GET" or "POST", case ignored; any other verb sends nothing
  Text postData;                  // body of a POST
  Text cookies;                   // sent as its own "Cookie: " line when not blank
  Text* returnCookies = nullptr;  // receives "name=value; ..." of the cookies the response sets
  Text proxy;                     // "host:port" of an HTTP proxy; blank means a direct connection
  int timeoutSeconds = 0;         // the longest the caller waits; 0 (or less) means 90
  Text extraHeaders;              // request lines, each ending in "\r\n", placed first
  Text userName;                  // handed to the server's authentication when not blank
  Text password;
  Text* returnHeaders = nullptr;  // receives the final response's raw header block, lines ending in "\r\n"
  bool storeCookies = false;      // keep automatic cookies even with `cookies`, and copy the response's
                                  // cookies into the process-wide store
  std::stop_token cancel;         // ends a transfer in flight at once; the result is then empty
  // Off for signed calls: a redirect would hand the key and the signed query to another host, so
  // a 3xx answer is then a failed call.
  bool followRedirects = true;
};

// The optional arguments of HttpClient::fetchViaRequestObject, named as in HttpRequestOptions where
// they mean the same. Each member has an initializer, so that a caller names only those it sets.
struct RequestObjectOptions {
  Text method{};                  // empty means "GET"; any verb without a space
  Text postData{};                // the body, sent with any verb but HEAD
  Text cookies{};                 // sent as its own "Cookie: " line when not empty
  Text* returnCookies = nullptr;  // receives "name=value; ..." of the cookies the response sets
  Text proxy{};                   // "host:port" of an HTTP proxy; empty means a direct connection
  int timeoutSeconds = 0;         // the longest the caller waits; 0 (or less) means 15
  Text proxyUser{};               // the proxy's credentials, sent when proxy and proxyUser are given
  Text proxyPassword{};           // the proxy user's password
  Text referrer{};                // the "Referrer" line; empty means the URL itself
  std::stop_token cancel{};       // ends a transfer in flight at once; the result is then empty
};

// What a download brought: the bytes as downloadFile returns them, and how the exchange ended.
struct DownloadResult {
  Bytes body;
  long status = 0;                // the final response's HTTP status; 0 when none arrived
  long long declaredLength = -1;  // the final response's Content-Length; -1 when it gave none
  bool ended = false;             // the transfer ran to its end (it did not break off, stall or fail)
  bool cancelled = false;         // the caller's stop token ended it
  bool hostDown = false;          // the host is down (not sent, or it stopped answering): wait for it
  bool tooLarge = false;          // cut at the picture size limit; `body` is then empty
  // "证书验证失败：<host>：<reason>" (GBK) when the server's certificate was refused; empty otherwise.
  Text certificateFailure;
  // A status below 400, at least one byte, every declared byte, and a transfer that ran to its end.
  bool whole() const;
};

// Limits far above anything the marketplace really sends, so that a broken or hostile server can
// neither fill the memory or the disk nor hold a worker for ever. Gateway replies and pages are
// tens of kilobytes, the platform's pictures a few megabytes.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{16} << 20;    // a fetched page or API reply
inline constexpr std::size_t kMaxPictureBytes = std::size_t{32} << 20;  // one downloaded picture
inline constexpr std::chrono::seconds kPictureTimeLimit{180};           // one picture, start to end
// A transfer slower than this for that long is cut, whatever its time limit says.
inline constexpr long kLowSpeedBytesPerSecond = 1024;
inline constexpr std::chrono::seconds kLowSpeedTime{30};

// The most picture downloads in flight to one host at once across the whole process, whichever
// threads make them, and the most connections a client's side-by-side downloads keep open to one
// host: a picture host sees the load of one browser, not of every worker at once.
inline constexpr int kConnectionsPerHost = 6;
// The most downloads one call of downloadFilesSideBySide keeps in flight.
inline constexpr int kDownloadsAtOnce = 6;

struct HttpClientSettings {
  // "host:port" that every connection goes to, whatever the URL names; the URL and the Host
  // header stay as they are. Empty means connect where the URL says.
  Text connectTo;
  // PEM file of authorities trusted for https besides the system's store; empty means the system's
  // store alone. Certificates are always verified.
  Text caFile;
  // "host:port" that connections to the https port (443) go to instead of connectTo: a marketplace
  // that serves https on a port of its own. Empty means the same place as the rest.
  Text secureConnectTo{};
  // The longest a fetch waits when its caller names no time-out.
  std::chrono::milliseconds exchangeTimeout{90'000};
  // A download gives up when connecting takes this long, or when its body stops for this long
  // (counted in whole seconds, at least one).
  std::chrono::milliseconds downloadStall{60'000};
  // A body that passes its limit is cut there and the call fails: nothing of it is returned.
  std::size_t maxReplyBytes = kMaxReplyBytes;      // fetch and fetchViaRequestObject
  std::size_t maxPictureBytes = kMaxPictureBytes;  // downloads
  // The longest a download may take in all.
  std::chrono::milliseconds downloadTimeLimit = kPictureTimeLimit;
  // Every transfer slower than lowSpeedBytesPerSecond for lowSpeedTime (whole seconds, at least
  // one; for downloads at most downloadStall) is cut as a time-out.
  long lowSpeedBytesPerSecond = kLowSpeedBytesPerSecond;
  std::chrono::milliseconds lowSpeedTime = kLowSpeedTime;
  // How long a host that stopped answering rests before its first probe; each probe that finds it
  // still down doubles the rest, up to longestProbeDelay.
  std::chrono::milliseconds coolDown{5'000};
  std::chrono::milliseconds longestProbeDelay{60'000};
  // The time limit of a probe that asks a host's front page whether it answers at all.
  std::chrono::milliseconds probeTimeout{15'000};
  // A host down this long is given up on: waitForHost says GaveUp.
  std::chrono::milliseconds giveUpAfter{600'000};
  // Where time-outs are recorded; null means the record the whole process shares.
  std::shared_ptr<HostHealth> hostHealth = nullptr;
  // How many of an item's pictures are downloaded at once; 1 fetches them one after another.
  int downloadsAtOnce = kDownloadsAtOnce;
};

// The cookies a response header block sets, as a ready "Cookie" value: "name=value" pairs joined
// by "; ", leaving out cookies with an empty value (deletions).
Text cookiesFromHeaders(std::string_view headerText);

}  // namespace mirabex
