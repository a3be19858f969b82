/*
 * Wraps one curl easy handle. setCommon, setUrl and setLimits configure it, run drives it to its
 * end on the calling thread's multi handle, and status, tooLarge and certificateFailure read what
 * it brought. The body and header callbacks fill the member Exchange through a pointer handed to
 * curl in setCommon, so its address must not change while the handle is used. The header lists and
 * error buffer are members for the same reason: curl keeps pointers to them. run calls
 * attachHeaders itself, so lines appended before run are sent.
 */
#include "toolkit/http_transfer.h"

#include <algorithm>

#include "toolkit/http_cookies.h"
#include "toolkit/url_parts.h"

namespace mirabex::curl_detail {
namespace {

constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// Past this many redirects curl ends the transfer as failed.
constexpr long kMaxRedirects = 20;

Text proxyUrl(std::string_view proxy) {
  if (proxy.find("://") != std::string_view::npos) return Text(proxy);
  return "http://" + Text(proxy);
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (length > 0) exchange.bodyArrived = true;
  // Compares against the room left rather than adding to the held size, so the sum cannot
  // overflow. For example, maxBody 100, 90 held and 16 arriving gives 16 > 10, so it is cut;
  // returning less than the length makes curl abort with a write error.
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

// curl hands over one header line per call, with its own line ending; the ending is trimmed and
// "\r\n" added so stored lines end the same whether the server sent CRLF or LF.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  // Redirects and interim answers each bring a block of their own; only the last one counts.
  if (line.starts_with("HTTP/")) exchange.headers.clear();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  exchange.headers.append(line).append("\r\n");
  return size * count;
}

}  // namespace

// The explicit length of 3 puts the NUL into the searched set; the literal alone would end before
// it.
bool breaksHeaderLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// "a b" becomes "a%20b" and a tab "%09"; bytes from 0x80 up pass raw.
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

// Passed on in milliseconds; setLimits does the rounding to seconds.
long lowSpeedMilliseconds(const HttpClientSettings& settings) {
  return static_cast<long>(settings.lowSpeedTime.count());
}

Transfer::Transfer() : m_easy(curl_easy_init()) {}

void Transfer::setCommon(const HttpClientSettings& settings, long timeoutMilliseconds, const Text& proxy) {
  CURL* h = m_easy.get();
  // Keeps curl from using signals for its time-outs, which is required when curl is used from more
  // than one thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // An explicit proxy setting, even an empty one, keeps curl from taking one from the environment.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.empty() ? "" : proxyUrl(proxy).c_str());
  // An empty list overrides any no_proxy setting from the environment.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  setRoutes(settings);
  setTrust(settings);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &m_exchange);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &m_exchange);
  // At 0 or less, curl keeps its default of no overall limit.
  if (timeoutMilliseconds > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMilliseconds);
}

void Transfer::setUrl(const Text& wireUrl, const Text& askedUrl) {
  // The asked address, not the escaped one sent on the wire, keys the certificate record.
  m_askedHost = hostAndPort(askedUrl);
  curl_easy_setopt(m_easy.get(), CURLOPT_URL, wireUrl.c_str());
}

// The failure line names the host actually reached after redirects, falling back to the asked one,
// while the record is always keyed by the asked host. A later call to the same address therefore
// replaces or clears it, and a cancelled call leaves it alone because it proves nothing.
void Transfer::noteCertificate(const TransferResult& result) {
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

void Transfer::setLimits(std::size_t maxBody, long lowSpeedBytesPerSecond, long lowSpeedMilliseconds) {
  CURL* h = m_easy.get();
  m_exchange.maxBody = maxBody;
  // 0 means no limit for both the callback and curl.
  if (maxBody != 0) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBody));
  if (lowSpeedBytesPerSecond > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytesPerSecond);
    // Rounds up to whole seconds, at least one: 1500 ms gives 2, 1 ms gives 1, and 0 gives 0,
    // raised to 1.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (lowSpeedMilliseconds + 999) / 1000));
  }
}

void Transfer::stayOnTheAddress() { curl_easy_setopt(m_easy.get(), CURLOPT_FOLLOWLOCATION, 0L); }

bool Transfer::tooLarge(const TransferResult& result) const {
  // Covers both cuts: curl refusing an announced length, and the body callback passing the limit.
  return m_exchange.tooLarge || result.code == CURLE_FILESIZE_EXCEEDED;
}

long Transfer::status() const {
  long status = 0;
  // 0 when curl has no status to give, as when no response arrived.
  if (curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
  return status;
}

void Transfer::useSystemCookieStore() {
  if (CURLSH* store = systemCookieStore()) curl_easy_setopt(m_easy.get(), CURLOPT_SHARE, store);
  // An empty file name turns on curl's cookie engine without reading any file.
  curl_easy_setopt(m_easy.get(), CURLOPT_COOKIEFILE, "");
}

void Transfer::attachHeaders() {
  if (!m_headers.empty()) curl_easy_setopt(m_easy.get(), CURLOPT_HTTPHEADER, m_headers.get());
}

TransferResult Transfer::run(const std::stop_token& cancel) {
  attachHeaders();
  TransferResult result;
  // A stop already requested sends nothing: the handle is never added.
  if (cancel.stop_requested()) {
    result.outcome = Outcome::Cancelled;
    return result;
  }
  CURLM* multi = threadConnections();
  // Without a multi handle the result stays Failed with CURLE_FAILED_INIT.
  if (multi == nullptr || curl_multi_add_handle(multi, m_easy.get()) != CURLM_OK) return result;
  {
    // Runs on the stopping thread and wakes the poll below at once; it is unregistered at the
    // block's end, before the handle is removed.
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
        // Drains every completion message but keeps only the one for this handle.
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
          if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy.get()) {
            result.code = message->data.result;
            result.outcome = result.code == CURLE_OK ? Outcome::Done : Outcome::Failed;
          }
        }
        break;
      }
      // Sleeps until socket activity, a wakeup, or kPollMilliseconds pass.
      if (curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) break;
    }
  }
  // Removed on every path out of the loop, whether done, failed or cancelled.
  curl_multi_remove_handle(multi, m_easy.get());
  result.bodyArrived = m_exchange.bodyArrived;
  noteCertificate(result);
  return result;
}

// Every connection goes where connect_to says; with https_connect_to, those to the https port
// go there instead (a marketplace that serves https on a port of its own).
void Transfer::setRoutes(const HttpClientSettings& settings) {
  // ":443:" matches port 443 on any host and "::" matches any host and port. curl uses the first
  // matching entry, so the https route must be appended first.
  if (!settings.secureConnectTo.empty()) m_connectTo.append(":443:" + settings.secureConnectTo);
  if (!settings.connectTo.empty()) m_connectTo.append("::" + settings.connectTo);
  if (!m_connectTo.empty()) curl_easy_setopt(m_easy.get(), CURLOPT_CONNECT_TO, m_connectTo.get());
}

// Certificates are always verified; ca_file only adds authorities to the system's.
void Transfer::setTrust(const HttpClientSettings& settings) {
  CURL* h = m_easy.get();
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 makes curl check that the certificate names the host.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // curl writes its failure text into this member, which noteCertificate reads after the run.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorText.data());
  if (!settings.caFile.empty()) {
    // Set only when a ca_file is named; noteCertificate otherwise passes null.
    m_extra.emplace(settings.caFile);
    m_extra->attachTo(h);
  }
}

}  // namespace mirabex::curl_detail
