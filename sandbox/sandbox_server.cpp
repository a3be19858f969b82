#include "sandbox/sandbox_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "sandbox/catalogue.h"
#include "sandbox/gateway.h"
#include "sandbox/key_pool.h"
#include "sandbox/pictures.h"
#include "sandbox/reply.h"
#include "sandbox/sandbox_authority.h"
#include "sandbox/sandbox_text.h"
#include "sandbox/shop_pages.h"
#include "sandbox/test_endpoints.h"
#include "sandbox/web_pages.h"

namespace mirabex::sandbox {
namespace {

// The library serves each connection on one thread for as long as it stays open, kept-alive idle
// ones included. A collection keeps several connections per worker and picture host open, so the
// pool grows with the connections up to this many threads rather than making new connections
// queue behind idle ones.
constexpr std::size_t kMaxWorkerThreads = 1024;
// A collection's thread keeps its connections for thousands of requests; an idle one is closed
// after this long, as busy real servers do.
constexpr int kKeepAliveMaxCount = 100000;
constexpr int kKeepAliveSeconds = 30;

// How many requests the current worker thread has taken from the connection it is serving: the
// library serves each connection as one task, its requests one after another on one thread.
thread_local int t_requestsOnConnection = 0;
// The socket of that connection once a request has looked it up; -1 before.
thread_local int t_connectionSocket = -1;

// A thread for every task that finds none idle, up to a limit; idle threads wait for the next task
// and all of them finish the tasks still queued when the pool shuts down.
class GrowingThreadPool {
 public:
  explicit GrowingThreadPool(std::size_t maxThreads) : m_maxThreads(maxThreads) {}
  GrowingThreadPool(const GrowingThreadPool&) = delete;
  GrowingThreadPool& operator=(const GrowingThreadPool&) = delete;
  ~GrowingThreadPool() { shutdown(); }

  void enqueue(std::function<void()> task) {
    {
      std::lock_guard lock(m_mutex);
      m_tasks.push_back(std::move(task));
      if (m_tasks.size() > m_idle && m_threads.size() < m_maxThreads) {
        m_threads.emplace_back([this] { work(); });
        return;
      }
    }
    m_wake.notify_one();
  }

  void shutdown() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(m_mutex);
      if (m_shuttingDown) return;
      m_shuttingDown = true;
      threads.swap(m_threads);  // the library enqueues nothing once it shuts its queue down
    }
    m_wake.notify_all();
    for (std::thread& thread : threads) thread.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(m_mutex);
        ++m_idle;
        m_wake.wait(lock, [this] { return m_shuttingDown || !m_tasks.empty(); });
        --m_idle;
        if (m_tasks.empty()) return;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
      task();
    }
  }

  const std::size_t m_maxThreads;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;  // under m_mutex
  std::vector<std::thread> m_threads;         // under m_mutex
  std::size_t m_idle = 0;                     // under m_mutex
  bool m_shuttingDown = false;                // under m_mutex
};

// The library's task queue, counting each accepted connection (one task each) as it starts and
// ends.
class CountingTaskQueue : public httplib::TaskQueue {
 public:
  CountingTaskQueue(std::function<void()> onOpen, std::function<void()> onClose)
      : m_pool(kMaxWorkerThreads), m_onOpen(std::move(onOpen)), m_onClose(std::move(onClose)) {}
  void enqueue(std::function<void()> task) override {
    m_pool.enqueue([this, task = std::move(task)] {
      m_onOpen();
      t_requestsOnConnection = 0;
      t_connectionSocket = -1;
      task();
      m_onClose();
    });
  }
  void shutdown() override { m_pool.shutdown(); }

 private:
  GrowingThreadPool m_pool;
  std::function<void()> m_onOpen;
  std::function<void()> m_onClose;
};

