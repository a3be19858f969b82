/*
 * Turns callers' requests into curl transfers and keeps each one in step with the shared
 * host-health record. Each request method checks its input, opens a HostVisit so that a down host
 * fails before anything is sent, sets up a Transfer (time-outs, limits, URL, credentials, headers,
 * body), runs it against the caller's stop token, reports the result through the visit and hands
 * back the body or empty bytes. waitForHost loops with HostHealth: await hands this caller a probe
 * turn, and each probe's result goes back through probed. Downloads take a per-host slot before
 * their visit, and side-by-side downloads go to the shared SideBySideDownloads.
 */
#include "toolkit/http_client.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "toolkit/certificate_trust.h"
#include "toolkit/host_visit.h"
#include "toolkit/http_connections.h"
#include "toolkit/http_cookies.h"
#include "toolkit/http_download.h"
#include "toolkit/http_transfer.h"
#include "toolkit/side_by_side_downloads.h"
#include "toolkit/text_helpers.h"

namespace mirabex {

using curl_detail::breaksHeaderLine;
using curl_detail::cancelledDownload;
using curl_detail::certificateFailures;
using curl_detail::escapeTarget;
using curl_detail::HostSlot;
using curl_detail::hostSlots;
using curl_detail::HostVisit;
using curl_detail::initCurlOnce;
using curl_detail::judgeDownload;
using curl_detail::lowSpeedMilliseconds;
using curl_detail::Outcome;
using curl_detail::outcomeOf;
using curl_detail::prepareDownload;
using curl_detail::probeScheduleOf;
using curl_detail::SideBySideDownloads;
using curl_detail::storeResponseCookies;
using curl_detail::Transfer;
using curl_detail::TransferResult;

namespace {

constexpr const char* kAcceptTypes =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
// Used when the options give no positive time-out: timeoutMilliseconds turns it into 15000 ms.
constexpr int kRequestObjectDefaultTimeoutSeconds = 15;

// The size test comes first, so texts of different lengths are never lowered; "get" and "GET"
// compare equal.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && toLowerAscii(a) == toLowerAscii(b);
}

// Lets a user name or password made only of what removeSpaces strips count as not given.
bool isBlank(std::string_view text) { return removeSpaces(text).empty(); }

// Header lines of a block; lines may end in "\r\n" or a bare "\n", empty ones are dropped.
std::vector<Text> headerLines(std::string_view block) {
  std::vector<Text> lines;
  std::size_t start = 0;
  while (start < block.size()) {
    // A last line with no newline runs to the end of the block; "A: 1\r\nB: 2" gives "A: 1" and
    // "B: 2".
    std::size_t end = block.find('\n', start);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    // After the last newline, start passes the block's size and the loop ends, so "\r\n\r\n"
    // yields no lines.
    start = end + 1;
  }
  return lines;
}

// The colon in the name keeps "Accept:" from matching an "Accept-Language:" line.
bool hasHeaderNamed(const std::vector<Text>& lines, std::string_view nameWithColon) {
  for (const Text& line : lines) {
    if (startsWithText(line, nameWithColon, LetterCase::Ignore)) return true;
  }
  return false;
}

long timeoutMilliseconds(int seconds, std::chrono::milliseconds fallback) {
  // The seconds are widened to long before multiplying: 30 gives 30000, while 0 or a negative
  // value takes the fallback's count.
  return seconds > 0 ? static_cast<long>(seconds) * 1000L : static_cast<long>(fallback.count());
}

// Any 3xx, 304 included, counts as a redirect.
bool isRedirect(long status) { return status >= 300 && status < 400; }

}  // namespace

HttpClient::HttpClient(HttpClientSettings settings) : m_settings(std::move(settings)) {
  // curl's global set-up has to happen before SideBySideDownloads makes any handle.
  initCurlOnce();
  m_sideBySide = std::make_shared<SideBySideDownloads>(m_settings, health());
}

HostHealth& HttpClient::health() const {
  // Clients whose settings name no record of their own share the process-wide one, so they see
  // each other's down hosts.
  return m_settings.hostHealth != nullptr ? *m_settings.hostHealth : HostHealth::process();
}

ProbeSchedule HttpClient::probeSchedule() const { return probeScheduleOf(m_settings); }

