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
#include "toolkit/http_types.h"
#include "toolkit/url_parts.h"

namespace mirabex {

namespace curl_detail {
class SideBySideDownloads;
}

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