int portOf(const sockaddr_storage& address) {
  if (address.ss_family != AF_INET) return -1;
  return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// Calls `visit(fd, remotePort)` for each accepted connection of `localPort` (the listening
// socket has no peer) until it returns false. The HTTP library does not hand out its sockets, so
// they are found among the process's descriptors by their port numbers.
void forEachConnectionOf(int localPort, const std::function<bool(int fd, int remotePort)>& visit) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) continue;
    if (portOf(local) != localPort) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
    if (!visit(fd, portOf(peer))) return;
  }
}

// The server side of the connection a request came in on, found by its two port numbers; it
// stays open while the request is being handled, so the answer cannot belong to another
// connection.
int connectionSocket(int localPort, int remotePort) {
  int found = -1;
  forEachConnectionOf(localPort, [&](int fd, int peerPort) {
    if (peerPort != remotePort) return true;
    found = fd;
    return false;
  });
  return found;
}

// The socket of the connection the current worker thread serves, looked up once per connection.
int currentConnectionSocket(const httplib::Request& req) {
  if (t_connectionSocket < 0) t_connectionSocket = connectionSocket(req.local_port, req.remote_port);
  return t_connectionSocket;
}

void setCorked(int fd, bool corked) {
  if (fd < 0) return;
  const int value = corked ? 1 : 0;
  setsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

// Ends the connection so that the client gets no answer at all: the library's own write of the
// response then fails, and its close sends a reset.
void abortConnection(int fd) {
  if (fd < 0) return;
  linger option{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  shutdown(fd, SHUT_RDWR);
}

bool peerHasGone(int fd) {
  if (fd < 0) return false;
  pollfd entry{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (poll(&entry, 1, 0) <= 0) return false;
  if (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  char byte;
  return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

std::string hostWithoutPort(const std::string& hostHeader) {
  std::string host = hostHeader;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    host = host.substr(0, close == std::string::npos ? host.size() : close + 1);
  } else {
    size_t colon = host.find(':');
    if (colon != std::string::npos) host.resize(colon);
  }
  return toLowerAscii(host);
}

std::string pictureContentType(PictureKind kind) {
  switch (kind) {
    case PictureKind::Jpeg:
      return "image/jpeg";
    case PictureKind::Png:
      return "image/png";
    case PictureKind::Gif:
      return "image/gif";
    case PictureKind::Bmp:
      return "image/bmp";
    default:
      return "application/octet-stream";
  }
}

Reply pictureReply(const Incoming& request) {
  PictureKind kind = Catalogue::pictureKindOf(request.path);
  Reply reply;
  if (kind == PictureKind::Missing) {
    reply.status = 404;
    reply.contentType = "text/html";
    reply.body = missingPictureBody();
    return reply;
  }
  reply.contentType = pictureContentType(kind);
  reply.body = pictureBytes(kind, request.host + request.path);
  return reply;
}

// What a GiantBody answer starts with, so that only its size gives it away.
std::string giantBodyStart(const std::string& kind) {
  if (kind == "gateway") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item><title>";
  }
  if (kind == "picture") return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  return "<html><body>";
}

// A page a misconfigured picture host sends with status 200; the line break comes first.
constexpr const char* kPageAsPictureBody =
    "\r\n<!DOCTYPE html>\r\n<html><head><title>Sandbox</title></head><body><p>The picture you asked for is "
    "being moved.</p></body></html>\r\n";

bool isItemPageHost(const std::string& host) {
  return host == Catalogue::kItemHost || host == Catalogue::kMallHost;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  std::string wanted = toLowerAscii(name);
  for (const auto& [key, value] : headers) {
    if (toLowerAscii(key) == wanted) return value;
  }
  return {};
}

std::string Incoming::header(const std::string& name) const {
  std::string wanted = toLowerAscii(name);
  for (const auto& [key, value] : headers) {
    if (toLowerAscii(key) == wanted) return value;
  }
  return {};
}

struct SandboxServer::Impl {
  explicit Impl(SandboxSettings s) : settings(s), catalogue(s.seed), checkTimestamp(s.checkTimestampWindow) {}

  SandboxSettings settings;
  Catalogue catalogue;

  SandboxAuthority authority;
  std::unique_ptr<httplib::Server> server;
  std::unique_ptr<httplib::Server> secureServer;
  std::thread listener;
  std::thread secureListener;
  int port = 0;
  int securePort = 0;

  mutable std::mutex mutex;  // guards everything below
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, Fault> faults;
  struct TargetFault {
    std::string kind;
    std::string targetPart;
    Fault fault;
  };
  std::vector<TargetFault> targetFaults;
  std::map<std::string, int> latencies;
  std::optional<std::vector<int>> validPositions;
  std::vector<int> limitedPositions;
  bool checkTimestamp;
  std::vector<RecordedRequest> records;
  std::uint64_t gatewayCalls = 0;
  int connectMs = 0;
  bool dropReused = false;
  bool picturesOverHttpsOnly = false;
  bool pictureAddressesOverHttps = false;
  int connections = 0;
  int connectionsOpen = 0;
  int mostConnectionsOpen = 0;
  int requestsInFlight = 0;
  int mostRequestsInFlight = 0;
  std::map<std::string, int> connectionsByKind;  // by the kind of each connection's first request
  std::map<std::string, int> requestsByKind;

  std::string classify(const std::string& host, const std::string& path, const Incoming& incoming) const {
    if (startsWith(path, "/test/")) return "test";
    if (path == "/qelt_api//app.xml" || path == "/qelt_api/app.xml") return "keypool";
    if (path == "/router/rest") return "gateway";
    if (path == "/news.html" || path == "/qelthelp.html") return "web";
    if (isItemPageHost(host)) return "item";
    if (Catalogue::isPictureHost(host)) return "picture";
    // A picture sent on by RedirectAway is served there, so that following it can succeed.
    if (host == kRedirectHost && Catalogue::pictureKindOf(path) != PictureKind::Missing) return "picture";
    if (catalogue.shopByHost(host) != nullptr) return isCategoryRequest(incoming) ? "category" : "shop";
    return "web";
  }

  template <typename T>
  T lookup(const std::map<std::string, T>& table, const std::string& kind, T fallback) const {
    auto it = table.find(kind);
    if (it != table.end()) return it->second;
    it = table.find("*");
    return it != table.end() ? it->second : fallback;
  }

  // Waits up to `duration`, or until the server stops; true when it stopped.
  bool waitOrStop(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    return wake.wait_for(lock, duration, [this] { return stopping; });
  }

  bool waitUntilOrStop(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return wake.wait_until(lock, deadline, [this] { return stopping; });
  }

  Reply answer(const std::string& kind, const Incoming& incoming) {
    if (kind == "test") return testEndpointReply(incoming);
    if (kind == "keypool") return keyPoolReply(catalogue);
    if (kind == "gateway") {
      GatewayPolicy policy;
      std::uint64_t number;
      {
        std::lock_guard lock(mutex);
        policy.validPositions = validPositions;
        policy.limitedPositions = limitedPositions;
        policy.checkTimestampWindow = checkTimestamp;
        number = gatewayCalls++;
      }
      policy.nowUtcSeconds =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      Reply reply = gatewayReply(catalogue, policy, incoming, number);
      bool overHttps = false;
      {
        std::lock_guard lock(mutex);
        overHttps = pictureAddressesOverHttps;
      }
      if (overHttps) {
        for (const std::string host : {"http://img", "http://gd2."}) {
          for (std::size_t at = 0; (at = reply.body.find(host, at)) != std::string::npos; at += host.size()) {
            reply.body.replace(at, 7, "https://");
          }
        }
      }
      return reply;
    }
    if (kind == "item") {
      if (incoming.path == "/item.htm") return itemPageReply(catalogue, incoming);
      return notFoundReply();
    }
    if (kind == "picture") return pictureReply(incoming);
    if (kind == "shop" || kind == "category")
      return shopPageReply(catalogue, *catalogue.shopByHost(incoming.host), incoming);
    if (incoming.path == "/news.html") return newsPageReply();
    if (incoming.path == "/qelthelp.html") return helpPageReply();
    return notFoundReply();
  }

  // Sets up one of the two servers (http or https) the same way; returns the bound port, or -1.
  int bindServer(httplib::Server& serving, int wantedPort, bool secure) {
    Impl* impl = this;
    serving.new_task_queue = [impl] {
      return new CountingTaskQueue(
          [impl] {
            std::lock_guard lock(impl->mutex);
            ++impl->connections;
            impl->mostConnectionsOpen = std::max(impl->mostConnectionsOpen, ++impl->connectionsOpen);
          },
          [impl] {
            std::lock_guard lock(impl->mutex);
            --impl->connectionsOpen;
          });
    };
    serving.set_keep_alive_max_count(kKeepAliveMaxCount);
    serving.set_keep_alive_timeout(kKeepAliveSeconds);
    serving.set_payload_max_length(64 * 1024 * 1024);
    // The library's default also sets SO_REUSEPORT, which would let a second sandbox share a taken port.
    auto listening = std::make_shared<int>(-1);
    serving.set_socket_options([listening](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      // Accepted connections inherit it. The library writes an answer's headers and body apart; on a
      // kept connection the body would otherwise wait for the client's delayed acknowledgement (40 ms).
      setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      *listening = sock;
    });
    auto handler = [impl, secure](const httplib::Request& req, httplib::Response& res) {
      impl->handle(req, res, secure);
    };
    serving.Get(".*", handler);
    serving.Post(".*", handler);
    serving.Put(".*", handler);
    serving.Delete(".*", handler);
    serving.Options(".*", handler);
    serving.Patch(".*", handler);

    const int bound = wantedPort == 0 ? serving.bind_to_any_port("127.0.0.1")
                                      : (serving.bind_to_port("127.0.0.1", wantedPort) ? wantedPort : -1);
    if (bound <= 0) return -1;
    // The library listens with a backlog of 5; a burst of connections (five crawlers, five workers, their
    // picture downloads) would see dropped connection attempts retried a second later.
    if (*listening >= 0) listen(*listening, 512);
    return bound;
  }

  // kGiantBodyBytes made up on the way, never held, until the client goes away.
  void sendGiantBody(httplib::Response& res, std::string start) {
    static constexpr std::size_t kPiece = 64 * 1024;
    auto filler = std::make_shared<std::string>(kPiece, 'A');
    res.set_content_provider(
        "application/octet-stream",
        [this, start = std::move(start), filler](size_t offset, httplib::DataSink& sink) {
          if (stoppingNow()) return false;
          if (offset >= kGiantBodyBytes) {
            sink.done();
            return true;
          }
          if (offset == 0) return sink.write(start.data(), start.size());
          return sink.write(filler->data(), std::min(kPiece, kGiantBodyBytes - offset));
        });
  }

  // The real answer with its real length, two bytes a second.
  void sendTrickle(httplib::Response& res, Reply reply) {
    auto body = std::make_shared<std::string>(std::move(reply.body));
    if (body->empty()) *body = "trickle";
    res.set_content_provider(body->size(), reply.contentType,
                             [this, body](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (offset > 0 && waitOrStop(std::chrono::seconds(1))) return false;
                               return sink.write(body->data() + offset, std::min<size_t>(2, length));
                             });
  }

  bool stoppingNow() const {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Counted from the record of a request until its handler returns.
  struct InFlight {
    Impl& impl;
    ~InFlight() {
      std::lock_guard lock(impl.mutex);
      --impl.requestsInFlight;
    }
  };

  void handle(const httplib::Request& req, httplib::Response& res, bool secure) {
    const auto arrived = std::chrono::steady_clock::now();
    // A latency stands for a network's round trip: the thread wakes when it is over, not up to the
    // system's default 50 microseconds of timer slack later.
    thread_local const bool preciseTimers = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)preciseTimers;
    Incoming incoming;
    incoming.method = req.method;
    incoming.host = hostWithoutPort(req.get_header_value("Host"));
    size_t question = req.target.find('?');
    std::string rawPath = req.target.substr(0, question);
    incoming.path = percentDecode(rawPath, false);
    incoming.query = question == std::string::npos ? std::string() : req.target.substr(question + 1);
    incoming.body = req.body;
    for (const auto& [name, value] : req.headers) {
      // The library files the peer's and its own address among the headers; they were never sent.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      incoming.headers.emplace_back(name, value);
    }
    const std::string kind = classify(incoming.host, incoming.path, incoming);

    Fault fault;
    int latency;
    const bool firstOnConnection = t_requestsOnConnection++ == 0;
    bool drop;
    {
      std::lock_guard lock(mutex);
      mostRequestsInFlight = std::max(mostRequestsInFlight, ++requestsInFlight);
      records.push_back(
          {kind, req.method, incoming.host, req.target, req.version, incoming.headers, req.body, secure});
      ++requestsByKind[kind];
      if (firstOnConnection) ++connectionsByKind[kind];
      fault = lookup(faults, kind, Fault::None);
      for (const TargetFault& entry : targetFaults) {
        if (entry.kind == kind && req.target.find(entry.targetPart) != std::string::npos) {
          fault = entry.fault;
          break;
        }
      }
      // What was sent on to the other host is answered there as usual.
      if (fault == Fault::RedirectAway && incoming.host == kRedirectHost) fault = Fault::None;
      if (fault == Fault::ToHttps && secure) fault = Fault::None;
      latency = lookup(latencies, kind, 0) + (firstOnConnection ? connectMs : 0);
      drop = dropReused && !firstOnConnection;
      if (kind == "picture" && !secure && picturesOverHttpsOnly && fault == Fault::None) fault = Fault::ToHttps;
    }
    const InFlight inFlight{*this};
    if (drop) {
      abortConnection(currentConnectionSocket(req));
      return;
    }
    // The answer is made while the latency runs, so that the sandbox's own work does not lengthen
    // the round trip it stands for.
    Reply reply;
    if (fault == Fault::Status500) {
      reply.status = 500;
      reply.contentType = "text/html";
      reply.body = "<html><body><h1>500 Internal Server Error</h1></body></html>";
    } else if (fault == Fault::NotXml && (kind == "gateway" || kind == "keypool")) {
      reply.contentType = "text/html";
      reply.body = "<html><body>Service temporarily unavailable, please try again later.";
    } else if (fault == Fault::Unavailable && kind == "gateway") {
      reply.contentType = "text/xml;charset=UTF-8";
      reply.body = errorResponseXml(10, "Service currently unavailable", "isp.top-remote-unavailable", "",
                                    "sandbox-unavailable", "sandbox");
    } else if (fault == Fault::PageAsPicture) {
      reply.body = kPageAsPictureBody;
    } else if (fault == Fault::ToHttps) {
      reply.status = 301;
      reply.headers.emplace_back("Location", "https://" + incoming.host + req.target);
      reply.body = "<html><body>Moved Permanently</body></html>";
    } else if (fault == Fault::RedirectAway) {
      reply.status = 302;
      reply.headers.emplace_back("Location", std::string("http://") + kRedirectHost + req.target);
      reply.body = "<html><body>Moved</body></html>";
    } else if (fault != Fault::Hang && fault != Fault::Reset && fault != Fault::GiantBody) {
      reply = answer(kind, incoming);
    }
    if (latency > 0 && waitUntilOrStop(arrived + std::chrono::milliseconds(latency))) {
      abortConnection(currentConnectionSocket(req));
      return;
    }
    if (fault == Fault::Hang) {
      int fd = currentConnectionSocket(req);
      // Hold the request until the server stops or the client gives up, so hung requests do not
      // pile up on the worker threads.
      while (!waitOrStop(std::chrono::milliseconds(50)) && !peerHasGone(fd)) {
      }
      abortConnection(fd);
      return;
    }
    if (fault == Fault::Reset) {
      abortConnection(currentConnectionSocket(req));
      return;
    }

    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (fault == Fault::GiantBody) {
      sendGiantBody(res, giantBodyStart(kind));
      return;
    }
    if (fault == Fault::Trickle) {
      sendTrickle(res, std::move(reply));
      return;
    }
    if (fault == Fault::Truncated) {
      auto body = std::make_shared<std::string>(reply.body.size() < 2 ? std::string(64, ' ') : reply.body);
      // Half the announced body, then the connection closes.
      res.set_content_provider(body->size(), reply.contentType,
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body->data(), body->size() / 2);
                                 return false;
                               });
      return;
    }
    // What the library does with a body besides sending it (compressing, ranges) stays its own.
    if (reply.body.empty() || req.method == "HEAD" || req.has_header("Accept-Encoding") ||
        req.has_header("Range")) {
      res.set_content(reply.body, reply.contentType);
      return;
    }
    // The library writes the headers and the body apart. Held back until the body is written, they
    // leave in one segment, as a real server's small answer does: two would wake the client twice.
    const int fd = currentConnectionSocket(req);
    setCorked(fd, true);
    auto body = std::make_shared<std::string>(std::move(reply.body));
    res.set_content_provider(body->size(), reply.contentType,
                             [body, fd](size_t offset, size_t length, httplib::DataSink& sink) {
                               const bool written = sink.write(body->data() + offset, length);
                               if (!written || offset + length >= body->size()) setCorked(fd, false);
                               return written;
                             });
  }
};

SandboxServer::SandboxServer(SandboxSettings settings) : m_impl(std::make_unique<Impl>(settings)) {}

SandboxServer::~SandboxServer() { stop(); }

namespace {

// Shuts down the accepted connections of a port that stopped listening: idle keep-alive ones would
// hold their workers for the library's keep-alive time.
void shutDownConnectionsOf(int port) {
  forEachConnectionOf(port, [](int fd, int) {
    shutdown(fd, SHUT_RDWR);
    return true;
  });
}

}  // namespace

bool SandboxServer::start(int port, int httpsPort) {
  if (m_impl->server || !m_impl->authority.valid()) return false;
  {
    std::lock_guard lock(m_impl->mutex);
    m_impl->stopping = false;
  }
  Impl* impl = m_impl.get();
  auto server = std::make_unique<httplib::Server>();
  auto secureServer =
      std::make_unique<httplib::SSLServer>(impl->authority.serverCertificate(), impl->authority.serverKey());
  if (!secureServer->is_valid()) return false;
  const int bound = impl->bindServer(*server, port, false);
  if (bound <= 0) return false;
  const int secureBound = impl->bindServer(*secureServer, httpsPort, true);
  if (secureBound <= 0) return false;
  m_impl->port = bound;
  m_impl->securePort = secureBound;
  httplib::Server* raw = server.get();
  httplib::Server* secureRaw = secureServer.get();
  m_impl->server = std::move(server);
  m_impl->secureServer = std::move(secureServer);
  m_impl->listener = std::thread([raw] { raw->listen_after_bind(); });
  m_impl->secureListener = std::thread([secureRaw] { secureRaw->listen_after_bind(); });
  // stop() is only heard once the listeners run.
  for (int i = 0; i < 2000 && !(raw->is_running() && secureRaw->is_running()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return raw->is_running() && secureRaw->is_running();
}

void SandboxServer::stop() {
  if (!m_impl->server) return;
  {
    std::lock_guard lock(m_impl->mutex);
    m_impl->stopping = true;
  }
  m_impl->wake.notify_all();
  m_impl->server->stop();
  m_impl->secureServer->stop();
  shutDownConnectionsOf(m_impl->port);
  shutDownConnectionsOf(m_impl->securePort);
  if (m_impl->listener.joinable()) m_impl->listener.join();
  if (m_impl->secureListener.joinable()) m_impl->secureListener.join();
  m_impl->server.reset();
  m_impl->secureServer.reset();
}

int SandboxServer::port() const { return m_impl->port; }

std::string SandboxServer::address() const { return "127.0.0.1:" + std::to_string(m_impl->port); }

std::string SandboxServer::baseUrl() const { return "http://" + address(); }

int SandboxServer::httpsPort() const { return m_impl->securePort; }

std::string SandboxServer::httpsAddress() const { return "127.0.0.1:" + std::to_string(m_impl->securePort); }

std::string SandboxServer::authorityPem() const { return m_impl->authority.authorityPem(); }

void SandboxServer::setPictureAddressesOverHttps(bool on) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->pictureAddressesOverHttps = on;
}

void SandboxServer::setPicturesOverHttpsOnly(bool on) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->picturesOverHttpsOnly = on;
}

const Catalogue& SandboxServer::catalogue() const { return m_impl->catalogue; }

void SandboxServer::reviseItem(const std::string& numIid) { m_impl->catalogue.reviseItem(numIid); }

void SandboxServer::setFault(const std::string& kind, Fault fault) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->faults[kind] = fault;
}

