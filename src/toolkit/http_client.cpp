#include "toolkit/http_client.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "toolkit/certificate_trust.h"
#include "toolkit/http_connections.h"
#include "toolkit/http_cookies.h"
#include "toolkit/text_helpers.h"

namespace mirabex {

using curl_detail::certificateFailureLine;
using curl_detail::certificateFailureReason;
using curl_detail::certificateFailures;
using curl_detail::EasyHandle;
using curl_detail::ExtraAuthorities;
using curl_detail::HeaderList;
using curl_detail::HostSlot;
using curl_detail::hostSlots;
using curl_detail::initCurlOnce;
using curl_detail::MultiHandle;
using curl_detail::storeResponseCookies;
using curl_detail::systemCookieStore;
using curl_detail::threadConnections;

namespace {

constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr const char* kAcceptTypes =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
constexpr int kRequestObjectDefaultTimeoutSeconds = 15;
constexpr long kMaxRedirects = 20;
// Open connections the side-by-side downloads of a client keep: a full share for each of the
// picture hosts that a few items at once name.
constexpr long kSharedPictureConnections = 64;
// The longest a transfer loop sleeps between looks at curl; cancellation wakes it at once anyway.
constexpr int kPollMilliseconds = 1000;
// How often side-by-side downloads held by their caller look whether they may go on.
constexpr int kHoldPollMilliseconds = 50;
constexpr int kHighestPort = 65535;

// --- small text rules ------------------------------------------------------------------------

// A line break or NUL would let a URL, a cookie or a verb write lines of its own into the request.
bool breaksHeaderLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && toLowerAscii(a) == toLowerAscii(b);
}

bool isBlank(std::string_view text) { return removeSpaces(text).empty(); }

// Spaces and control bytes are not allowed raw in an address (curl refuses the whole address);
// everything else, GBK bytes included, goes on the wire as the caller wrote it.
Text escapeTarget(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text escaped;
  escaped.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

Text proxyUrl(std::string_view proxy) {
  if (proxy.find("://") != std::string_view::npos) return Text(proxy);
  return "http://" + Text(proxy);
}

// Header lines of a block; lines may end in "\r\n" or a bare "\n", empty ones are dropped.
std::vector<Text> headerLines(std::string_view block) {
  std::vector<Text> lines;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

bool hasHeaderNamed(const std::vector<Text>& lines, std::string_view nameWithColon) {
  for (const Text& line : lines) {
    if (startsWithText(line, nameWithColon, LetterCase::Ignore)) return true;
  }
  return false;
}

// --- one transfer ------------------------------------------------------------------------------

struct Exchange {
  Bytes body;
  Text headers;             // the raw block of the latest response, each line ending in "\r\n"
  std::size_t maxBody = 0;  // 0: no limit
  bool tooLarge = false;
  bool bodyArrived = false;  // at least one byte of a body came in
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (length > 0) exchange.bodyArrived = true;
  if (exchange.maxBody != 0 && length > exchange.maxBody - exchange.body.size()) {
    // Cut before the limit is passed: the bytes already held go too, and curl ends the transfer.
    exchange.tooLarge = true;
    Bytes().swap(exchange.body);
    exchange.maxBody = 0;
    return 0;
  }
  exchange.body.append(data, length);
  return length;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  // Redirects and interim answers each bring a block of their own; only the last one counts.
  if (line.starts_with("HTTP/")) exchange.headers.clear();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  exchange.headers.append(line).append("\r\n");
  return size * count;
}

enum class Outcome { Done, Failed, Cancelled };

struct TransferResult {
  Outcome outcome = Outcome::Failed;
  CURLcode code = CURLE_FAILED_INIT;
  bool bodyArrived = false;
};

// Everything one call hands to curl; the lists must live as long as the handle uses them.
class Transfer {
 public:
  Transfer() : m_easy(curl_easy_init()) {}
  [[nodiscard]] bool valid() const { return m_easy != nullptr; }
  [[nodiscard]] CURL* easy() const { return m_easy.get(); }
  Exchange& exchange() { return m_exchange; }
  HeaderList& headers() { return m_headers; }

  void setCommon(const HttpClientSettings& settings, long timeoutMilliseconds, const Text& proxy) {
    CURL* h = m_easy.get();
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // An explicit proxy setting, even an empty one, keeps curl from taking one from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.empty() ? "" : proxyUrl(proxy).c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    setRoutes(settings);
    setTrust(settings);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &m_exchange);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &m_exchange);
    if (timeoutMilliseconds > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMilliseconds);
  }

  // The address asked for, on the wire as `wireUrl`; a refused certificate is filed under its host.
  void setUrl(const Text& wireUrl, const Text& askedUrl) {
    m_askedHost = hostAndPort(askedUrl);
    curl_easy_setopt(m_easy.get(), CURLOPT_URL, wireUrl.c_str());
  }

  // The line naming the host and the reason when the transfer refused its server's certificate;
  // empty otherwise. Filed in the process's record, or taken out of it by a call that ended otherwise.
  const Text& certificateFailure() const { return m_certificateFailure; }
  void noteCertificate(const TransferResult& result) {
    const Text reason =
        certificateFailureReason(m_easy.get(), result.code, m_errorText.data(), m_extra ? &*m_extra : nullptr);
    if (!reason.empty()) {
      char* reached = nullptr;
      curl_easy_getinfo(m_easy.get(), CURLINFO_EFFECTIVE_URL, &reached);
      const Text host = reached != nullptr ? splitUrl(reached).host : splitUrl(m_askedHost).host;
      m_certificateFailure = certificateFailureLine(host, reason);
      certificateFailures().record(m_askedHost, m_certificateFailure);
    } else if (result.outcome != Outcome::Cancelled) {
      // The latest call ended some other way: an earlier refusal no longer explains what happens now.
      certificateFailures().forget(m_askedHost);
    }
  }

  // The body's size limit and the low-speed cut. curl refuses at once an answer that announces a
  // longer body; one that does not is cut in onBody as it passes the limit.
  void setLimits(std::size_t maxBody, long lowSpeedBytesPerSecond, long lowSpeedMilliseconds) {
    CURL* h = m_easy.get();
    m_exchange.maxBody = maxBody;
    if (maxBody != 0) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBody));
    if (lowSpeedBytesPerSecond > 0) {
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytesPerSecond);
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (lowSpeedMilliseconds + 999) / 1000));
    }
  }

  // A 3xx answer is then the result rather than a step on the way.
  void stayOnTheAddress() { curl_easy_setopt(m_easy.get(), CURLOPT_FOLLOWLOCATION, 0L); }

  [[nodiscard]] bool tooLarge(const TransferResult& result) const {
    return m_exchange.tooLarge || result.code == CURLE_FILESIZE_EXCEEDED;
  }

  [[nodiscard]] long status() const {
    long status = 0;
    if (curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
    return status;
  }

  // Cookies sent and received through the process-wide store.
  void useSystemCookieStore() {
    if (CURLSH* store = systemCookieStore()) curl_easy_setopt(m_easy.get(), CURLOPT_SHARE, store);
    curl_easy_setopt(m_easy.get(), CURLOPT_COOKIEFILE, "");
  }

  // Hands the header lines to curl; the last step before the transfer is added to a multi handle.
  void attachHeaders() {
    if (!m_headers.empty()) curl_easy_setopt(m_easy.get(), CURLOPT_HTTPHEADER, m_headers.get());
  }

  // Driven on the calling thread through its multi handle so that a stop request can wake the wait
  // at once instead of at curl's next progress tick. A transfer that does not finish closes its
  // connection; a finished one leaves it open for the thread's next request.
  TransferResult run(const std::stop_token& cancel) {
    attachHeaders();
    TransferResult result;
    if (cancel.stop_requested()) {
      result.outcome = Outcome::Cancelled;
      return result;
    }
    CURLM* multi = threadConnections();
    if (multi == nullptr || curl_multi_add_handle(multi, m_easy.get()) != CURLM_OK) return result;
    {
      std::stop_callback wake(cancel, [multi] { curl_multi_wakeup(multi); });
      for (;;) {
        if (cancel.stop_requested()) {
          result.outcome = Outcome::Cancelled;
          break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (running == 0) {
          int left = 0;
          while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy.get()) {
              result.code = message->data.result;
              result.outcome = result.code == CURLE_OK ? Outcome::Done : Outcome::Failed;
            }
          }
          break;
        }
        if (curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) break;
      }
    }
    curl_multi_remove_handle(multi, m_easy.get());
    result.bodyArrived = m_exchange.bodyArrived;
    noteCertificate(result);
    return result;
  }

 private:
  // Every connection goes where connect_to says; with https_connect_to, those to the https port
  // go there instead (a marketplace that serves https on a port of its own).
  void setRoutes(const HttpClientSettings& settings) {
    if (!settings.secureConnectTo.empty()) m_connectTo.append(":443:" + settings.secureConnectTo);
    if (!settings.connectTo.empty()) m_connectTo.append("::" + settings.connectTo);
    if (!m_connectTo.empty()) curl_easy_setopt(m_easy.get(), CURLOPT_CONNECT_TO, m_connectTo.get());
  }

  // Certificates are always verified; ca_file only adds authorities to the system's.
  void setTrust(const HttpClientSettings& settings) {
    CURL* h = m_easy.get();
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorText.data());
    if (!settings.caFile.empty()) {
      m_extra.emplace(settings.caFile);
      m_extra->attachTo(h);
    }
  }

  EasyHandle m_easy;
  std::array<char, CURL_ERROR_SIZE> m_errorText{};
  std::optional<ExtraAuthorities> m_extra;
  Text m_askedHost;
  Text m_certificateFailure;
  HeaderList m_connectTo;
  HeaderList m_headers;
  Exchange m_exchange;
};

