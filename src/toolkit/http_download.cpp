/*
 * Sets up and judges one picture download on a Transfer. prepareDownload configures the handle
 * before the caller runs it, and judgeDownload turns the finished transfer into a DownloadResult
 * whose whole() decides whether the bytes are the complete file. A cancelled run short-circuits
 * the judgement, and cancelledDownload gives the same cancelled result with no transfer at all.
 * judgeDownload moves the body out of the transfer's exchange, so only its first call on a run
 * sees the bytes.
 */
#include "toolkit/http_download.h"

#include <algorithm>
#include <utility>

#include <curl/curl.h>

namespace mirabex {

// A declared length is met when at least that many bytes arrived; with none declared (-1), any
// non-empty body counts. For example, declared 5000 with 4096 received is not whole.
bool DownloadResult::whole() const {
  if (!ended || cancelled || tooLarge || status >= 400 || body.empty()) return false;
  return declaredLength < 0 || static_cast<long long>(body.size()) >= declaredLength;
}

namespace curl_detail {

bool prepareDownload(Transfer& transfer, const HttpClientSettings& settings, const Text& url) {
  CURL* h = transfer.easy();
  // max(1, ...) keeps a zero or negative limit from reaching setCommon, which sets no overall
  // time-out for those; a limit of 0 becomes 1 ms instead of none.
  transfer.setCommon(settings, std::max(1L, static_cast<long>(settings.downloadTimeLimit.count())), {});
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(h, CURLOPT_DEFAULT_PROTOCOL, "http");
  transfer.setUrl(escapeTarget(url), url);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // A server that stops sending, or sends a trickle, must not hold a worker for ever.
  const long stallMilliseconds = std::max(1L, static_cast<long>(settings.downloadStall.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, stallMilliseconds);
  // setLimits turns the cut into whole seconds; taking the smaller value keeps it within the
  // stall, so 30 000 ms against 60 000 ms gives 30 s.
  transfer.setLimits(settings.maxPictureBytes, std::max(1L, settings.lowSpeedBytesPerSecond),
                     std::min(stallMilliseconds, lowSpeedMilliseconds(settings)));
  transfer.useSystemCookieStore();
  // An HTTP/1.0 server closes the connection after its answer unless asked to keep it.
  return transfer.headers().append("Accept: */*") && transfer.headers().append("Connection: Keep-Alive");
}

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
  // Returns before the body is read, so a tooLarge result always carries an empty body.
  if (transfer.tooLarge(result)) {
    download.tooLarge = true;
    return download;
  }
  curl_off_t length = -1;
  // A length curl cannot read, or one reported as -1, leaves declaredLength at -1, which whole()
  // takes as no length announced.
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

}  // namespace curl_detail
}  // namespace mirabex