Text HttpClient::takeSilentHostNotice(const Text& url) const {
  Text host = hostAndPort(url);
  // The record decides whether this spell's notice was already taken; only the first taker gets
  // the host back.
  return health().takeSilenceNotice(host) ? host : Text();
}

Text HttpClient::certificateFailureMessage(const Text& url) const {
  return certificateFailures().lineFor(hostAndPort(url));
}

bool HttpClient::hostDown(const Text& url) const { return health().down(hostAndPort(url)); }

void HttpClient::markHostDown(const Text& url, std::chrono::steady_clock::time_point sentAt) const {
  // Time is read now; sentAt goes to the record separately, so a slow request's send time is not
  // taken as the moment it was marked.
  health().markDown(hostAndPort(url), probeSchedule(), HostHealth::Clock::now(), sentAt);
}

HostWait HttpClient::waitForHost(const Text& url, const std::stop_token& stop, const Checkpoint& checkpoint,
                                 const std::function<bool()>& probe) const {
  const Text host = hostAndPort(url);
  const ProbeSchedule schedule = probeSchedule();
  for (;;) {
    // Anything other than Probe (up, stopped, given up) ends the wait; Probe means this caller
    // holds the host's probe turn.
    const HostWait wait = health().await(host, schedule, stop);
    if (wait != HostWait::Probe) return wait;
    // Even when nothing is sent, probed still hears Unknown so that the record learns how this
    // caller's probe turn ended.
    if ((checkpoint && !checkpoint()) || stop.stop_requested()) {
      health().probed(host, HostOutcome::Unknown, schedule);
      return HostWait::Stopped;
    }
    const bool served = probe ? probe() : probeFrontPage(url, stop);
    // A probe cut short by the stop is reported as Unknown, so the cut does not count against the
    // host as a time-out.
    if (stop.stop_requested()) {
      health().probed(host, HostOutcome::Unknown, schedule);
      return HostWait::Stopped;
    }
    // After this report the loop goes back to await, which decides whether the host is up or
    // another probe is due.
    health().probed(host, served ? HostOutcome::Answered : HostOutcome::TimedOut, schedule);
  }
}

