/*
 * Checks the HTTP client end to end against a local sandbox server that records every request it
 * gets. The areas covered are URL splitting and cookie parsing, the exact lines sent, redirects,
 * cookie handling, downloads alone and side by side, per-host connection limits, time-outs and
 * cancellation, kept connections across threads, hosts marked down and probed, size and speed
 * limits, and certificate checks over TLS. Most tests share one sandbox that is reset before each
 * test. The connectTo setting routes any host name in a URL to it, while the Host line stays as
 * written. Tests that hang a server, or count its connections exactly, start a SandboxServer of
 * their own. Results are judged by reading back the sandbox's records, filtered to the "test"
 * kind, next to what each call returned.
 */
#include "toolkit/http_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sandbox/sandbox_server.h"
#include "support/sandbox_environment.h"
#include "support/scratch_folder.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/text_helpers.h"

namespace mirabex {
namespace {

using sandbox::Fault;
using sandbox::RecordedRequest;
using sandbox::SandboxServer;
// One sandbox for the whole binary; the client routes every host to it, so each test can use
// hosts of its own and never meet another test's cookies.
using mirabex::testing::sharedSandbox;
using Clock = std::chrono::steady_clock;

// Written out again here, so that a slip in the client's copy shows.
constexpr const char* kAcceptTypes =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// Far above anything the client should take, far below the time-outs it must not wait for.
constexpr auto kGenerousCeiling = std::chrono::seconds(10);

// Each client keeps its own record of hosts that stopped answering, so that one test's time-outs
// never make another test's requests fail at once.
HttpClient routedTo(const SandboxServer& server, HttpClientSettings settings = {}) {
  // connectTo makes every URL's host connect to the sandbox's own address, while the URL's host
  // still goes out in the Host line. That is why tests may invent host names freely.
  settings.connectTo = server.address();
  settings.hostHealth = std::make_shared<HostHealth>();
  return HttpClient(std::move(settings));
}

// Keeps only the requests the sandbox filed under the kind "test", the same kind that
// servedCount("test") and setFault("test", ...) use. Counts and "last request" checks then look at
// the test's own calls alone.
std::vector<RecordedRequest> testRequests(const SandboxServer& server) {
  std::vector<RecordedRequest> seen = server.requests();
  std::erase_if(seen, [](const RecordedRequest& r) { return r.kind != "test"; });
  return seen;
}

// Returns a default-constructed record when no test request was seen. The field checks that follow
// then fail on empty values instead of reading past the end of an empty vector.
RecordedRequest lastTestRequest(const SandboxServer& server) {
  const std::vector<RecordedRequest> seen = testRequests(server);
  return seen.empty() ? RecordedRequest{} : seen.back();
}

// Compares names case-insensitively, so "accept: x" and "Accept: y" both count toward "Accept". A
// count of exactly one proves that a default line was replaced rather than sent twice.
int headerCount(const RecordedRequest& request, const std::string& name) {
  return static_cast<int>(std::count_if(request.headers.begin(), request.headers.end(), [&](const auto& h) {
    return toLowerAscii(h.first) == toLowerAscii(name);
  }));
}

// gtest builds a new fixture object for every test, so each test gets a fresh m_client with its
// own host-health record. SetUp resets the shared sandbox first, so the counts a test checks start
// from that test's own calls.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { mirabex::testing::resetSandbox(); }
  HttpClient m_client = routedTo(sharedSandbox());
};

// --- URL split and cookie text -----------------------------------------------------------------

struct SplitCase {
  // The url is split by splitUrl; the rest are the expected parts. The host is expected
  // lower-cased and the port filled in from the scheme when the URL names none.
  const char* url;
  bool secure;
  const char* host;
  int port;
  const char* path;
};

class UrlSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(UrlSplit, FollowsTheSplitRules) {
  const SplitCase& c = GetParam();
  // The case's url converts to the Text that splitUrl takes; each part is compared on its own so a
  // failure names the part that differs.
  const UrlParts parts = splitUrl(c.url);
  EXPECT_EQ(parts.secure, c.secure);
  EXPECT_EQ(parts.host, c.host);
  EXPECT_EQ(parts.port, c.port);
  EXPECT_EQ(parts.path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlSplit,
    ::testing::Values(SplitCase{"www.example.com/shop/view.htm?id=1", false, "www.example.com", 80,
                                "/shop/view.htm?id=1"},
                      SplitCase{"http://Shop.Example.COM:8080", false, "shop.example.com", 8080, "/"},
                      SplitCase{"http://item.example.com/i.htm?u=http://other/", false, "item.example.com", 80,
                                "/i.htm?u=http://other/"},
                      SplitCase{"http://item.example.com:/a", false, "item.example.com", 80, "/a"},
                      SplitCase{"https://Item.Example.com/a?b=1", true, "item.example.com", 443, "/a?b=1"},
                      SplitCase{"https://item.example.com:8443", true, "item.example.com", 8443, "/"},
                      SplitCase{"ftp://files.example.com/a", false, "ftp", 80, "//files.example.com/a"}));

// Holds a text, a left and a right marker, and the text expected between them. CookiesFromHeaders
// reuses it with only text and expected filled in.
struct BetweenCase {
  const char* text;
  const char* left;
  const char* right;
  const char* expected;
};

TEST(TextBetween, TakesTheFirstMarkersCaseSensitively) {
  // An empty left marker means "from the start" and an empty right marker "to the end". A missing
  // marker yields an empty string rather than the rest of the text. The match is case-sensitive:
  // "SET-COOKIE:" does not match "Set-Cookie:".
  const BetweenCase cases[] = {
      {"a=1; path=/", "=", ";", "1"},
      {"a;b=c;d", "=", ";", "c"},  // the right marker is looked for after the left one
      {"a=1", "=", ";", ""},
      {"a=1; path=/", "Set-Cookie:", ";", ""},
      {"SET-COOKIE: a=1;", "Set-Cookie:", ";", ""},
      {"key=value", "=", "", "value"},
      {"key=value", "", "=", "key"},
      {"key", "", "=", ""},
      {"key", "=", "", ""},
  };
  for (const BetweenCase& c : cases) {
    EXPECT_EQ(textBetween(c.text, c.left, c.right), c.expected) << c.text << " | " << c.left << " | " << c.right;
  }
}

TEST(CookiesFromHeaders, KeepsNamedValuesAndSkipsDeletions) {
  // Each Set-Cookie line gives its name=value up to the first semicolon, joined with "; ". A line
  // whose value is empty (a deletion) is dropped. So is a line with no semicolon at all, like
  // "bare=1". Blanks around the pair are trimmed and an "=" inside the value is kept: " t=x=y "
  // gives "t=x=y". No Set-Cookie line gives "".
  const BetweenCase cases[] = {
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\n"
       "Set-Cookie: gone=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/\r\n\r\n",
       "", "", "a=1"},
      {"Set-Cookie: a=1; path=/\r\nSet-Cookie:  t=x=y ; HttpOnly\r\n", "", "", "a=1; t=x=y"},
      {"Set-Cookie: bare=1\r\nSet-Cookie: b=2; path=/\r\n", "", "", "b=2"},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", "", "", ""},
  };
  for (const BetweenCase& c : cases) EXPECT_EQ(cookiesFromHeaders(c.text), c.expected) << c.text;
}

// --- what goes on the wire ---------------------------------------------------------------------

struct StatusCase {
  // The sandbox answers "/test/status/N" with status N and the body "status N", and "/test/echo"
  // with "ok".
  const char* path;
  const char* body;
};

class FetchUrlOnly : public HttpClientTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(FetchUrlOnly, SendsGetWithTheDefaultLinesAndReturnsTheBodyWhateverTheStatus) {
  // fetch hands back the body even for 404 and 500, so a caller cannot tell an error page from a
  // page by the return value alone.
  const Text url = std::string("http://shop.example.com") + GetParam().path;
  EXPECT_EQ(m_client.fetch(url), GetParam().body);

