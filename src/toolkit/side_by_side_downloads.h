#pragma once

// The scheduler behind HttpClient::downloadFilesSideBySide. For the client's own files only.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "toolkit/gbk_text.h"
#include "toolkit/host_health.h"
#include "toolkit/host_visit.h"
#include "toolkit/http_connections.h"
#include "toolkit/http_transfer.h"
#include "toolkit/http_types.h"

namespace mirabex::curl_detail {

// The side-by-side downloads of one client: every caller's batch goes through one multi handle
// driven by a thread of its own, so that the connections to a picture host are shared by all the
// workers (at most kConnectionsPerHost open to it) instead of each worker opening its own.
class SideBySideDownloads {
 public:
  using Done = std::function<void(std::size_t, DownloadResult)>;

  SideBySideDownloads(HttpClientSettings settings, HostHealth& health);
  SideBySideDownloads(const SideBySideDownloads&) = delete;
  SideBySideDownloads& operator=(const SideBySideDownloads&) = delete;
  ~SideBySideDownloads();

  // Blocks until every address of the batch has had its call of `done`.
  void download(const std::vector<Text>& urls, const Done& done, const std::stop_token& cancel,
                const std::function<bool()>& hold);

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

  bool startLocked();
  // Starts, in their order, the batch's waiting downloads that the limits let through.
  void startWhatFits(Batch& batch);
  // Ends one download; its slot goes back before its result is handed on.
  void finish(std::vector<Running>::iterator it, const TransferResult& result);
  // Ends what is left of a batch that was stopped (or that curl gave up on).
  void abandon(Batch& batch, bool cancelled);
  void loop();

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

}  // namespace mirabex::curl_detail