long timeoutMilliseconds(int seconds, std::chrono::milliseconds fallback) {
  return seconds > 0 ? static_cast<long>(seconds) * 1000L : static_cast<long>(fallback.count());
}

long lowSpeedMilliseconds(const HttpClientSettings& settings) {
  return static_cast<long>(settings.lowSpeedTime.count());
}

bool isRedirect(long status) { return status >= 300 && status < 400; }

// --- hosts that stop answering -------------------------------------------------------------------

Text hostKey(const Text& url) { return hostAndPort(url); }

HostOutcome outcomeOf(const TransferResult& result) {
  if (result.outcome == Outcome::Cancelled) return HostOutcome::Unknown;
  // A host that sends a body, however slowly, is answering: a trickle cut by the low-speed limit
  // fails that one transfer but must not get the host taken for a silent one.
  if (result.outcome == Outcome::Failed && result.code == CURLE_OPERATION_TIMEDOUT && !result.bodyArrived) {
    return HostOutcome::TimedOut;
  }
  // A closed port is a host that is down, not an address that is wrong.
  if (result.outcome == Outcome::Failed && result.code == CURLE_COULDNT_CONNECT) return HostOutcome::Refused;
  return HostOutcome::Answered;
}

// Admits one request to a host and makes sure its outcome is reported, whichever way the call ends.
// The request that holds the host's probe is reported by its holder instead.
ProbeSchedule probeScheduleOf(const HttpClientSettings& settings) {
  return {settings.coolDown, settings.longestProbeDelay, settings.giveUpAfter};
}