  const RecordedRequest seen = lastTestRequest(sharedSandbox());
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, GetParam().path);
  EXPECT_EQ(seen.version, "HTTP/1.1");
  EXPECT_EQ(seen.host, "shop.example.com");
  EXPECT_EQ(seen.header("User-Agent"), kUserAgent);
  EXPECT_EQ(seen.header("Accept"), kAcceptTypes);
  // With no Referer given, the default Referer is the requested URL itself.
  EXPECT_EQ(seen.header("Referer"), url);
  EXPECT_EQ(seen.header("Accept-Language"), "zh-cn");
  EXPECT_EQ(headerCount(seen, "Accept"), 1);
  // First contact with a host the client has no cookies for: no Cookie line at all, not an empty
  // one.
  EXPECT_EQ(headerCount(seen, "Cookie"), 0);
}

INSTANTIATE_TEST_SUITE_P(Statuses, FetchUrlOnly,
                         ::testing::Values(StatusCase{"/test/echo", "ok"},
                                           StatusCase{"/test/status/404", "status 404"},
                                           StatusCase{"/test/status/500", "status 500"}));

struct ExtraHeaderCase {
  // Raw header lines appended to the request, then the header name expected once and the value it
  // must carry.
  const char* extraHeaders;
  const char* name;
  const char* value;
};

class FetchExtraHeaders : public HttpClientTest, public ::testing::WithParamInterface<ExtraHeaderCase> {};

TEST_P(FetchExtraHeaders, TakeThePlaceOfTheDefaultOfTheSameName) {
  HttpRequestOptions options;
  // Header names here are matched against the defaults case-insensitively. "accept:" or "REFERER:"
  // takes the place of the default line instead of adding a second one.
  options.extraHeaders = GetParam().extraHeaders;
  const Text url = "http://headers.example.com/test/echo";
  EXPECT_EQ(m_client.fetch(url, options), "ok");

  const RecordedRequest seen = lastTestRequest(sharedSandbox());
  EXPECT_EQ(seen.header(GetParam().name), GetParam().value);
  // Exactly one line of the name proves the default of that name was dropped, not sent next to the
  // given one.
  EXPECT_EQ(headerCount(seen, GetParam().name), 1);
  // The defaults of other names are still there.
  EXPECT_EQ(headerCount(seen, "Accept"), 1);
  EXPECT_EQ(headerCount(seen, "Referer"), 1);
  EXPECT_EQ(headerCount(seen, "Accept-Language"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FetchExtraHeaders,
                         ::testing::Values(ExtraHeaderCase{"accept: text/html\r\n", "Accept", "text/html"},
                                           ExtraHeaderCase{"REFERER: http://from.example.com/\r\n", "Referer",
                                                           "http://from.example.com/"},
                                           ExtraHeaderCase{"X-Trace: 7\r\nAccept-Language: en\r\n",
                                                           "Accept-Language", "en"},
                                           // A last line without its line end must not run into the defaults.
                                           ExtraHeaderCase{"X-Trace: 7", "X-Trace", "7"}));

struct PostCase {
  // Given in upper, lower and mixed case; every case expects "POST" on the wire. The post-echo
  // path answers with the body it received.
  const char* method;
  const char* postData;
  const char* extraHeaders;
  const char* contentType;  // empty: no such line
};

class FetchPost : public HttpClientTest, public ::testing::WithParamInterface<PostCase> {};

TEST_P(FetchPost, SendsTheBodyWithItsLengthAndType) {
  const PostCase& c = GetParam();
  HttpRequestOptions options;
  options.method = c.method;
  options.postData = c.postData;
  options.extraHeaders = c.extraHeaders;
  EXPECT_EQ(m_client.fetch("http://post.example.com/test/post-echo", options), c.postData);

  const RecordedRequest seen = lastTestRequest(sharedSandbox());
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, c.postData);
  // Content-Length is the byte count of postData, for instance "12" for "a=1&b=%B1%A6" and "0" for
  // an empty body. The percent escapes are sent as given, not decoded.
  EXPECT_EQ(seen.header("Content-Length"), std::to_string(std::string(c.postData).size()));
  // The form type is added only when there is a body and the caller gave no Content-Type of its
  // own. An empty body gets no Content-Type line, which header() reports as "".
  EXPECT_EQ(seen.header("Content-Type"), c.contentType);
  EXPECT_EQ(headerCount(seen, "Content-Type"), std::string(c.contentType).empty() ? 0 : 1);
}

// The first case relies on the default type, the second replaces it through extraHeaders, and the
// third posts nothing.
INSTANTIATE_TEST_SUITE_P(Cases, FetchPost,
                         ::testing::Values(PostCase{"POST", "a=1&b=%B1%A6", "",
                                                    "application/x-www-form-urlencoded"},
                                           PostCase{"post", "<x/>", "Content-Type: text/xml\r\n", "text/xml"},
                                           PostCase{"Post", "", "", ""}));

TEST_F(HttpClientTest, PostRedirectedToAGetCarriesNoBodyLines) {
  HttpRequestOptions options;
  options.method = "POST";
  options.postData = "k=v";
  // The sandbox's redirect answer sends the client on to the target in its "to" parameter. The
  // follow-up is expected as a GET for the target, and the fetch returns the target's "ok".
  EXPECT_EQ(m_client.fetch("http://post.example.com/test/redirect?to=/test/echo", options), "ok");

  const std::vector<RecordedRequest> seen = testRequests(sharedSandbox());
  // Two requests: the POST that got the redirect, then the GET for its target.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].target, "/test/echo");
  // Neither body line of the original POST may travel with the GET, since it carries no body.
  EXPECT_EQ(headerCount(seen[1], "Content-Length"), 0);
  EXPECT_EQ(headerCount(seen[1], "Content-Type"), 0);
}

struct RefusedCase {
  const char* url;
  const char* method;
  const char* cookies;
};

TEST_F(HttpClientTest, RefusesWithoutSendingAnything) {
  // None may reach the sandbox. The cases are: methods other than GET and POST, an empty host, a
  // port above 65535, and a CR LF inside the URL or the cookies, which would otherwise start a
  // header line of the caller's making. An empty method stands for the default.
  const RefusedCase cases[] = {
      {"http://refused.example.com/test/echo", "PUT", ""},
      {"http://refused.example.com/test/echo", "DELETE", ""},
      {"http:///test/echo", "", ""},
      {"http://refused.example.com:70000/test/echo", "", ""},
      {"http://refused.example.com/test/echo\r\nX-Injected: 1", "", ""},
      {"http://refused.example.com/test/echo", "", "a=1\r\nX-Injected: 1"},
  };
  for (const RefusedCase& c : cases) {
    HttpRequestOptions options;
    options.method = c.method;
    options.cookies = c.cookies;
    // Each refusal returns "", the same as any failed fetch.
    EXPECT_EQ(m_client.fetch(c.url, options), "") << c.url << " " << c.method;
  }
  // A served count of zero proves that none of the six was sent, not only that each returned
  // empty.
  EXPECT_EQ(sharedSandbox().servedCount("test"), 0);
}

TEST_F(HttpClientTest, FollowsRedirectsAndReportsTheFinalHeaders) {
  Text headers;
  HttpRequestOptions options;
  // returnHeaders receives only the final response's header block. It runs from its status line
  // through the blank line that ends it, not the redirect's.
  options.returnHeaders = &headers;
  EXPECT_EQ(m_client.fetch("http://moved.example.com/test/redirect?to=/test/echo", options), "ok");
  EXPECT_TRUE(headers.starts_with("HTTP/1.1 200")) << headers;
  EXPECT_TRUE(headers.ends_with("\r\n\r\n")) << headers;
  // The last test request is the redirect's target, so the redirect was followed on the wire.
  EXPECT_EQ(testRequests(sharedSandbox()).back().target, "/test/echo");
}

// --- cookies -----------------------------------------------------------------------------------

TEST_F(HttpClientTest, ReturnsTheResponseCookiesAndHeaderBlock) {
  // Seeded with text, so the check below proves returnCookies is overwritten, not appended to.
  Text cookies = "untouched";
  Text headers;
  HttpRequestOptions options;
  options.returnCookies = &cookies;
  options.returnHeaders = &headers;
  EXPECT_FALSE(m_client.fetch("http://jar.example.com/test/set-cookie", options).empty());
  EXPECT_EQ(cookies, "a=1");
  // The header block keeps the raw Set-Cookie line with its attributes, while returnCookies holds
  // only the name=value pairs.
  EXPECT_NE(headers.find("Set-Cookie: a=1; path=/\r\n"), Text::npos) << headers;
}

TEST_F(HttpClientTest, AHeaderBlockLongerThanTwoKilobytesIsReturnedWhole) {
  Text cookies;
  Text headers;
  HttpRequestOptions options;
  options.returnCookies = &cookies;
  options.returnHeaders = &headers;
  EXPECT_FALSE(m_client.fetch("http://big.example.com/test/big-headers", options).empty());
  // More than 2048 bytes of headers arrive whole, and the cookie set among them is still found and
  // parsed.
  EXPECT_GT(headers.size(), 2048u);
  EXPECT_NE(headers.find("Set-Cookie: big=2"), Text::npos);
  EXPECT_EQ(cookies, "big=2");
}

TEST_F(HttpClientTest, CookiesSetByAResponseGoWithTheNextCallToThatHost) {
  // The set-cookie answer sets a=1 and deletes another cookie in the same response. Nothing checks
  // this call's return, only what the client keeps from it.
  m_client.fetch("http://auto.example.com/test/set-cookie");
  // The deletion in the same response leaves nothing behind.
  EXPECT_EQ(m_client.fetch("http://auto.example.com/test/cookie-echo"), "a=1");
  // Cookies are filed per host: a host that never set one gets no Cookie line, so cookie-echo
  // answers "".
  EXPECT_EQ(m_client.fetch("http://elsewhere.example.com/test/cookie-echo"), "");
}

TEST_F(HttpClientTest, GivenCookiesReplaceTheAutomaticOnes) {
  m_client.fetch("http://manual.example.com/test/set-cookie");
  HttpRequestOptions options;
  options.cookies = "mine=2";
  // The given cookies are sent instead of the a=1 stored for this host, not merged with it.
  EXPECT_EQ(m_client.fetch("http://manual.example.com/test/cookie-echo", options), "mine=2");
  EXPECT_EQ(headerCount(lastTestRequest(sharedSandbox()), "Cookie"), 1);

  // Nor is what such a response sets kept.
  m_client.fetch("http://manual2.example.com/test/set-cookie", options);
  m_client.fetch("http://manual2.example.com/test/cookie-echo");
  // No Cookie line on manual2 proves the a=1 its set-cookie answer carried was not kept, because
  // that call passed cookies of its own.
  EXPECT_EQ(headerCount(lastTestRequest(sharedSandbox()), "Cookie"), 0);
}

TEST_F(HttpClientTest, StoreCookiesKeepsTheStoreAndFilesTheCookiesUnderTheRequestedHost) {
  HttpRequestOptions options;
  options.cookies = "mine=2";
  // With storeCookies, given cookies still go out on the first request, but what the responses set
  // is kept as well.
  options.storeCookies = true;
  // The response that sets the cookies comes from another host; they are filed for this one too.
  m_client.fetch("http://stored.example.com/test/redirect?to=http://issuer.example.com/test/set-cookie", options);
  // The first test request is the one to the stored host, before the redirect; it carries the
  // given cookie unchanged.
  EXPECT_EQ(testRequests(sharedSandbox()).front().header("Cookie"), "mine=2");
  // a=1 came from issuer's answer yet goes with the next call to stored, the host the caller asked
  // for, and also to issuer itself.
  EXPECT_EQ(m_client.fetch("http://stored.example.com/test/cookie-echo"), "a=1");
  EXPECT_EQ(m_client.fetch("http://issuer.example.com/test/cookie-echo"), "a=1");
}

// --- downloads ---------------------------------------------------------------------------------

TEST_F(HttpClientTest, DownloadSendsAnHttp10GetAndKeepsTheErrorPage) {
  EXPECT_EQ(m_client.downloadFile("http://img.example.com/test/status/404"), "status 404");
  const RecordedRequest seen = lastTestRequest(sharedSandbox());
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.version, "HTTP/1.0");
  EXPECT_EQ(seen.header("Accept"), "*/*");
  EXPECT_EQ(headerCount(seen, "Accept"), 1);
  EXPECT_EQ(seen.header("User-Agent"), kUserAgent);

  // The target is percent-encoded so its own query rides inside the redirect's "to" parameter. The
  // download follows it to /test/bytes?n=10 and gets exactly 10 bytes.
  EXPECT_EQ(m_client.downloadFile("http://img.example.com/test/redirect?to=/test/bytes%3Fn%3D10").size(), 10u);
}

