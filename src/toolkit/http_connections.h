#pragma once

// The curl handles behind HttpClient: RAII holders, the connection caches that threads hand on to
// each other, and the per-host slots of picture downloads. For the client's own files only.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "toolkit/gbk_text.h"
#include "toolkit/http_types.h"

namespace mirabex::curl_detail {

// Once per process, before the first handle is made.
void initCurlOnce();

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// The calling thread's multi handle. Its connection cache outlives each call, so the thread's next
// request to a host it has talked to goes over the open connection; only this thread drives it, so
// no lock is needed. When the thread ends, the handle and its open connections go to a later one.
CURLM* threadConnections();

// The picture downloads in flight per host ("host:port") across the process, at most
// kConnectionsPerHost each. A transfer holds its slot only while it runs and never waits for
// anything else meanwhile, so waiting for a slot always ends.
class HostSlots {
 public:
  bool tryTake(const Text& host) {
    std::lock_guard lock(m_mutex);
    int& taken = m_taken[host];
    if (taken >= kConnectionsPerHost) return false;
    ++taken;
    return true;
  }

  // Waits for a slot; false when `cancel` ended the wait.
  bool take(const Text& host, const std::stop_token& cancel) {
    std::unique_lock lock(m_mutex);
    if (!m_freed.wait(lock, cancel, [&] { return m_taken[host] < kConnectionsPerHost; })) return false;
    ++m_taken[host];
    return true;
  }

  void give(const Text& host) {
    {
      std::lock_guard lock(m_mutex);
      const auto it = m_taken.find(host);
      if (it != m_taken.end() && --it->second <= 0) m_taken.erase(it);
      for (CURLM* multi : m_watchers) curl_multi_wakeup(multi);
    }
    m_freed.notify_all();
  }

  // A side-by-side download whose next transfer waits for a slot has its poll woken by give().
  void watch(CURLM* multi) {
    std::lock_guard lock(m_mutex);
    m_watchers.push_back(multi);
  }
  void unwatch(CURLM* multi) {
    std::lock_guard lock(m_mutex);
    std::erase(m_watchers, multi);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable_any m_freed;
  std::unordered_map<Text, int> m_taken;  // under m_mutex
  std::vector<CURLM*> m_watchers;         // under m_mutex
};

HostSlots& hostSlots();

class HeaderList {
 public:
  bool append(const std::string& line) {
    curl_slist* head = curl_slist_append(m_list.get(), line.c_str());
    if (head == nullptr) return false;
    if (m_list == nullptr) m_list.reset(head);  // later appends keep the same head
    return true;
  }
  [[nodiscard]] curl_slist* get() const { return m_list.get(); }
  [[nodiscard]] bool empty() const { return m_list == nullptr; }

 private:
  struct Deleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  std::unique_ptr<curl_slist, Deleter> m_list;
};

// Holds one of a host's slots for as long as it lives.
class HostSlot {
 public:
  HostSlot() = default;
  explicit HostSlot(Text host) : m_host(std::move(host)) {}
  HostSlot(HostSlot&& other) noexcept : m_host(std::exchange(other.m_host, {})) {}
  HostSlot& operator=(HostSlot&& other) noexcept {
    if (this != &other) {
      giveBack();
      m_host = std::exchange(other.m_host, {});
    }
    return *this;
  }
  ~HostSlot() { giveBack(); }

  void giveBack() {
    if (!m_host.empty()) hostSlots().give(std::exchange(m_host, {}));
  }

 private:
  Text m_host;
};

}  // namespace mirabex::curl_detail