bool HttpClient::probeFrontPage(const Text& url, const std::stop_token& stop) const {
  const UrlParts parts = splitUrl(url);
  Transfer transfer;
  // An unusable address or a failed handle counts as not served, never as an error of the
  // caller's.
  if (parts.host.empty() || parts.port > kHighestPort || !transfer.valid()) return false;
  CURL* h = transfer.easy();
  // Clamped to at least 1, so a zero or negative probe time-out never reaches setCommon.
  transfer.setCommon(m_settings, static_cast<long>(std::max<long long>(1, m_settings.probeTimeout.count())), {});
  // A redirect answer is itself proof that the host answers, so it is not followed.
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
  // An empty method means GET; any method other than GET or POST returns empty at once.
  const bool isGet = options.method.empty() || equalsIgnoringCase(options.method, "GET");
  const bool isPost = !isGet && equalsIgnoringCase(options.method, "POST");
  if (!isGet && !isPost) return {};
  // Input that would break a header line is refused before the host is visited, so it never counts
  // for or against the host.
  if (breaksHeaderLine(url) || breaksHeaderLine(options.cookies)) return {};
  const UrlParts parts = splitUrl(url);
  if (parts.host.empty() || parts.port > kHighestPort) return {};

  // Made before the transfer, so a down host fails without sending; an early return below still
  // reports, as Unknown, through the destructor.
  HostVisit visit(health(), parts.host + ":" + std::to_string(parts.port), probeSchedule());
  if (!visit.admitted()) return {};
  Transfer transfer;
  if (!transfer.valid()) return {};
  CURL* h = transfer.easy();
  const Text proxy = removeSpaces(options.proxy);
  // The proxy loses its spaces; the time-out comes from the options or from exchangeTimeout.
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

  // Only a non-blank name or password is set; a blank one is never sent.
  if (!isBlank(options.userName) || !isBlank(options.password)) {
    if (!isBlank(options.userName)) curl_easy_setopt(h, CURLOPT_USERNAME, options.userName.c_str());
    if (!isBlank(options.password)) curl_easy_setopt(h, CURLOPT_PASSWORD, options.password.c_str());
    // Credentials go out only in answer to the server's challenge, in the scheme it names (basic or digest).
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  }

  const bool cookiesGiven = !trimText(options.cookies).empty();
  // Cookies given without storeCookies go out alone; the system store is used only when there are
  // none or the caller asks to store the reply's cookies.
  if (!cookiesGiven || options.storeCookies) transfer.useSystemCookieStore();

  // The caller's lines first, then each default line whose name is not there yet.
  Text block = options.extraHeaders;
  // Ends the caller's last line so that the default lines start on lines of their own.
  if (!block.empty() && block.back() != '\n') block += "\r\n";
  if (findText(block, "Accept: ", 0, LetterCase::Ignore) == kNotFound) {
    block += "Accept: " + Text(kAcceptTypes) + "\r\n";
  }
  // The default Referer is the requested URL itself.
  if (findText(block, "Referer: ", 0, LetterCase::Ignore) == kNotFound) block += "Referer: " + url + "\r\n";
  if (findText(block, "Accept-Language: ", 0, LetterCase::Ignore) == kNotFound) {
    block += "Accept-Language: zh-cn\r\n";
  }
  std::vector<Text> lines = headerLines(block);
  // The caller's cookies go after every header line of the block.
  if (cookiesGiven) lines.push_back("Cookie: " + options.cookies);
  // curl would add an "Accept: */*" of its own when no line is named exactly so.
  if (!hasHeaderNamed(lines, "Accept:")) lines.emplace_back("Accept:");

  if (isPost) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The size is given outright, so curl never measures the body; curl does not copy it, and the
    // options outlive the run.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.postData.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, options.postData.data());
    // curl itself writes "Content-Type: application/x-www-form-urlencoded" and the Content-Length
    // for a body, and drops both when a redirect turns the POST into a GET. An empty body gets no
    // Content-Type, and neither does a block that already names one.
    const bool typeInBlock = findText(block, "Content-Type: ", 0, LetterCase::Ignore) != kNotFound;
    // A header name with nothing after its colon stops curl from sending its own; "Expect:" stops
    // the Expect: 100-continue it may add to a body.
    if ((options.postData.empty() || typeInBlock) && !hasHeaderNamed(lines, "Content-Type:")) {
      lines.emplace_back("Content-Type:");
    }
    lines.emplace_back("Expect:");
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  for (const Text& line : lines) {
    // One failed append fails the whole call, and the visit then reports Unknown.
    if (!transfer.headers().append(line)) return {};
  }

  const TransferResult result = transfer.run(options.cancel);
  // The visit's down verdict is not needed here; hostDown asks the record later.
  visit.ended(result, transfer.status());
  // Any status, 4xx and 5xx included, still returns the body; only a transfer that did not finish
  // is empty.
  if (result.outcome != Outcome::Done) return {};
  const Text& headerText = transfer.exchange().headers;
  // Handed back for a refused redirect too: the caller says why its call failed.
  if (options.returnHeaders != nullptr) *options.returnHeaders = headerText;
  if (!options.followRedirects && isRedirect(transfer.status())) return {};

  // Cookies are matched against the bare host, without its port.
  if (options.storeCookies) storeResponseCookies(h, headerText, parts.host);
  if (options.returnCookies != nullptr) *options.returnCookies = cookiesFromHeaders(headerText);
  return std::move(transfer.exchange().body);
}