TEST_F(HttpClientTest, ABodyThatBreaksOffIsKeptByDownloadButFailsAFetch) {
  // With the Truncated setting, the sandbox breaks off bodies partway.
  sharedSandbox().setFault("test", Fault::Truncated);
  // downloadFile keeps what arrived before the break, fewer than the 200000 bytes asked for.
  const Bytes partial = m_client.downloadFile("http://img.example.com/test/bytes?n=200000");
  EXPECT_FALSE(partial.empty());
  EXPECT_LT(partial.size(), 200000u);
  // The same break makes fetch return nothing at all rather than a partial page.
  EXPECT_EQ(m_client.fetch("http://img.example.com/test/bytes?n=200000"), "");

  // With the Reset setting, no body bytes arrive, so even a download has nothing to keep.
  sharedSandbox().setFault("test", Fault::Reset);
  EXPECT_EQ(m_client.downloadFile("http://img.example.com/test/bytes?n=100"), "");
}

// Every address gets one result, in its own place, judged as a download of its own would be.
TEST_F(HttpClientTest, SideBySideDownloadsAreJudgedAsEachAlone) {
  // Covered here: a plain body, an error page, a redirect whose target's query is percent-encoded,
  // a large body on a second host, a repeat of the first address, and an address with a line
  // break. The last one is expected to be refused without being sent.
  const std::vector<Text> urls = {
      "http://side.example.com/test/bytes?n=10",
      "http://side.example.com/test/status/404",
      "http://side.example.com/test/redirect?to=/test/bytes%3Fn%3D20",
      "http://other-side.example.com/test/bytes?n=200000",
      "http://side.example.com/test/bytes?n=10",  // named twice: downloaded twice
      "http://side.example.com/test/\r\nInjected: 1",
  };
  // One vector per address rather than one slot, so a second callback for the same index shows up
  // as a size of 2.
  std::vector<std::vector<DownloadResult>> results(urls.size());
  m_client.downloadFilesSideBySide(urls, [&](std::size_t index, DownloadResult result) {
    ASSERT_LT(index, urls.size());
    results[index].push_back(std::move(result));
  });
  for (std::size_t i = 0; i < urls.size(); ++i) {
    ASSERT_EQ(results[i].size(), 1u) << urls[i];
    // Each address is fetched again alone with downloadFileChecked; every field of the two results
    // must agree.
    const DownloadResult alone = m_client.downloadFileChecked(urls[i]);
    const DownloadResult& together = results[i].front();
    EXPECT_EQ(together.body, alone.body) << urls[i];
    EXPECT_EQ(together.status, alone.status) << urls[i];
    EXPECT_EQ(together.declaredLength, alone.declaredLength) << urls[i];
    EXPECT_EQ(together.ended, alone.ended) << urls[i];
    EXPECT_EQ(together.whole(), alone.whole()) << urls[i];
  }
  EXPECT_EQ(results[0].front().body.size(), 10u);
  EXPECT_EQ(results[1].front().status, 404);
  for (const RecordedRequest& seen : testRequests(sharedSandbox())) {
    EXPECT_EQ(seen.version, "HTTP/1.0") << seen.target;
    EXPECT_EQ(seen.header("Accept"), "*/*") << seen.target;
    EXPECT_EQ(seen.header("Injected"), "") << seen.target;
  }
  // Once side by side and once alone: five addresses and the redirect's target each time; the
  // address with a line break never went out.
  EXPECT_EQ(sharedSandbox().servedCount("test"), 2 * 6);
}

TEST_F(HttpClientTest, ABrokenOffBodyIsJudgedSoSideBySide) {
  // The Truncated setting again, now through the side-by-side path: the partial body is kept but
  // not reported as whole.
  sharedSandbox().setFault("test", Fault::Truncated);
  std::vector<DownloadResult> results;
  m_client.downloadFilesSideBySide(
      {"http://img.example.com/test/bytes?n=200000"},
      [&](std::size_t, DownloadResult result) { results.push_back(std::move(result)); });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].body.empty());
  EXPECT_FALSE(results[0].whole());
}