class HostVisit {
 public:
  HostVisit(HostHealth& health, Text host, const ProbeSchedule& schedule)
      : m_health(health),
        m_host(std::move(host)),
        m_schedule(schedule),
        m_started(HostHealth::Clock::now()),
        m_admission(m_health.admit(m_host, m_schedule, m_started)) {}
  ~HostVisit() {
    if (!m_reported) report();
  }
  HostVisit(const HostVisit&) = delete;
  HostVisit& operator=(const HostVisit&) = delete;

  [[nodiscard]] bool admitted() const { return m_admission != HostAdmission::Skip; }
  // True when the host is down after this request: its failure was an outage.
  bool ended(const TransferResult& result, long status) {
    m_outcome = outcomeOf(result);
    // A server error is a host that answers without serving: it neither proves the host back nor
    // puts it down by itself (the caller does, knowing what it asked).
    if (m_outcome == HostOutcome::Answered && status >= 500) m_outcome = HostOutcome::Unserved;
    return report();
  }

 private:
  bool report() {
    m_reported = true;
    if (m_admission == HostAdmission::Skip) return true;
    if (m_admission == HostAdmission::Held)
      return m_outcome == HostOutcome::TimedOut || m_outcome == HostOutcome::Refused;
    return m_health.report(m_host, m_outcome, m_admission, m_started, m_schedule);
  }

  HostHealth& m_health;
  Text m_host;
  ProbeSchedule m_schedule;
  HostHealth::Clock::time_point m_started;
  HostAdmission m_admission;
  HostOutcome m_outcome = HostOutcome::Unknown;  // a call that never sent says nothing
  bool m_reported = false;
};

// --- picture downloads -------------------------------------------------------------------------