// curl is always linked in, so this call never has to say that requests are unsupported here.
Bytes HttpClient::fetchViaRequestObject(const Text& url, const RequestObjectOptions& options) const {
  const Text verb = options.method.empty() ? Text("GET") : options.method;
  // A verb with a space in it would split the request line, so it is refused.
  if (breaksHeaderLine(url) || breaksHeaderLine(verb) || breaksHeaderLine(options.cookies) ||
      breaksHeaderLine(options.referrer) || verb.find(' ') != Text::npos) {
    return {};
  }
  HostVisit visit(health(), hostAndPort(url), probeSchedule());
  if (!visit.admitted()) return {};
  Transfer transfer;
  if (!transfer.valid()) return {};
  CURL* h = transfer.easy();
  transfer.setCommon(
      m_settings,
      timeoutMilliseconds(options.timeoutSeconds, std::chrono::seconds(kRequestObjectDefaultTimeoutSeconds)),
      options.proxy);
  transfer.setLimits(m_settings.maxReplyBytes, m_settings.lowSpeedBytesPerSecond,
                     lowSpeedMilliseconds(m_settings));
  // Redirects are never followed, so a 3xx ends the call below with empty bytes.
  transfer.stayOnTheAddress();
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // A URL without a scheme is sent over http.
  curl_easy_setopt(h, CURLOPT_DEFAULT_PROTOCOL, "http");
  transfer.setUrl(escapeTarget(url), url);
  // Proxy credentials are set only for a named proxy and a given user.
  if (!options.proxy.empty() && !options.proxyUser.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, options.proxyUser.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, options.proxyPassword.c_str());
  }
  // The request object kept cookies for its own redirects only, never in the system store.
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");

  // GET without a body stays GET and HEAD asks for no body; anything else sends the body, and a
  // verb other than POST replaces the method, so "PUT" with "a=1" sends the body as PUT.
  if (equalsIgnoringCase(verb, "GET") && options.postData.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (equalsIgnoringCase(verb, "HEAD")) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.postData.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, options.postData.data());
    if (!equalsIgnoringCase(verb, "POST")) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }

  // The request object's own header set, in its order; "Referrer" is the name it always sent.
  curl_detail::HeaderList& headers = transfer.headers();
  // The chain stops at the first append that fails, and the Cookie line is skipped when there are
  // no cookies.
  const bool built = headers.append("Referrer: " + (options.referrer.empty() ? url : options.referrer)) &&
                     headers.append("Accept: " + Text(kAcceptTypes)) && headers.append("Accept-Language: zh-cn") &&
                     headers.append("Content-Type: " + Text(kFormContentType)) &&
                     (options.cookies.empty() || headers.append("Cookie: " + options.cookies)) &&
                     headers.append("Expect:");
  if (!built) return {};

  const TransferResult result = transfer.run(options.cancel);
  visit.ended(result, transfer.status());
  // A 3xx fails the call even though the transfer finished.
  if (result.outcome != Outcome::Done || isRedirect(transfer.status())) return {};
  if (options.returnCookies != nullptr) *options.returnCookies = cookiesFromHeaders(transfer.exchange().headers);
  return std::move(transfer.exchange().body);
}

Bytes HttpClient::downloadFile(const Text& url, const std::stop_token& cancel) const {
  DownloadResult result = downloadFileChecked(url, cancel);
  // Only a cancel empties the result; a download that broke off still hands back what arrived.
  if (result.cancelled) return {};
  // A body that broke off still gives the bytes that arrived; the caller judges them.
  return std::move(result.body);
}

DownloadResult HttpClient::downloadFileChecked(const Text& url, const std::stop_token& cancel) const {
  DownloadResult download;
  // An unusable URL gives a plain empty result, neither cancelled nor down.
  if (breaksHeaderLine(url)) return download;
  if (cancel.stop_requested()) return cancelledDownload();
  const Text host = hostAndPort(url);
  // Waits for one of the host's kConnectionsPerHost slots; a cancel during the wait gives a
  // cancelled result.
  if (!hostSlots().take(host, cancel)) return cancelledDownload();
  const HostSlot slot(host);
  // Declared after the slot, so it is destroyed first: an early return reports the visit before
  // the slot is freed.
  HostVisit visit(health(), host, probeSchedule());
  if (!visit.admitted()) {
    download.hostDown = true;
    return download;
  }
  Transfer transfer;
  // A handle or set-up failure gives an empty result that is not marked as an outage.
  if (!transfer.valid() || !prepareDownload(transfer, m_settings, url)) return download;
  const TransferResult result = transfer.run(cancel);
  const bool hostDown = visit.ended(result, transfer.status());
  // judgeDownload replaces the whole result, so the down flag has to be set after it.
  download = judgeDownload(transfer, result);
  download.hostDown = hostDown;
  return download;
}

void HttpClient::downloadFilesSideBySide(const std::vector<Text>& urls,
                                         const std::function<void(std::size_t, DownloadResult)>& done,
                                         const std::stop_token& cancel, const std::function<bool()>& hold) const {
  // An empty list gets no calls at all.
  if (urls.empty()) return;
  if (cancel.stop_requested()) {
    // Already stopped: each index still gets its one call, made here on the calling thread.
    for (std::size_t i = 0; i < urls.size(); ++i) done(i, cancelledDownload());
    return;
  }
  m_sideBySide->download(urls, done, cancel, hold);
}

}  // namespace mirabex