TEST_F(HttpClientTest, SideBySideDownloadsHeldByTheirCallerStartNone) {
  std::atomic<bool> holding{true};
  // Stays -1 if the releaser never ran, which would fail the check below.
  int servedWhileHeld = -1;
  // Reads the served count after 200 ms while the hold predicate still returns true, then
  // releases. downloadFilesSideBySide has not returned by then, since it is still held.
  std::jthread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    servedWhileHeld = sharedSandbox().servedCount("test");
    holding = false;
  });
  int answered = 0;
  m_client.downloadFilesSideBySide(
      {"http://held.example.com/test/echo", "http://held.example.com/test/echo"},
      [&](std::size_t, DownloadResult result) { answered += result.body == "ok" ? 1 : 0; }, {},
      [&] { return holding.load(); });
  // Joined before reading servedWhileHeld, so its write is complete and visible here.
  releaser.join();
  EXPECT_EQ(servedWhileHeld, 0);
  // Both downloads ran after the release and answered "ok".
  EXPECT_EQ(answered, 2);
}

// Side-by-side downloads overlap, and together with the one-at-a-time ones of other threads never
// hold more than kConnectionsPerHost requests to one host; those side by side share their
// connections across threads.
TEST(HostConnectionLimit, HoldsAcrossThreadsAndBothKindsOfDownload) {
  // A server of its own, because the latency setting and the exact connection counts below must
  // not mix with other tests.
  SandboxServer server;
  ASSERT_TRUE(server.start());
  // 100 ms per answer keeps requests in flight long enough to overlap, so the limit is actually
  // put under strain.
  server.setLatencyMs("test", 100);
  const HttpClient client = routedTo(server);
  constexpr int kSideBySideThreads = 3;
  constexpr int kSingleThreads = 2;
  std::vector<std::string> failures(kSideBySideThreads + kSingleThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kSideBySideThreads; ++t) {
      threads.emplace_back([&, t] {
        std::vector<Text> urls;
        // kDownloadsAtOnce addresses per thread, asking for 100, 101, 102 ... bytes. A result
        // whose size does not match 100 + index landed at the wrong index.
        for (int i = 0; i < kDownloadsAtOnce; ++i)
          urls.push_back("http://busy.example.com/test/bytes?n=" + std::to_string(100 + i));
        client.downloadFilesSideBySide(urls, [&](std::size_t index, DownloadResult result) {
          // Failures are collected as text per thread, not asserted there, and checked on the main
          // thread once every thread has joined.
          if (result.body.size() != 100 + index) failures[t] += "size ";
        });
      });
    }
    for (int t = 0; t < kSingleThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 3; ++i) {
          if (client.downloadFile("http://busy.example.com/test/bytes?n=7").size() != 7) {
            failures[kSideBySideThreads + t] += "single ";
          }
        }
      });
    }
  }
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  // Each side-by-side address and each of the three single downloads per thread is served once.
  EXPECT_EQ(server.servedCount("test"), kSideBySideThreads * kDownloadsAtOnce + kSingleThreads * 3);
  EXPECT_LE(server.mostRequestsAtOnce(), kConnectionsPerHost);
  // More than one at a time shows the downloads did overlap, so the limit above was reached for
  // real.
  EXPECT_GT(server.mostRequestsAtOnce(), 1);
  // The side-by-side downloads of all threads share their connections; each single one has its own.
  EXPECT_LE(server.connectionsOpened("test"), kConnectionsPerHost + kSingleThreads);
}

// --- time-outs and cancellation ------------------------------------------------------------------

// Hung answers hold a server thread until that server stops, so each of these tests hangs a
// server of its own.
class HungServerTest : public ::testing::Test {
 protected:
  // Every request of kind "test" to this server hangs without an answer until the server stops.
  void SetUp() override {
    ASSERT_TRUE(m_server.start());
    m_server.setFault("test", Fault::Hang);
  }
  // A new client per call, each with its own host-health record. A time-out in one call therefore
  // never makes the next call fail at once as a host already down.
  HttpClient client() const { return routedTo(m_server); }
  SandboxServer m_server;
};

TEST_F(HungServerTest, AFetchGivesUpAfterItsTimeoutAndLeavesTheOutArgumentsAlone) {
  Text headers = "untouched";
  Text cookies = "untouched";
  HttpRequestOptions options;
  options.timeoutSeconds = 1;
  options.returnHeaders = &headers;
  options.returnCookies = &cookies;
  const auto start = Clock::now();
  EXPECT_EQ(client().fetch("http://hung.example.com/test/echo", options), "");
  const auto waited = Clock::now() - start;
  // The 1-second time-out less some slack: a quicker return would mean the call never waited for
  // the answer.
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, kGenerousCeiling);
  // A failed call writes nothing into returnHeaders or returnCookies, so stale values the caller
  // held survive.
  EXPECT_EQ(headers, "untouched");
  EXPECT_EQ(cookies, "untouched");

  const auto objectStart = Clock::now();
  // The request-object path takes the same time-out and returns "" rather than waiting on the hung
  // answer.
  EXPECT_EQ(client().fetchViaRequestObject("http://hung.example.com/test/echo", {.timeoutSeconds = 1}), "");
  EXPECT_LT(Clock::now() - objectStart, kGenerousCeiling);
}

struct Operation {
  const char* name;
  // Returns the body as the operation's callers would see it, empty on any failure.
  std::function<Bytes(const HttpClient&, const Text&, const std::stop_token&)> call;
};

// The three ways onto the network, each with nothing but the address and a stop token.
const Operation kOperations[] = {
    {"fetch",
     [](const HttpClient& client, const Text& url, const std::stop_token& stop) {
       HttpRequestOptions options;
       // The stop token is the only option set; everything else keeps its default.
       options.cancel = stop;
       return client.fetch(url, options);
     }},
    {"fetchViaRequestObject",
     [](const HttpClient& client, const Text& url, const std::stop_token& stop) {
       return client.fetchViaRequestObject(url, {.cancel = stop});
     }},
    {"downloadFile", [](const HttpClient& client, const Text& url,
                        const std::stop_token& stop) { return client.downloadFile(url, stop); }},
    {"downloadFilesSideBySide",
     [](const HttpClient& client, const Text& url, const std::stop_token& stop) {
       // The single address's result lands here through the callback. If the callback never runs,
       // body stays empty and reads as a failure.
       Bytes body;
       client.downloadFilesSideBySide(
           {url}, [&body](std::size_t, DownloadResult result) { body = std::move(result.body); }, stop);
       return body;
     }},
};

TEST_F(HungServerTest, CancellationEndsAHungTransferAtOnce) {
  for (const Operation& operation : kOperations) {
    // A fresh stop source per operation, since one that was already stopped would cancel the next
    // call before it is sent.
    std::stop_source stop;
    const auto start = Clock::now();
    // Cancels 200 ms in, once the request is surely waiting on the hung answer. The jthread joins
    // at the end of each loop pass.
    std::jthread canceller([&stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      stop.request_stop();
    });
    EXPECT_EQ(operation.call(client(), "http://hung.example.com/test/echo", stop.get_token()), "")
        << operation.name;
    // Far below any time-out the client would wait for, so only the cancellation can have ended
    // the call.
    EXPECT_LT(Clock::now() - start, kGenerousCeiling) << operation.name;
  }
}

TEST_F(HungServerTest, CancellationEndsATransferOnAKeptConnectionAtOnce) {
  // The first call of each pass must be answered so that it leaves an open connection behind.
  m_server.setFault("test", Fault::None);
  const HttpClient kept = client();
  for (const Operation& operation : kOperations) {
    // A temporary jthread joins at the end of its statement, so each operation runs start to
    // finish on a thread of its own before the next begins.
    std::jthread([&] {
      // ASSERT inside a lambda only returns from the lambda. A failure here skips the rest of this
      // pass but not the loop.
      ASSERT_EQ(operation.call(kept, "http://kept.example.com/test/echo", {}), "ok") << operation.name;
      // Every request from now on hangs, including the one about to go over the kept connection.
      m_server.setFault("test", Fault::Hang);
      std::stop_source stop;
      const auto start = Clock::now();
      std::jthread canceller([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
      });
      EXPECT_EQ(operation.call(kept, "http://kept.example.com/test/echo", stop.get_token()), "") << operation.name;
      EXPECT_LT(Clock::now() - start, kGenerousCeiling) << operation.name;
      // Back to answering, so the next operation's first call on its new thread gets "ok".
      m_server.setFault("test", Fault::None);
    });
  }
  // The hung request went over the connection the first one had opened.
  EXPECT_EQ(m_server.connectionsOpened("test"), static_cast<int>(std::size(kOperations)));
}

