#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "toolkit/checkpoint.h"
#include "toolkit/gbk_text.h"
#include "toolkit/host_health.h"
#include "toolkit/url_parts.h"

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
inline constexpr std::chrono::seconds kPictureTimeLimit{180};          // one picture, start to end
// A transfer slower than this for that long is cut, whatever its time limit says.
inline constexpr long kLowSpeedBytesPerSecond = 1024;
inline constexpr std::chrono::seconds kLowSpeedTime{30};

// The most picture downloads in flight to one host at once across the whole process, whichever
// threads make them, and the most connections a client's side-by-side downloads keep open to one
// host: a picture host sees the load of one browser, not of every worker at once.
inline constexpr int kConnectionsPerHost = 6;
// The most downloads one call of downloadFilesSideBySide keeps in flight.
inline constexpr int kDownloadsAtOnce = 6;

namespace curl_detail {
class SideBySideDownloads;
}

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

// The program's only way onto the network. All operations return the response body whatever the
// status code; empty bytes are the only failure. Const and safe to call from many threads at once;
// every client shares one process-wide cookie store. Each thread keeps its connections open between
// calls and sends its next request to the same host over them. A host that times out or refuses
// connections is down (see HostHealth): calls to it then fail at once, and a caller that needs the
// host waits for it with waitForHost.
class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings = {});

  Bytes fetch(const Text& url, const HttpRequestOptions& options = {}) const;

  // The start-up download's request: its own header set, a 15 s time-out by default, cookies
  // only within the call. It fetches the key pool, so it follows no redirect: a 3xx answer fails.
  Bytes fetchViaRequestObject(const Text& url, const RequestObjectOptions& options = {}) const;

  // A picture download: "GET" over HTTP/1.0 with "Accept: */*", following redirects over http and
  // https; when the body breaks off, the bytes read so far (nothing when it passed the size limit).
  Bytes downloadFile(const Text& url, const std::stop_token& cancel = {}) const;
  // The same download, with what the caller needs to judge whether the bytes are the whole file.
  DownloadResult downloadFileChecked(const Text& url, const std::stop_token& cancel = {}) const;
  // Downloads every address side by side, at most settings().downloadsAtOnce (and
  // kConnectionsPerHost to one host) at a time, and hands each result to `done` as soon as it
  // ends, with its index in `urls`, on a thread of the client's. The calls of every thread share
  // that thread's connections, so that a picture host never has more than kConnectionsPerHost
  // connections open from one client. Every address gets exactly one
  // call: one that was stopped comes with `cancelled`. Each download is made and judged as
  // downloadFileChecked makes and judges it. While `hold` says true (a pause), no further download
  // starts; those under way go on. Returns when all have ended.
  void downloadFilesSideBySide(const std::vector<Text>& urls,
                               const std::function<void(std::size_t index, DownloadResult result)>& done,
                               const std::stop_token& cancel = {}, const std::function<bool()>& hold = {}) const;

  const HttpClientSettings& settings() const { return m_settings; }

  // The "host:port" of a URL when that host has stopped answering and nobody has been told yet
  // in its current spell of silence; empty otherwise. For a caller's one log line per host.
  Text takeSilentHostNotice(const Text& url) const;
  // "证书验证失败：<host>：<reason>" (GBK) when the latest call to the host of `url` refused its
  // server's certificate (an empty result then is no outage, and waiting will not mend it); empty
  // when it ended any other way.
  Text certificateFailureMessage(const Text& url) const;
  // Whether the host of `url` is down: a call to it that came back empty was an outage, not a fault
  // of the address.
  bool hostDown(const Text& url) const;
  // The host answered but cannot serve now (a gateway's "service unavailable"): waited out like one
  // that does not answer.
  // `sentAt`: when the request that found it so was sent (see HostHealth::markDown).
  void markHostDown(const Text& url, std::chrono::steady_clock::time_point sentAt =
                                         std::chrono::steady_clock::time_point::max()) const;

  // Blocks while the host of `url` is down, one probe at a time for the whole process at growing
  // delays, until a probe finds it answering (Answering), `stop` fires (Stopped) or it has been down
  // for giveUpAfter (GaveUp). `checkpoint` is passed before each probe this caller sends (false stops
  // the wait). `probe` sends the probe and says whether the host served it; without one, any answer
  // of the host's front page will do.
  HostWait waitForHost(const Text& url, const std::stop_token& stop, const Checkpoint& checkpoint = {},
                       const std::function<bool()>& probe = {}) const;

 private:
  HostHealth& health() const;
  ProbeSchedule probeSchedule() const;
  // GET of the host's front page; any answer, an error page included, means it answers.
  bool probeFrontPage(const Text& url, const std::stop_token& stop) const;

  HttpClientSettings m_settings;
  std::shared_ptr<curl_detail::SideBySideDownloads> m_sideBySide;  // shared by the client's copies
};

}  // namespace mirabex