void SandboxServer::setFaultFor(const std::string& kind, const std::string& targetPart, Fault fault) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->targetFaults.push_back({kind, targetPart, fault});
}

void SandboxServer::setLatencyMs(const std::string& kind, int milliseconds) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->latencies[kind] = milliseconds;
}

void SandboxServer::setConnectMs(int milliseconds) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->connectMs = milliseconds;
}

void SandboxServer::setDropReusedConnections(bool on) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->dropReused = on;
}

void SandboxServer::clearFaults() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->faults.clear();
  m_impl->targetFaults.clear();
  m_impl->latencies.clear();
  m_impl->connectMs = 0;
  m_impl->dropReused = false;
}

int SandboxServer::connectionsOpened(const std::string& kind) const {
  std::lock_guard lock(m_impl->mutex);
  if (kind.empty()) return m_impl->connections;
  const auto it = m_impl->connectionsByKind.find(kind);
  return it == m_impl->connectionsByKind.end() ? 0 : it->second;
}

int SandboxServer::mostConnectionsAtOnce() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->mostConnectionsOpen;
}

int SandboxServer::mostRequestsAtOnce() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->mostRequestsInFlight;
}

std::map<std::string, int> SandboxServer::requestCounts() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->requestsByKind;
}

void SandboxServer::setValidKeyPairs(std::vector<int> positions) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->validPositions = std::move(positions);
}