TEST_F(HttpClientTest, AnAlreadyCancelledCallSendsNothing) {
  // Stopped before any call is made; every operation must notice before sending.
  std::stop_source stop;
  stop.request_stop();
  for (const Operation& operation : kOperations) {
    EXPECT_EQ(operation.call(m_client, "http://cancelled.example.com/test/echo", stop.get_token()), "")
        << operation.name;
  }
  // Zero served proves that all four returned without sending, not that they failed on the
  // network.
  EXPECT_EQ(sharedSandbox().servedCount("test"), 0);
}

TEST_F(HttpClientTest, AddressesWithGbkTextAndSpacesAreSent) {
  for (const Operation& operation : kOperations) {
    // 宝 in GBK, then a blank
    EXPECT_EQ(operation.call(m_client, "http://gbk.example.com/test/echo?q=\xB1\xA6 x", {}), "ok")
        << operation.name;
    // The two GBK bytes go out in the target as they are, and only the blank is escaped to %20.
    EXPECT_EQ(lastTestRequest(sharedSandbox()).target, "/test/echo?q=\xB1\xA6%20x") << operation.name;
  }
}

// --- kept connections ----------------------------------------------------------------------------

// The ways onto the network that a worker or a crawler repeats, each run on a thread of its own.
// A thread may take over the open connections of one that ended, so every case talks to a host
// of its own that no earlier call has talked to.
class ConnectionReuse : public HttpClientTest, public ::testing::WithParamInterface<Operation> {
 protected:
  // `calls` calls to one host on a fresh thread; how many answered "ok".
  int callOnFreshThread(int calls, const std::string& host) {
    // The operation's name heads the host, so each parameter talks to a host no other parameter
    // has used.
    const std::string url = "http://" + std::string(GetParam().name) + "." + host + "/test/echo";
    int answered = 0;
    // A temporary jthread joins at the end of its statement, so answered is final when it is
    // returned.
    std::jthread([&] {
      for (int i = 0; i < calls; ++i) answered += GetParam().call(m_client, url, {}) == "ok" ? 1 : 0;
    });
    return answered;
  }
};

TEST_P(ConnectionReuse, OneThreadsRequestsToAHostShareOneConnection) {
  // Twenty calls in a row from one thread, all answered.
  EXPECT_EQ(callOnFreshThread(20, "reuse.example.com"), 20);
  EXPECT_EQ(sharedSandbox().servedCount("test"), 20);
  // One connection for all twenty: every request after the first went over the kept one.
  EXPECT_EQ(sharedSandbox().connectionsOpened("test"), 1);
}

TEST_P(ConnectionReuse, AKeptConnectionTheServerDropsIsRetriedOnAFreshOne) {
  sharedSandbox().setDropReusedConnections(true);
  // While this is set, the sandbox drops a connection when a second request comes over it.
  EXPECT_EQ(callOnFreshThread(5, "dropped.example.com"), 5);
  sharedSandbox().setDropReusedConnections(false);
  // Every call but the first met a dropped connection and was sent again on a new one.
  EXPECT_EQ(sharedSandbox().connectionsOpened("test"), 5);
  // 9 is 1 for the first call plus 2 for each of the other four. The sandbox counted the request
  // on the dropped connection as well as the one sent again.
  EXPECT_EQ(sharedSandbox().servedCount("test"), 9);
}

INSTANTIATE_TEST_SUITE_P(Operations, ConnectionReuse, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& operation) {
                           // Each generated test is named after its operation, e.g.
                           // ConnectionReuse/fetch.
                           return std::string(operation.param.name);
                         });

TEST_F(HttpClientTest, DownloadsAskAnHttp10ServerToKeepTheConnection) {
  EXPECT_EQ(m_client.downloadFile("http://img.example.com/test/echo"), "ok");
  // An HTTP/1.0 server closes after each answer unless asked, so downloads add this line to keep
  // the connection open.
  EXPECT_EQ(lastTestRequest(sharedSandbox()).header("Connection"), "Keep-Alive");
}

TEST_F(HttpClientTest, ThreadsDoNotShareConnections) {
  {
    // All three are running at once, so none can take over another's connections.
    std::latch running(3);
    std::vector<std::jthread> threads;
    for (int i = 0; i < 3; ++i) {
      threads.emplace_back([this, &running] {
        m_client.fetch("http://shared.example.com/test/echo");
        running.arrive_and_wait();
        // Rounds 1 to 3: three more fetches per thread, four in all.
        for (int round = 1; round < 4; ++round) m_client.fetch("http://shared.example.com/test/echo");
      });
    }
  }
  // 3 threads times 4 fetches.
  EXPECT_EQ(sharedSandbox().servedCount("test"), 12);
  // One connection per thread: none took over another's while all three were still running.
  EXPECT_EQ(sharedSandbox().connectionsOpened("test"), 3);
}

// A crawl's or a run's threads end with it; the next ones start over the connections they left.
TEST_F(HttpClientTest, AThreadTakesOverTheConnectionsOfOneThatEnded) {
  for (int thread = 0; thread < 3; ++thread) {
    // A temporary jthread joins before the loop goes on, so each thread has ended when the next
    // one starts.
    std::jthread([this] {
      for (int round = 0; round < 2; ++round)
        EXPECT_EQ(m_client.fetch("http://handed-on.example.com/test/echo"), "ok");
    });
  }
  // 3 threads times 2 fetches.
  EXPECT_EQ(sharedSandbox().servedCount("test"), 6);
  // The second and third threads took over the connection the first one left.
  EXPECT_EQ(sharedSandbox().connectionsOpened("test"), 1);
}

// --- hosts that stop answering -----------------------------------------------------------------------

class SilentHostTest : public HungServerTest {
 protected:
  // Short limits so a hung host counts as silent after 300 ms of waiting for an answer, or after 1
  // s of a download making no progress. Probes give up after 300 ms. The cool-down before probing
  // is up to each test.
  static HttpClientSettings shortLimits(std::chrono::milliseconds coolDown) {
    HttpClientSettings settings;
    settings.exchangeTimeout = std::chrono::milliseconds(300);
    settings.downloadStall = std::chrono::milliseconds(1000);
    settings.coolDown = coolDown;
    settings.probeTimeout = std::chrono::milliseconds(300);
    return settings;
  }
};

TEST_F(SilentHostTest, AHostThatTimesOutIsNotAskedAgainUntilAProbeFindsItAnswering) {
  const HttpClient silent = routedTo(m_server, shortLimits(std::chrono::milliseconds(100)));
  const Text url = "http://silent.example.com/test/echo";
  const auto start = Clock::now();
  EXPECT_EQ(silent.fetch(url), "");
  // At least the 300 ms exchange time-out less slack, so the call really waited before the host
  // was marked down.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_TRUE(silent.hostDown(url));
  // The notice names the host and port. Taking it clears it, so the second take is empty.
  EXPECT_EQ(silent.takeSilentHostNotice(url), "silent.example.com:80");
  EXPECT_EQ(silent.takeSilentHostNotice(url), "") << "told once per spell of silence";

  // Down: every way onto the host fails without sending, other hosts are not affected.
  const int sentBefore = m_server.servedCount("test");
  EXPECT_EQ(silent.fetch(url), "");
  EXPECT_EQ(silent.downloadFile(url), "");
  const DownloadResult skipped = silent.downloadFileChecked(url);
  // Skipped because the host is down: not ended and not cancelled, but marked hostDown.
  EXPECT_FALSE(skipped.ended);
  EXPECT_FALSE(skipped.cancelled);
  EXPECT_TRUE(skipped.hostDown);
  EXPECT_EQ(silent.fetchViaRequestObject(url), "");
  EXPECT_EQ(m_server.servedCount("test"), sentBefore);
  // Answering again, so the other host's fetch and the coming probe both get "ok".
  m_server.setFault("test", Fault::None);
  // Another host on the same client is not held back by this host being down.
  EXPECT_EQ(silent.fetch("http://other.example.com/test/echo"), "ok");

  // The host's front page answers: the wait ends and requests go out again.
  EXPECT_EQ(silent.waitForHost(url, {}), HostWait::Answering);
  EXPECT_FALSE(silent.hostDown(url));
  EXPECT_EQ(silent.fetch(url), "ok");
}