// One picture download's request, the same whether it runs alone or beside others.
bool prepareDownload(Transfer& transfer, const HttpClientSettings& settings, const Text& url) {
  CURL* h = transfer.easy();
  transfer.setCommon(settings, std::max(1L, static_cast<long>(settings.downloadTimeLimit.count())), {});
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(h, CURLOPT_DEFAULT_PROTOCOL, "http");
  transfer.setUrl(escapeTarget(url), url);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // A server that stops sending, or sends a trickle, must not hold a worker for ever.
  const long stallMilliseconds = std::max(1L, static_cast<long>(settings.downloadStall.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, stallMilliseconds);
  transfer.setLimits(settings.maxPictureBytes, std::max(1L, settings.lowSpeedBytesPerSecond),
                     std::min(stallMilliseconds, lowSpeedMilliseconds(settings)));
  transfer.useSystemCookieStore();
  // An HTTP/1.0 server closes the connection after its answer unless asked to keep it.
  return transfer.headers().append("Accept: */*") && transfer.headers().append("Connection: Keep-Alive");
}

// What a finished picture download brought, for the caller to judge whether it is the whole file.
// A body cut at the size limit is dropped here: nothing of it may be stored.
DownloadResult judgeDownload(Transfer& transfer, const TransferResult& result) {
  DownloadResult download;
  if (result.outcome == Outcome::Cancelled) {
    download.cancelled = true;
    return download;
  }
  CURL* h = transfer.easy();
  download.ended = result.outcome == Outcome::Done;
  download.certificateFailure = transfer.certificateFailure();
  download.status = transfer.status();
  if (transfer.tooLarge(result)) {
    download.tooLarge = true;
    return download;
  }
  curl_off_t length = -1;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    download.declaredLength = static_cast<long long>(length);
  }
  download.body = std::move(transfer.exchange().body);
  return download;
}

DownloadResult cancelledDownload() {
  DownloadResult download;
  download.cancelled = true;
  return download;
}

}  // namespace

// The side-by-side downloads of one client: every caller's batch goes through one multi handle
// driven by a thread of its own, so that the connections to a picture host are shared by all the
// workers (at most kConnectionsPerHost open to it) instead of each worker opening its own.
class SideBySideDownloads {
 public:
  using Done = std::function<void(std::size_t, DownloadResult)>;

  SideBySideDownloads(HttpClientSettings settings, HostHealth& health)
      : m_settings(std::move(settings)), m_health(health) {}
  SideBySideDownloads(const SideBySideDownloads&) = delete;
  SideBySideDownloads& operator=(const SideBySideDownloads&) = delete;

  ~SideBySideDownloads() {
    {
      std::lock_guard lock(m_mutex);
      m_closing = true;
    }
    if (m_multi != nullptr) curl_multi_wakeup(m_multi.get());
    if (m_thread.joinable()) m_thread.join();
    if (m_multi != nullptr) hostSlots().unwatch(m_multi.get());
  }