void SandboxServer::setLimitedKeyPairs(std::vector<int> positions) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->limitedPositions = std::move(positions);
}

void SandboxServer::setCheckTimestampWindow(bool on) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->checkTimestamp = on;
}

std::vector<RecordedRequest> SandboxServer::requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->records;
}

int SandboxServer::servedCount(const std::string& kind, const std::string& targetPrefix) const {
  std::lock_guard lock(m_impl->mutex);
  int count = 0;
  for (const RecordedRequest& r : m_impl->records) {
    if (r.kind == kind && startsWith(r.target, targetPrefix)) ++count;
  }
  return count;
}

int SandboxServer::servedCountOnHost(const std::string& kind, const std::string& host,
                                     const std::string& targetPrefix) const {
  std::lock_guard lock(m_impl->mutex);
  int count = 0;
  for (const RecordedRequest& r : m_impl->records) {
    if (r.kind == kind && r.host == host && startsWith(r.target, targetPrefix)) ++count;
  }
  return count;
}

void SandboxServer::clearRequests() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->records.clear();
  m_impl->requestsByKind.clear();
  m_impl->connectionsByKind.clear();
  m_impl->connections = 0;
  m_impl->mostConnectionsOpen = m_impl->connectionsOpen;
  m_impl->mostRequestsInFlight = m_impl->requestsInFlight;
}

}  // namespace mirabex::sandbox