TEST_F(SilentHostTest, TheProbeIsTheWaitersOwnRequestWhenItBringsOne) {
  // A 50 ms cool-down, so the wait reaches its probe quickly.
  const HttpClient silent = routedTo(m_server, shortLimits(std::chrono::milliseconds(50)));
  const Text url = "http://probed.example.com/test/echo";
  EXPECT_EQ(silent.fetch(url), "");
  ASSERT_TRUE(silent.hostDown(url));

  // Paused or stopped before its probe: nothing is sent, and the wait ends as stopped.
  const int sentBefore = m_server.servedCount("test");
  // The third argument returns false from the start, so the wait ends as Stopped before any probe
  // goes out.
  EXPECT_EQ(silent.waitForHost(url, {}, [] { return false; }), HostWait::Stopped);
  EXPECT_EQ(m_server.servedCount("test"), sentBefore);

  // The probe goes out although the host is down, and its answer ends the wait.
  m_server.setFault("test", Fault::None);
  int probes = 0;
  // Supplied as the fourth argument, this takes the place of the client's own probe. Its fetch is
  // sent even though the host is marked down.
  const auto probe = [&] {
    ++probes;
    return silent.fetch(url) == "ok";
  };
  EXPECT_EQ(silent.waitForHost(url, {}, {}, probe), HostWait::Answering);
  // One probe was enough, and the one request it sent is the only new one served.
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(m_server.servedCount("test"), sentBefore + 1);
  EXPECT_FALSE(silent.hostDown(url));
}

TEST_F(SilentHostTest, AClosedPortIsAHostThatIsDownAndIsGivenUpOnInTime) {
  SandboxServer closed;
  ASSERT_TRUE(closed.start());
  // Probes come at most 40 ms apart, and the wait gives up 400 ms after it starts failing.
  HttpClientSettings settings = shortLimits(std::chrono::milliseconds(20));
  settings.longestProbeDelay = std::chrono::milliseconds(40);
  settings.giveUpAfter = std::chrono::milliseconds(400);
  const HttpClient refused = routedTo(closed, settings);
  // Stopped after the client was built around its address, so every connection to it is refused
  // outright.
  closed.stop();
  const Text url = "http://closed.example.com/test/echo";
  // A refused connection marks the host down just as a time-out does.
  EXPECT_EQ(refused.fetch(url), "");
  EXPECT_TRUE(refused.hostDown(url));
  const auto start = Clock::now();
  // No probe can succeed, so the wait ends as GaveUp, well inside the ceiling.
  EXPECT_EQ(refused.waitForHost(url, {}), HostWait::GaveUp);
  EXPECT_LT(Clock::now() - start, kGenerousCeiling);
}

TEST_F(SilentHostTest, ADownloadThatStallsIsAnOutage) {
  // A 60 s cool-down keeps the host down for the checks that follow, with no probe in between.
  const HttpClient silent = routedTo(m_server, shortLimits(std::chrono::seconds(60)));
  const Text url = "http://stalled.example.com/test/echo";
  // The hung answer sends nothing, so after the 1 s stall limit the download is abandoned.
  const DownloadResult stalled = silent.downloadFileChecked(url);
  EXPECT_FALSE(stalled.ended);
  EXPECT_FALSE(stalled.whole());
  EXPECT_TRUE(stalled.hostDown);
  EXPECT_TRUE(silent.hostDown(url));
}

TEST_F(SilentHostTest, CancelledCallsSayNothingAboutTheHost) {
  const HttpClient silent = routedTo(m_server, shortLimits(std::chrono::seconds(60)));
  const Text url = "http://cancelled-hang.example.com/test/echo";
  // Each call is cancelled after 50 ms, well before the 300 ms exchange time-out could judge the
  // host.
  for (int i = 0; i < 3; ++i) {
    std::stop_source stop;
    std::jthread canceller([&stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stop.request_stop();
    });
    HttpRequestOptions options;
    options.cancel = stop.get_token();
    EXPECT_EQ(silent.fetch(url, options), "");
  }
  // Three cancelled calls left the host unmarked: a cancellation is not counted as silence.
  EXPECT_FALSE(silent.hostDown(url));
}

// --- threads, routing, proxies -------------------------------------------------------------------

TEST_F(HttpClientTest, TenThreadsFetchAtOnce) {
  constexpr int kThreads = 10;
  std::vector<std::string> failures(kThreads);
  {
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([this, i, &failures] {
        // A host per thread, so cookies set in one thread never answer another's cookie-echo.
        const std::string host = "http://worker" + std::to_string(i) + ".example.com";
        // Thread i asks for 1000 + i bytes, so a body meant for another thread shows up as the
        // wrong size.
        const std::size_t size = 1000 + static_cast<std::size_t>(i);
        for (int round = 0; round < 3; ++round) {
          if (m_client.fetch(host + "/test/bytes?n=" + std::to_string(size)).size() != size)
            failures[i] += "fetch ";
          if (m_client.downloadFile(host + "/test/bytes?n=" + std::to_string(size)).size() != size) {
            failures[i] += "download ";
          }
          // The set-cookie answer's a=1 must come back on the next call from the same thread.
          m_client.fetch(host + "/test/set-cookie");
          if (m_client.fetch(host + "/test/cookie-echo") != "a=1") failures[i] += "cookie ";
        }
      });
    }
  }
  // Checked after the threads block has joined every thread.
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], "") << "thread " << i;
}

TEST_F(HttpClientTest, ConnectToSendsARealLookingHostToTheSandbox) {
  EXPECT_EQ(m_client.fetch("http://item.taobao.com/test/echo"), "ok");
  // The Host line carries the URL's host, though the connection went to the sandbox.
  EXPECT_EQ(lastTestRequest(sharedSandbox()).header("Host"), "item.taobao.com");
  EXPECT_EQ(m_client.fetch("http://item.taobao.com:8080/test/echo"), "ok");
  // A port other than the default is kept in the Host line.
  EXPECT_EQ(lastTestRequest(sharedSandbox()).header("Host"), "item.taobao.com:8080");

  // Without routing, the URL names where to connect.
  const HttpClient direct;
  EXPECT_EQ(direct.fetch("http://127.0.0.1:" + std::to_string(sharedSandbox().port()) + "/test/echo"), "ok");
}

// Points the environment's proxy variables at a port where nothing listens, for one test. Only the
// test's own thread and the sandbox run meanwhile, and the sandbox reads no environment.
class EnvironmentProxy {
 public:
  EnvironmentProxy() {
    // The third argument 1 overwrites any value already set.
    for (const char* name : kNames) setenv(name, "http://127.0.0.1:9", 1);  // NOLINT(concurrency-mt-unsafe)
  }
  ~EnvironmentProxy() {
    for (const char* name : kNames) unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
  }
  EnvironmentProxy(const EnvironmentProxy&) = delete;
  EnvironmentProxy& operator=(const EnvironmentProxy&) = delete;

 private:
  // Set in both lower and upper case, so either spelling would send the client to the port where
  // nothing listens.
  static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY"};
};

TEST_F(HttpClientTest, TheEnvironmentsProxyIsNeverUsed) {
  const EnvironmentProxy proxy;
  // Each of the three calls would fail if it took the proxy from the environment, since nothing
  // listens there.
  EXPECT_EQ(m_client.fetch("http://direct.example.com/test/echo"), "ok");
  EXPECT_EQ(m_client.downloadFile("http://direct.example.com/test/echo"), "ok");
  EXPECT_EQ(m_client.fetchViaRequestObject("http://direct.example.com/test/echo"), "ok");
}

// --- hostile answers ------------------------------------------------------------------------------

// The three ways onto the network, each judged as its callers judge it.
struct JudgedOperation {
  const char* name;
  // True when the call counts as a success the way its callers judge it.
  std::function<bool(const HttpClient&, const Text&)> succeeds;
};
const std::vector<JudgedOperation> kEveryOperation{
    {"Fetch", [](const HttpClient& c, const Text& url) { return !c.fetch(url).empty(); }},
    {"RequestObject", [](const HttpClient& c, const Text& url) { return !c.fetchViaRequestObject(url).empty(); }},
    {"Download", [](const HttpClient& c, const Text& url) { return c.downloadFileChecked(url).whole(); }},
};