  // Blocks until every address of the batch has had its call of `done`.
  void download(const std::vector<Text>& urls, const Done& done, const std::stop_token& cancel,
                const std::function<bool()>& hold) {
    Batch batch{urls, done, hold, static_cast<std::size_t>(std::max(1, m_settings.downloadsAtOnce))};
    for (std::size_t i = 0; i < urls.size(); ++i) batch.waiting.push_back(i);
    bool started = false;
    {
      std::lock_guard lock(m_mutex);
      started = startLocked();
      if (started) m_batches.push_back(&batch);
    }
    if (!started) {
      for (const std::size_t index : batch.waiting) done(index, {});
      return;
    }
    curl_multi_wakeup(m_multi.get());
    std::stop_callback stop(cancel, [this, &batch] {
      {
        std::lock_guard lock(m_mutex);
        batch.cancelled = true;
      }
      curl_multi_wakeup(m_multi.get());
    });
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [&batch] { return batch.finished; });
  }

 private:
  struct Batch {
    const std::vector<Text>& urls;
    const Done& done;
    const std::function<bool()>& hold;
    std::size_t atOnce;
    std::deque<std::size_t> waiting{};  // the thread's alone
    std::size_t running = 0;            // the thread's alone
    bool cancelled = false;             // under m_mutex
    bool finished = false;              // under m_mutex
  };
  struct Running {
    Batch* batch = nullptr;
    std::size_t index = 0;
    std::unique_ptr<Transfer> transfer;
    std::unique_ptr<HostVisit> visit;
    HostSlot slot;
  };

  bool startLocked() {
    if (m_thread.joinable()) return true;
    m_multi.reset(curl_multi_init());
    if (m_multi == nullptr) return false;
    // No per-host limit of curl's own: it counts by the address connected to, which routing through
    // connect_to makes one for every host. The slots keep each host to its share; an idle
    // connection is reused before another is opened, so no host gets more than its share open.
    curl_multi_setopt(m_multi.get(), CURLMOPT_MAXCONNECTS, kSharedPictureConnections);
    hostSlots().watch(m_multi.get());
    m_thread = std::thread([this] { loop(); });
    return true;
  }

  // Starts, in their order, the batch's waiting downloads that the limits let through.
  void startWhatFits(Batch& batch) {
    for (auto it = batch.waiting.begin(); it != batch.waiting.end() && batch.running < batch.atOnce;) {
      const std::size_t index = *it;
      const Text& url = batch.urls[index];
      const Text host = hostKey(url);
      if (!breaksHeaderLine(url) && !hostSlots().tryTake(host)) {
        ++it;
        continue;
      }
      it = batch.waiting.erase(it);
      if (breaksHeaderLine(url)) {
        batch.done(index, {});
        continue;
      }
      Running next{&batch, index, std::make_unique<Transfer>(), nullptr, HostSlot(host)};
      next.visit = std::make_unique<HostVisit>(m_health, host, probeScheduleOf(m_settings));
      if (next.visit->admitted() && next.transfer->valid() && prepareDownload(*next.transfer, m_settings, url)) {
        next.transfer->attachHeaders();
        if (curl_multi_add_handle(m_multi.get(), next.transfer->easy()) == CURLM_OK) {
          m_running.push_back(std::move(next));
          ++batch.running;
          continue;
        }
      }
      next = {};
      batch.done(index, {});
    }
  }

  // Ends one download; its slot goes back before its result is handed on.
  void finish(std::vector<Running>::iterator it, const TransferResult& result) {
    Running ended = std::move(*it);
    m_running.erase(it);
    curl_multi_remove_handle(m_multi.get(), ended.transfer->easy());
    ended.transfer->noteCertificate(result);
    const bool hostDown = ended.visit->ended(result, ended.transfer->status());
    DownloadResult download = judgeDownload(*ended.transfer, result);
    download.hostDown = hostDown;
    ended.visit.reset();  // reports to the host record
    ended.transfer.reset();
    ended.slot.giveBack();
    --ended.batch->running;
    ended.batch->done(ended.index, std::move(download));
  }

  // Ends what is left of a batch that was stopped (or that curl gave up on).
  void abandon(Batch& batch, bool cancelled) {
    const TransferResult cut{cancelled ? Outcome::Cancelled : Outcome::Failed, CURLE_FAILED_INIT};
    for (auto it = m_running.begin(); it != m_running.end();) {
      if (it->batch != &batch) {
        ++it;
        continue;
      }
      const auto at = it - m_running.begin();
      finish(it, cut);
      it = m_running.begin() + at;
    }
    for (const std::size_t index : batch.waiting)
      batch.done(index, cancelled ? cancelledDownload() : DownloadResult{});
    batch.waiting.clear();
  }

  void loop() {
    for (;;) {
      std::vector<Batch*> batches;
      std::vector<Batch*> cancelled;
      bool closing = false;
      {
        std::lock_guard lock(m_mutex);
        closing = m_closing;
        for (Batch* batch : m_batches) (batch->cancelled || closing ? cancelled : batches).push_back(batch);
      }
      for (Batch* batch : cancelled) abandon(*batch, true);
      bool held = false;
      for (Batch* batch : batches) {
        if (batch->hold && batch->hold()) {
          held = true;
        } else {
          startWhatFits(*batch);
        }
      }
      if (!m_running.empty()) {
        int stillRunning = 0;
        if (curl_multi_perform(m_multi.get(), &stillRunning) != CURLM_OK) {
          for (Batch* batch : batches) abandon(*batch, false);
        }
        // Read out before any handle is removed: removing one spoils the messages read so far.
        std::vector<std::pair<CURL*, CURLcode>> ended;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &left)) {
          if (message->msg == CURLMSG_DONE) ended.emplace_back(message->easy_handle, message->data.result);
        }
        for (const std::pair<CURL*, CURLcode>& each : ended) {
          CURL* const easy = each.first;
          const CURLcode code = each.second;
          const auto it = std::find_if(m_running.begin(), m_running.end(),
                                       [easy](const Running& one) { return one.transfer->easy() == easy; });
          if (it != m_running.end()) finish(it, {code == CURLE_OK ? Outcome::Done : Outcome::Failed, code});
        }
      }
      bool anyFinished = false;
      {
        std::lock_guard lock(m_mutex);
        for (auto it = m_batches.begin(); it != m_batches.end();) {
          Batch& batch = **it;
          if (batch.waiting.empty() && batch.running == 0) {
            batch.finished = true;
            anyFinished = true;
            it = m_batches.erase(it);
          } else {
            ++it;
          }
        }
        if (m_closing && m_batches.empty()) break;
      }
      if (anyFinished) m_finished.notify_all();
      // Woken by a transfer, a new or stopped batch, a slot given back anywhere in the process.
      curl_multi_poll(m_multi.get(), nullptr, 0, held ? kHoldPollMilliseconds : kPollMilliseconds, nullptr);
    }
    m_finished.notify_all();
  }

  const HttpClientSettings m_settings;
  HostHealth& m_health;
  std::mutex m_mutex;
  std::condition_variable m_finished;
  std::vector<Batch*> m_batches;   // under m_mutex
  bool m_closing = false;          // under m_mutex
  MultiHandle m_multi;             // made once, under m_mutex, before the thread starts
  std::vector<Running> m_running;  // the thread's alone
  std::thread m_thread;
};

