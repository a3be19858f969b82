#pragma once

// One curl transfer of HttpClient: the handle, what it hands to curl, and how it ended. For the
// client's own files only.

#include <array>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string_view>

#include <curl/curl.h>

#include "toolkit/certificate_trust.h"
#include "toolkit/gbk_text.h"
#include "toolkit/http_connections.h"
#include "toolkit/http_types.h"

namespace mirabex::curl_detail {

// The longest a transfer loop sleeps between looks at curl; cancellation wakes it at once anyway.
inline constexpr int kPollMilliseconds = 1000;

// A line break or NUL would let a URL, a cookie or a verb write lines of its own into the request.
bool breaksHeaderLine(std::string_view text);
// Spaces and control bytes are not allowed raw in an address (curl refuses the whole address);
// everything else, GBK bytes included, goes on the wire as the caller wrote it.
Text escapeTarget(std::string_view path);
long lowSpeedMilliseconds(const HttpClientSettings& settings);

// What came back of one exchange, filled by curl's callbacks.
struct Exchange {
  Bytes body;
  Text headers;             // the raw block of the latest response, each line ending in "\r\n"
  std::size_t maxBody = 0;  // 0: no limit
  bool tooLarge = false;
  bool bodyArrived = false;  // at least one byte of a body came in
};

enum class Outcome { Done, Failed, Cancelled };

struct TransferResult {
  Outcome outcome = Outcome::Failed;
  CURLcode code = CURLE_FAILED_INIT;
  bool bodyArrived = false;
};

// Everything one call hands to curl; the lists must live as long as the handle uses them.
class Transfer {
 public:
  Transfer();
  [[nodiscard]] bool valid() const { return m_easy != nullptr; }
  [[nodiscard]] CURL* easy() const { return m_easy.get(); }
  Exchange& exchange() { return m_exchange; }
  HeaderList& headers() { return m_headers; }

  void setCommon(const HttpClientSettings& settings, long timeoutMilliseconds, const Text& proxy);
  // The address asked for, on the wire as `wireUrl`; a refused certificate is filed under its host.
  void setUrl(const Text& wireUrl, const Text& askedUrl);
  // The body's size limit and the low-speed cut. curl refuses at once an answer that announces a
  // longer body; one that does not is cut as it passes the limit.
  void setLimits(std::size_t maxBody, long lowSpeedBytesPerSecond, long lowSpeedMilliseconds);
  // A 3xx answer is then the result rather than a step on the way.
  void stayOnTheAddress();
  // Cookies sent and received through the process-wide store.
  void useSystemCookieStore();
  // Hands the header lines to curl; the last step before the transfer is added to a multi handle.
  void attachHeaders();

  // Driven on the calling thread through its multi handle so that a stop request can wake the wait
  // at once instead of at curl's next progress tick. A transfer that does not finish closes its
  // connection; a finished one leaves it open for the thread's next request.
  TransferResult run(const std::stop_token& cancel);

  // The line naming the host and the reason when the transfer refused its server's certificate;
  // empty otherwise. Filed in the process's record, or taken out of it by a call that ended otherwise.
  [[nodiscard]] const Text& certificateFailure() const { return m_certificateFailure; }
  void noteCertificate(const TransferResult& result);

  [[nodiscard]] bool tooLarge(const TransferResult& result) const;
  [[nodiscard]] long status() const;

 private:
  void setRoutes(const HttpClientSettings& settings);
  void setTrust(const HttpClientSettings& settings);

  EasyHandle m_easy;
  std::array<char, CURL_ERROR_SIZE> m_errorText{};
  std::optional<ExtraAuthorities> m_extra;
  Text m_askedHost;
  Text m_certificateFailure;
  HeaderList m_connectTo;
  HeaderList m_headers;
  Exchange m_exchange;
};

}  // namespace mirabex::curl_detail