HttpClientSettings smallBodies() {
  HttpClientSettings settings;
  // 1000 bytes for fetched replies and 2000 for downloads, with different limits so each path
  // shows which one it applies.
  settings.maxReplyBytes = 1000;
  settings.maxPictureBytes = 2000;
  return settings;
}

// A body may reach its limit but not pass it, whether its length was announced or not.
TEST_F(HttpClientTest, BodiesAreCutAtTheirLimit) {
  const HttpClient client = routedTo(sharedSandbox(), smallBodies());
  // A body of exactly the limit passes; one byte more and the call returns nothing.
  EXPECT_EQ(client.fetch("http://big.example.com/test/bytes?n=1000").size(), 1000u);
  EXPECT_EQ(client.fetch("http://big.example.com/test/bytes?n=1001"), "");
  EXPECT_EQ(client.fetchViaRequestObject("http://big.example.com/test/bytes?n=1000").size(), 1000u);
  EXPECT_EQ(client.fetchViaRequestObject("http://big.example.com/test/bytes?n=1001"), "");
  EXPECT_TRUE(client.downloadFileChecked("http://big.example.com/test/bytes?n=2000").whole());
  const DownloadResult over = client.downloadFileChecked("http://big.example.com/test/bytes?n=2001");
  // An oversize download is marked tooLarge, not whole, and keeps none of the bytes it read.
  EXPECT_TRUE(over.tooLarge);
  EXPECT_FALSE(over.whole());
  EXPECT_EQ(over.body, "");
  EXPECT_EQ(client.downloadFile("http://big.example.com/test/bytes?n=2001"), "");
}

TEST_F(HttpClientTest, AGiantBodyWithoutALengthIsCutAsItPassesTheLimit) {
  // The GiantBody setting sends a body with no length, larger than the default limits.
  sharedSandbox().setFault("test", Fault::GiantBody);
  for (const JudgedOperation& operation : kEveryOperation) {
    const auto started = Clock::now();
    EXPECT_FALSE(operation.succeeds(m_client, "http://giant.example.com/test/echo")) << operation.name;
    // The ceiling shows the body was cut once it passed the limit, not read to its end.
    EXPECT_LT(Clock::now() - started, kGenerousCeiling) << operation.name;
  }
  EXPECT_TRUE(m_client.downloadFileChecked("http://giant.example.com/test/echo").tooLarge);
}

TEST_F(HttpClientTest, ATrickleIsCutByTheLowSpeedLimit) {
  HttpClientSettings settings;
  // One second below the low-speed rate ends a transfer.
  settings.lowSpeedTime = std::chrono::seconds(1);
  const HttpClient client = routedTo(sharedSandbox(), settings);
  // The Trickle setting sends the body slowly.
  sharedSandbox().setFault("test", Fault::Trickle);
  for (const JudgedOperation& operation : kEveryOperation) {
    const auto started = Clock::now();
    EXPECT_FALSE(operation.succeeds(client, "http://slow.example.com/test/bytes?n=100")) << operation.name;
    EXPECT_LT(Clock::now() - started, kGenerousCeiling) << operation.name;
  }
  // The host is answering, only slowly: it is not skipped as one that went silent.
  EXPECT_FALSE(client.hostDown("http://slow.example.com/"));
}

// A download just fast enough to pass the low-speed limit still ends at its time limit.
TEST_F(HttpClientTest, ADownloadEndsAtItsTimeLimit) {
  HttpClientSettings settings;
  // A rate of 1 byte per second lets the trickle pass the low-speed check, leaving the 2 s time
  // limit as the only thing that ends the download.
  settings.lowSpeedBytesPerSecond = 1;
  settings.downloadTimeLimit = std::chrono::seconds(2);
  const HttpClient client = routedTo(sharedSandbox(), settings);
  sharedSandbox().setFault("test", Fault::Trickle);
  const auto started = Clock::now();
  const DownloadResult download = client.downloadFileChecked("http://slow.example.com/test/bytes?n=100");
  // Cut off by the limit, so it did not end and is not whole.
  EXPECT_FALSE(download.ended);
  EXPECT_FALSE(download.whole());
  EXPECT_LT(Clock::now() - started, kGenerousCeiling);
}

// Signed calls and the key pool stay on the host they were sent to: the redirect's answer is a
// failure and nothing reaches the other host. Pages and pictures still follow.
TEST_F(HttpClientTest, CallsThatMustNotBeRedirectedFailOnARedirect) {
  // The gw host answers with a redirect to the sandbox's redirect host.
  const Text away = "http://gw.example.com/test/redirect?to=http://" + Text(sandbox::kRedirectHost) + "/test/echo";
  HttpRequestOptions signedCall;
  // A signed call turns redirects off: the redirect answer itself is a failure.
  signedCall.followRedirects = false;
  EXPECT_EQ(m_client.fetch(away, signedCall), "");
  // The request-object path does not follow it either.
  EXPECT_EQ(m_client.fetchViaRequestObject(away), "");
  EXPECT_EQ(sharedSandbox().servedCountOnHost("test", sandbox::kRedirectHost), 0);
  // Two served so far: the two redirect answers from gw, and nothing from the other host.
  EXPECT_EQ(sharedSandbox().servedCount("test"), 2);
  EXPECT_EQ(m_client.fetch(away), "ok");
  EXPECT_TRUE(m_client.downloadFileChecked(away).whole());
  // The plain fetch and the download each followed once, so the other host served two.
  EXPECT_EQ(sharedSandbox().servedCountOnHost("test", sandbox::kRedirectHost), 2);
}

// A page or picture host may send its answer elsewhere on the web, never onto the local disk.
TEST_F(HttpClientTest, RedirectsAreFollowedOverHttpAndHttpsOnly) {
  // Neither a file: nor an ftp: target may be followed, whichever way the address is fetched.
  for (const char* to : {"file:///etc/hostname", "ftp://files.example.com/a.jpg"}) {
    const Text url = "http://pages.example.com/test/redirect?to=" + Text(to);
    EXPECT_EQ(m_client.fetch(url), "") << to;
    const DownloadResult download = m_client.downloadFileChecked(url);
    EXPECT_FALSE(download.whole()) << to;
    // No bytes from the refused target are kept.
    EXPECT_EQ(download.body, "") << to;
  }
}

// --- the request object ------------------------------------------------------------------------

TEST_F(HttpClientTest, RequestObjectSendsItsOwnHeaderSet) {
  const Text url = "http://config.example.com/test/echo";
  EXPECT_EQ(m_client.fetchViaRequestObject(url), "ok");
  const RecordedRequest seen = lastTestRequest(sharedSandbox());
  EXPECT_EQ(seen.method, "GET");
  // The request object spells the header "Referrer", and no "Referer" line goes out next to it.
  EXPECT_EQ(seen.header("Referrer"), url);
  EXPECT_EQ(headerCount(seen, "Referer"), 0);
  EXPECT_EQ(seen.header("Accept"), kAcceptTypes);
  EXPECT_EQ(seen.header("Accept-Language"), "zh-cn");
  // It sends the form content type even on a GET without a body.
  EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
  // It carries no stored cookies for a host it has not been given cookies for.
  EXPECT_EQ(headerCount(seen, "Cookie"), 0);
}

TEST_F(HttpClientTest, RequestObjectPostsWithCookiesAndReturnsTheResponseCookies) {
  EXPECT_EQ(m_client.fetchViaRequestObject(
                "http://config.example.com/test/post-echo",
                {.method = "POST", .postData = "k=v", .cookies = "c=3", .referrer = "http://from.example.com/"}),
            "k=v");
  const RecordedRequest seen = lastTestRequest(sharedSandbox());
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("Cookie"), "c=3");
  EXPECT_EQ(seen.header("Referrer"), "http://from.example.com/");

  Text cookies;
  EXPECT_FALSE(
      m_client.fetchViaRequestObject("http://object.example.com/test/set-cookie", {.returnCookies = &cookies})
          .empty());
  // The response's cookie is handed back to the caller through returnCookies.
  EXPECT_EQ(cookies, "a=1");
  // Its cookies stay inside the call.
  m_client.fetch("http://object.example.com/test/cookie-echo");
  // The a=1 the request object received was not filed for the host, so a later fetch there sends
  // no Cookie line.
  EXPECT_EQ(headerCount(lastTestRequest(sharedSandbox()), "Cookie"), 0);
}