// --- URL split and cookie text -----------------------------------------------------------------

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

// --- HttpClient --------------------------------------------------------------------------------

HttpClient::HttpClient(HttpClientSettings settings) : m_settings(std::move(settings)) {
  initCurlOnce();
  m_sideBySide = std::make_shared<SideBySideDownloads>(m_settings, health());
}

Text hostAndPort(std::string_view url) {
  const UrlParts parts = splitUrl(url);
  return parts.host + ":" + std::to_string(parts.port);
}

HostHealth& HttpClient::health() const {
  return m_settings.hostHealth != nullptr ? *m_settings.hostHealth : HostHealth::process();
}

ProbeSchedule HttpClient::probeSchedule() const { return probeScheduleOf(m_settings); }

Text HttpClient::takeSilentHostNotice(const Text& url) const {
  Text host = hostKey(url);
  return health().takeSilenceNotice(host) ? host : Text();
}

Text HttpClient::takeSilentHostMessage(const Text& url) const {
  const Text host = takeSilentHostNotice(url);
  if (host.empty()) return {};
  // "  服务器 " ... " 没有响应，等待恢复…"
  return "  \xB7\xFE\xCE\xF1\xC6\xF7 " + host +
         " \xC3\xBB\xD3\xD0\xCF\xEC\xD3\xA6\xA3\xAC\xB5\xC8\xB4\xFD\xBB\xD6\xB8\xB4\xA1\xAD";
}

Text HttpClient::certificateFailureMessage(const Text& url) const {
  return certificateFailures().lineFor(hostKey(url));
}

bool HttpClient::hostDown(const Text& url) const { return health().down(hostKey(url)); }

void HttpClient::markHostDown(const Text& url, std::chrono::steady_clock::time_point sentAt) const {
  health().markDown(hostKey(url), probeSchedule(), HostHealth::Clock::now(), sentAt);
}

HostWait HttpClient::waitForHost(const Text& url, const std::stop_token& stop, const Checkpoint& checkpoint,
                                 const std::function<bool()>& probe) const {
  const Text host = hostKey(url);
  const ProbeSchedule schedule = probeSchedule();
  for (;;) {
    const HostWait wait = health().await(host, schedule, stop);
    if (wait != HostWait::Probe) return wait;
    if ((checkpoint && !checkpoint()) || stop.stop_requested()) {
      health().probed(host, HostOutcome::Unknown, schedule);
      return HostWait::Stopped;
    }
    const bool served = probe ? probe() : probeFrontPage(url, stop);
    if (stop.stop_requested()) {
      health().probed(host, HostOutcome::Unknown, schedule);
      return HostWait::Stopped;
    }
    health().probed(host, served ? HostOutcome::Answered : HostOutcome::TimedOut, schedule);
  }
}

bool HttpClient::probeFrontPage(const Text& url, const std::stop_token& stop) const {
  const UrlParts parts = splitUrl(url);
  Transfer transfer;
  if (parts.host.empty() || parts.port > kHighestPort || !transfer.valid()) return false;
  CURL* h = transfer.easy();
  transfer.setCommon(m_settings, static_cast<long>(std::max<long long>(1, m_settings.probeTimeout.count())), {});
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  const Text target =
      (parts.secure ? "https://" : "http://") + parts.host + ":" + std::to_string(parts.port) + "/";
  transfer.setUrl(target, url);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  if (outcomeOf(transfer.run(stop)) != HostOutcome::Answered) return false;
  // A server error is a host that answers but does not serve yet: still waited for.
  return transfer.status() < 500;
}

