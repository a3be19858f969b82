#include "toolkit/http_connections.h"

namespace mirabex::curl_detail {
namespace {

// Open connections a thread keeps for its next requests: a worker talks to the gateway and a
// handful of picture hosts; beyond this the longest idle one is closed.
constexpr long kCachedConnectionsPerThread = 8;

// Multi handles, each with its connection cache, of threads that have ended, handed to the next
// threads that make requests: a crawl's or a run's threads end with it, and the seller's next
// crawl or run then starts over connections that are already open. A handle is only ever used
// by the one thread that holds it; the lock covers the hand-over alone.
class ConnectionCaches {
 public:
  MultiHandle take() {
    {
      std::lock_guard lock(m_mutex);
      if (!m_idle.empty()) {
        MultiHandle handle = std::move(m_idle.back());
        m_idle.pop_back();
        return handle;
      }
    }
    MultiHandle made(curl_multi_init());
    if (made != nullptr) curl_multi_setopt(made.get(), CURLMOPT_MAXCONNECTS, kCachedConnectionsPerThread);
    return made;
  }

  void giveBack(MultiHandle handle) {
    {
      std::lock_guard lock(m_mutex);
      if (m_idle.size() < kIdleCaches) {
        m_idle.push_back(std::move(handle));
        return;
      }
    }
    handle.reset();  // closes its connections, outside the lock
  }

 private:
  // Five workers and five crawlers, and a few threads of the window.
  static constexpr std::size_t kIdleCaches = 16;
  std::mutex m_mutex;
  std::vector<MultiHandle> m_idle;
};

ConnectionCaches& connectionCaches() {
  // Never destroyed: threads still end (and give their handle back) while the program exits.
  static auto* const caches = new ConnectionCaches();
  return *caches;
}

}  // namespace

void initCurlOnce() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

CURLM* threadConnections() {
  struct Held {
    MultiHandle multi = connectionCaches().take();
    ~Held() {
      if (multi != nullptr) connectionCaches().giveBack(std::move(multi));
    }
  };
  thread_local Held held;
  return held.multi.get();
}

HostSlots& hostSlots() {
  // Never destroyed: a worker may still give a slot back while the program exits.
  static auto* const slots = new HostSlots();
  return *slots;
}

}  // namespace mirabex::curl_detail