// --- https ---------------------------------------------------------------------------------------

// A one-purpose TLS server on loopback with a certificate made for `host`, answering "ok" to every
// request and keeping what it read.
class TlsServer {
 public:
  // Makes the certificate before the context uses it. The address has port 0, so bind takes a free
  // port that getsockname reads back. ready() is true only if bind, listen and getsockname all
  // succeeded. The serving thread starts last, once every field it reads is set.
  explicit TlsServer(const std::string& host) {
    makeCertificate(host);
    m_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(m_context, m_certificate);
    SSL_CTX_use_PrivateKey(m_context, m_key);

    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    m_ready = bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(m_listener, 8) == 0 &&
              getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  // Shutting down the listener makes the blocked accept fail, so serve returns and the thread can
  // be joined. Only then are the socket, context, certificate and key it used freed.
  ~TlsServer() {
    shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    close(m_listener);
    SSL_CTX_free(m_context);
    X509_free(m_certificate);
    EVP_PKEY_free(m_key);
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // False when the socket could not be bound or listened on; tests assert it before using the
  // server.
  bool ready() const { return m_ready; }
  std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
  const std::string& caFile() const { return m_caFile; }
  // Returns a copy under the lock, since the serving thread may still be appending.
  std::vector<std::string> requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  // Builds a self-signed certificate with a P-256 key, valid from an hour before now to an hour
  // after. The host is named in both CN and subjectAltName. CA:TRUE lets the certificate stand as
  // its own authority. It is then written as PEM into the scratch folder, so a client given that
  // file as caFile trusts exactly this server.
  void makeCertificate(const std::string& host) {
    m_key = EVP_EC_gen("P-256");
    m_certificate = X509_new();
    // Version value 2 is X.509 version 3, which extensions require.
    X509_set_version(m_certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(m_certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(m_certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(m_certificate), 3600);
    X509_set_pubkey(m_certificate, m_key);
    X509_NAME* name = X509_get_subject_name(m_certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(m_certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are the same certificate, making it self-signed.
    X509V3_set_ctx(&context, m_certificate, m_certificate, nullptr, nullptr, 0);
    const std::string altName = "DNS:" + host;
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, altName.c_str()},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
      X509_add_ext(m_certificate, extension, -1);
      X509_EXTENSION_free(extension);
    }
    X509_sign(m_certificate, m_key, EVP_sha256());

    // m_scratch is a member initialized before the constructor body runs, so its folder exists
    // here.
    m_caFile = (m_scratch.fsPath() / (host + ".pem")).string();
    FILE* file = std::fopen(m_caFile.c_str(), "w");
    PEM_write_X509(file, m_certificate);
    std::fclose(file);
  }

  // Serves one connection at a time until accept fails. It reads up to the blank line ending the
  // headers and ignores any body. It records the request and answers "ok" with Connection: close,
  // so every request needs a new connection.
  void serve() {
    for (;;) {
      const int connection = accept(m_listener, nullptr, nullptr);
      if (connection < 0) return;
      // A 5-second receive limit, so a client that connects and never finishes its headers cannot
      // hold the loop.
      timeval limit{5, 0};
      setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      SSL* ssl = SSL_new(m_context);
      SSL_set_fd(ssl, connection);
      if (SSL_accept(ssl) == 1) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int got = SSL_read(ssl, buffer, sizeof buffer);
          // A read error or a closed connection ends the read with whatever arrived, and that
          // partial text is still recorded.
          if (got <= 0) break;
          request.append(buffer, static_cast<std::size_t>(got));
        }
        {
          const std::lock_guard lock(m_mutex);
          m_requests.push_back(request);
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      close(connection);
    }
  }

  EVP_PKEY* m_key = nullptr;
  X509* m_certificate = nullptr;
  SSL_CTX* m_context = nullptr;
  mirabex::testing::ScratchFolder m_scratch{"mirabex-http-test"};
  std::string m_caFile;
  int m_listener = -1;
  bool m_ready = false;
  int m_port = 0;
  std::thread m_thread;
  // Mutable so the const requests() can lock it.
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
};

TEST(HttpClientTls, HttpsAddressesAreFetchedOverTlsOnTheDefaultPort) {
  const TlsServer server("secure.example.com");
  ASSERT_TRUE(server.ready());
  // Trusts the server's own certificate and connects to its port whatever host the URL names.
  const HttpClient client(HttpClientSettings{.connectTo = server.address(), .caFile = server.caFile()});
  // The host in mixed case must be lower-cased to match the certificate's name.
  EXPECT_EQ(client.fetch("https://Secure.Example.com/test/echo?x=1"), "ok");
  // Downloads go over TLS the same way; the server answers "ok" to every path.
  EXPECT_EQ(client.downloadFile("https://secure.example.com/pic.jpg"), "ok");

  const std::vector<std::string> seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The path and query come through unchanged in the request line.
  EXPECT_TRUE(seen[0].starts_with("GET /test/echo?x=1 HTTP/1.1\r\n")) << seen[0];
  // A Host line without a port: the client took the address as one on 443.
  EXPECT_NE(seen[0].find("\r\nHost: secure.example.com\r\n"), std::string::npos) << seen[0];

  // The certificate is checked: without the test's authority the same call fails.
  const HttpClient untrusting(HttpClientSettings{.connectTo = server.address(), .caFile = {}});
  EXPECT_EQ(untrusting.fetch("https://secure.example.com/test/echo"), "");
}

TEST(HttpClientTls, ARefusedCertificateIsNamedAndTrustStaysWithTheClientThatHasIt) {
  const TlsServer server("secure.example.com");
  ASSERT_TRUE(server.ready());
  // Two clients on one server, one holding the authority and one with none.
  const HttpClient trusting(HttpClientSettings{.connectTo = server.address(), .caFile = server.caFile()});
  const HttpClient untrusting(HttpClientSettings{.connectTo = server.address(), .caFile = {}});
  // Trusted first, on the same thread: neither its connection nor its TLS session may carry the
  // trust over to the client that lacks the authority.
  EXPECT_EQ(trusting.fetch("https://secure.example.com/a"), "ok");
  EXPECT_EQ(trusting.certificateFailureMessage("https://secure.example.com/a"), "");
  // The untrusting client fails although the trusting one has just connected to the same server on
  // this thread.
  EXPECT_EQ(untrusting.fetch("https://secure.example.com/b"), "");
  // The download reports the refusal in certificateFailure. The messages are GBK text, so expected
  // prefixes are converted from UTF-8 before comparing.
  EXPECT_TRUE(untrusting.downloadFileChecked("https://secure.example.com/c.jpg")
                  .certificateFailure.starts_with(utf8ToGbk("证书验证失败：secure.example.com：")));
  const Text line = untrusting.certificateFailureMessage("https://secure.example.com/b");
  EXPECT_TRUE(line.starts_with(utf8ToGbk("证书验证失败：secure.example.com：签发证书的机构不受信任"))) << line;
  // A name the certificate was not made out to fails too, whatever authority signed it.
  const HttpClient wrongName(HttpClientSettings{.connectTo = server.address(), .caFile = server.caFile()});
  EXPECT_EQ(wrongName.fetch("https://other.example.com/"), "");
  EXPECT_TRUE(wrongName.certificateFailureMessage("https://other.example.com/")
                  .starts_with(utf8ToGbk("证书验证失败：other.example.com：证书与网址的主机名不符")))
      << gbkToUtf8(wrongName.certificateFailureMessage("https://other.example.com/"));
  // A ca_file that cannot be read trusts nothing more and says so.
  const HttpClient unreadable(HttpClientSettings{.connectTo = server.address(), .caFile = "/nonexistent/ca.pem"});
  EXPECT_EQ(unreadable.fetch("https://secure.example.com/d"), "");
  EXPECT_NE(unreadable.certificateFailureMessage("https://secure.example.com/d").find("/nonexistent/ca.pem"),
            Text::npos);
  // Answered over a trusted connection again: the refusal is forgotten.
  EXPECT_EQ(trusting.fetch("https://secure.example.com/b"), "ok");
  EXPECT_EQ(untrusting.certificateFailureMessage("https://secure.example.com/b"), "");
}

}  // namespace
}  // namespace mirabex