Bytes HttpClient::fetch(const Text& url, const HttpRequestOptions& options) const {
  const bool isGet = options.method.empty() || equalsIgnoringCase(options.method, "GET");
  const bool isPost = !isGet && equalsIgnoringCase(options.method, "POST");
  if (!isGet && !isPost) return {};
  if (breaksHeaderLine(url) || breaksHeaderLine(options.cookies)) return {};
  const UrlParts parts = splitUrl(url);
  if (parts.host.empty() || parts.port > kHighestPort) return {};

  HostVisit visit(health(), parts.host + ":" + std::to_string(parts.port), probeSchedule());
  if (!visit.admitted()) return {};
  Transfer transfer;
  if (!transfer.valid()) return {};
  CURL* h = transfer.easy();
  const Text proxy = removeSpaces(options.proxy);
  transfer.setCommon(m_settings, timeoutMilliseconds(options.timeoutSeconds, m_settings.exchangeTimeout), proxy);
  transfer.setLimits(m_settings.maxReplyBytes, m_settings.lowSpeedBytesPerSecond,
                     lowSpeedMilliseconds(m_settings));
  if (!options.followRedirects) transfer.stayOnTheAddress();
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));

  const int defaultPort = parts.secure ? 443 : 80;
  Text target = (parts.secure ? "https://" : "http://") + parts.host;
  if (parts.port != defaultPort) target += ":" + std::to_string(parts.port);
  target += escapeTarget(parts.path);
  transfer.setUrl(target, url);

  if (!isBlank(options.userName) || !isBlank(options.password)) {
    if (!isBlank(options.userName)) curl_easy_setopt(h, CURLOPT_USERNAME, options.userName.c_str());
    if (!isBlank(options.password)) curl_easy_setopt(h, CURLOPT_PASSWORD, options.password.c_str());
    // Credentials go out only in answer to the server's challenge, in the scheme it names (basic or digest).
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  }

  const bool cookiesGiven = !trimText(options.cookies).empty();
  if (!cookiesGiven || options.storeCookies) transfer.useSystemCookieStore();

  // The caller's lines first, then each default line whose name is not there yet.
  Text block = options.extraHeaders;
  if (!block.empty() && block.back() != '\n') block += "\r\n";
  if (findText(block, "Accept: ", 0, LetterCase::Ignore) == kNotFound) {
    block += "Accept: " + Text(kAcceptTypes) + "\r\n";
  }
  if (findText(block, "Referer: ", 0, LetterCase::Ignore) == kNotFound) block += "Referer: " + url + "\r\n";
  if (findText(block, "Accept-Language: ", 0, LetterCase::Ignore) == kNotFound) {
    block += "Accept-Language: zh-cn\r\n";
  }
  std::vector<Text> lines = headerLines(block);
  if (cookiesGiven) lines.push_back("Cookie: " + options.cookies);
  // curl would add an "Accept: */*" of its own when no line is named exactly so.
  if (!hasHeaderNamed(lines, "Accept:")) lines.emplace_back("Accept:");

  if (isPost) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.postData.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, options.postData.data());
    // curl itself writes "Content-Type: application/x-www-form-urlencoded" and the Content-Length
    // for a body, and drops both when a redirect turns the POST into a GET. An empty body gets no
    // Content-Type, and neither does a block that already names one.
    const bool typeInBlock = findText(block, "Content-Type: ", 0, LetterCase::Ignore) != kNotFound;
    if ((options.postData.empty() || typeInBlock) && !hasHeaderNamed(lines, "Content-Type:")) {
      lines.emplace_back("Content-Type:");
    }
    lines.emplace_back("Expect:");
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  for (const Text& line : lines) {
    if (!transfer.headers().append(line)) return {};
  }

  const TransferResult result = transfer.run(options.cancel);
  visit.ended(result, transfer.status());
  if (result.outcome != Outcome::Done) return {};
  const Text& headerText = transfer.exchange().headers;
  // Handed back for a refused redirect too: the caller says why its call failed.
  if (options.returnHeaders != nullptr) *options.returnHeaders = headerText;
  if (!options.followRedirects && isRedirect(transfer.status())) return {};

  if (options.storeCookies) storeResponseCookies(h, headerText, parts.host);
  if (options.returnCookies != nullptr) *options.returnCookies = cookiesFromHeaders(headerText);
  return std::move(transfer.exchange().body);
}

