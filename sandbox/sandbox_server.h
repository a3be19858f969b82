#pragma once

// The local marketplace that the tests and the demo run against. It listens on
// 127.0.0.1 only and answers by Host header, so that real-looking addresses
// routed to it (curl's --connect-to) work. Everything it checks (signatures,
// parameters) it checks with code of its own.
//
// Contract used by the client, engine and end-to-end tests; extend it, do not
// change what is here.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mirabex::sandbox {

// What the server saw of one request.
struct RecordedRequest {
  std::string kind;     // "keypool", "gateway", "shop", "category", "item", "picture", "web", "test"
  std::string method;   // as sent
  std::string host;     // Host header, port removed, lower case
  std::string target;   // path and query as sent
  std::string version;  // "HTTP/1.1" or "HTTP/1.0"
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  bool secure = false;                                // came in over https
  std::string header(const std::string& name) const;  // first of that name, case ignored; empty if none
};

// Faults that can be switched on per request kind (the kinds of RecordedRequest).
enum class Fault {
  None,
  Hang,       // accept and never answer (until the server stops)
  Reset,      // close the connection without an answer
  Status500,  // answer 500 with a small body
  Truncated,  // announce a Content-Length and close half-way through the body
  NotXml,     // gateway and key pool only: a body that is not XML
  // Gateway only: the platform's error_response code 10, "Service currently unavailable".
  Unavailable,
  // Hostile answers, each far from what a real server sends:
  GiantBody,      // 200 MB streamed without a Content-Length, starting as the kind's real answer would
  Trickle,        // the real answer, at 2 bytes a second
  PageAsPicture,  // 200 with an HTML page that begins with a line break
  RedirectAway,   // 302 to the same target on kRedirectHost, which answers normally
  ToHttps,        // 301 to the same address over https, where it is answered normally
};

// The host RedirectAway sends requests to; requests that reach it are never redirected again.
inline constexpr const char* kRedirectHost = "elsewhere.sandbox.test";
// The size of a GiantBody answer.
inline constexpr std::size_t kGiantBodyBytes = std::size_t{200} << 20;

struct SandboxSettings {
  std::uint32_t seed = 1;            // selects the deterministic catalogue
  bool checkTimestampWindow = true;  // reject gateway timestamps more than 10 minutes off GMT+8
};

class Catalogue;  // items, shops, categories, pictures: see catalogue.h

class SandboxServer {
 public:
  explicit SandboxServer(SandboxSettings settings = {});
  ~SandboxServer();  // stops the server
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  // Listens on 127.0.0.1:port for http and on 127.0.0.1:httpsPort for https (0 picks a free port),
  // each on a thread of its own; false when it cannot bind either. Both serve the same marketplace.
  bool start(int port = 0, int httpsPort = 0);
  void stop();
  int port() const;
  // "127.0.0.1:<port>", the value for network.ini's connect_to.
  std::string address() const;
  int httpsPort() const;
  // "127.0.0.1:<https port>", the value for network.ini's https_connect_to.
  std::string httpsAddress() const;
  // The PEM of the authority, made at construction, that signed the https certificate: the value
  // of a client's ca_file. The certificate names every host the sandbox plays.
  std::string authorityPem() const;
  // Picture hosts answer a request over http with a redirect to the same address over https, as
  // the real picture network does.
  void setPicturesOverHttpsOnly(bool on);
  // The gateway gives every picture address of its answers over https ("https://img..."), as the
  // platform does today.
  void setPictureAddressesOverHttps(bool on);

  const Catalogue& catalogue() const;
  // The seller edits an item between two copies (see Catalogue::reviseItem).
  void reviseItem(const std::string& numIid);

  // Fault injection and latency, per request kind; take effect for the next request.
  void setFault(const std::string& kind, Fault fault);
  void setLatencyMs(const std::string& kind, int milliseconds);  // kind "*" for every kind
  // What opening a connection costs on a real network (a round trip, more over TLS): added to the
  // first answer of every new connection, on top of the request's latency.
  void setConnectMs(int milliseconds);
  // Every request after the first on a connection is dropped without an answer, as a server does
  // that closes an idle kept connection just as the client reuses it.
  void setDropReusedConnections(bool on);
  // A fault only for the requests of a kind whose raw target contains `targetPart` (an item's
  // "num_iid=N", a picture's "/N_"); it wins over the kind's own. The first one set that matches applies.
  void setFaultFor(const std::string& kind, const std::string& targetPart, Fault fault);
  // Every fault back to None, every latency and the connection cost to 0, reused connections kept.
  void clearFaults();
  // Which key-pool pairs the gateway accepts (by 1-based position in the pool document).
  void setValidKeyPairs(std::vector<int> positions);
  void setCheckTimestampWindow(bool on);
  // Pairs (1-based positions) whose calls the gateway answers with code 7 "App Call Limited".
  void setLimitedKeyPairs(std::vector<int> positions);

  // Every request served so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  // Connections accepted so far; with a kind, those whose first request was of that kind.
  int connectionsOpened(const std::string& kind = {}) const;
  // The most connections open, and the most requests being answered, at one time (since the last
  // clearRequests).
  int mostConnectionsAtOnce() const;
  int mostRequestsAtOnce() const;
  // Requests per kind so far, faulted ones included.
  std::map<std::string, int> requestCounts() const;
  // How many requests of a kind were served, optionally only those whose target starts with a prefix.
  int servedCount(const std::string& kind, const std::string& targetPrefix = {}) const;
  // Forgets the requests and the connection counts; the peaks start again from what is open now.
  void clearRequests();
  // The same, counting only requests to one host (lower case, no port).
  int servedCountOnHost(const std::string& kind, const std::string& host,
                        const std::string& targetPrefix = {}) const;
  // "http://127.0.0.1:<port>".
  std::string baseUrl() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace mirabex::sandbox