// curl is always linked in, so this call never has to say that requests are unsupported here.
Bytes HttpClient::fetchViaRequestObject(const Text& url, const Text& method, const Text& data, const Text& cookies,
                                        Text* returnCookies, const Text& proxy, int timeoutSeconds,
                                        const Text& proxyUser, const Text& proxyPassword, const Text& referrer,
                                        const std::stop_token& cancel) const {
  const Text verb = method.empty() ? Text("GET") : method;
  if (breaksHeaderLine(url) || breaksHeaderLine(verb) || breaksHeaderLine(cookies) || breaksHeaderLine(referrer) ||
      verb.find(' ') != Text::npos) {
    return {};
  }
  HostVisit visit(health(), hostKey(url), probeSchedule());
  if (!visit.admitted()) return {};
  Transfer transfer;
  if (!transfer.valid()) return {};
  CURL* h = transfer.easy();
  transfer.setCommon(
      m_settings, timeoutMilliseconds(timeoutSeconds, std::chrono::seconds(kRequestObjectDefaultTimeoutSeconds)),
      proxy);
  transfer.setLimits(m_settings.maxReplyBytes, m_settings.lowSpeedBytesPerSecond,
                     lowSpeedMilliseconds(m_settings));
  transfer.stayOnTheAddress();
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_DEFAULT_PROTOCOL, "http");
  transfer.setUrl(escapeTarget(url), url);
  if (!proxy.empty() && !proxyUser.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
  }
  // The request object kept cookies for its own redirects only, never in the system store.
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");

  if (equalsIgnoringCase(verb, "GET") && data.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (equalsIgnoringCase(verb, "HEAD")) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, data.data());
    if (!equalsIgnoringCase(verb, "POST")) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }

  // The request object's own header set, in its order; "Referrer" is the name it always sent.
  HeaderList& headers = transfer.headers();
  const bool built = headers.append("Referrer: " + (referrer.empty() ? url : referrer)) &&
                     headers.append("Accept: " + Text(kAcceptTypes)) && headers.append("Accept-Language: zh-cn") &&
                     headers.append("Content-Type: " + Text(kFormContentType)) &&
                     (cookies.empty() || headers.append("Cookie: " + cookies)) && headers.append("Expect:");
  if (!built) return {};

  const TransferResult result = transfer.run(cancel);
  visit.ended(result, transfer.status());
  if (result.outcome != Outcome::Done || isRedirect(transfer.status())) return {};
  if (returnCookies != nullptr) *returnCookies = cookiesFromHeaders(transfer.exchange().headers);
  return std::move(transfer.exchange().body);
}

bool DownloadResult::whole() const {
  if (!ended || cancelled || tooLarge || status >= 400 || body.empty()) return false;
  return declaredLength < 0 || static_cast<long long>(body.size()) >= declaredLength;
}

Bytes HttpClient::downloadFile(const Text& url, const std::stop_token& cancel) const {
  DownloadResult result = downloadFileChecked(url, cancel);
  if (result.cancelled) return {};
  // A body that broke off still gives the bytes that arrived; the caller judges them.
  return std::move(result.body);
}

DownloadResult HttpClient::downloadFileChecked(const Text& url, const std::stop_token& cancel) const {
  DownloadResult download;
  if (breaksHeaderLine(url)) return download;
  if (cancel.stop_requested()) return cancelledDownload();
  const Text host = hostKey(url);
  if (!hostSlots().take(host, cancel)) return cancelledDownload();
  const HostSlot slot(host);
  HostVisit visit(health(), host, probeSchedule());
  if (!visit.admitted()) {
    download.hostDown = true;
    return download;
  }
  Transfer transfer;
  if (!transfer.valid() || !prepareDownload(transfer, m_settings, url)) return download;
  const TransferResult result = transfer.run(cancel);
  const bool hostDown = visit.ended(result, transfer.status());
  download = judgeDownload(transfer, result);
  download.hostDown = hostDown;
  return download;
}

void HttpClient::downloadFilesSideBySide(const std::vector<Text>& urls,
                                         const std::function<void(std::size_t, DownloadResult)>& done,
                                         const std::stop_token& cancel, const std::function<bool()>& hold) const {
  if (urls.empty()) return;
  if (cancel.stop_requested()) {
    for (std::size_t i = 0; i < urls.size(); ++i) done(i, cancelledDownload());
    return;
  }
  m_sideBySide->download(urls, done, cancel, hold);
}

}  // namespace mirabex
