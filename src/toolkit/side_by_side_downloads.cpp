#include "toolkit/side_by_side_downloads.h"

#include <algorithm>
#include <utility>

#include <curl/curl.h>

#include "toolkit/http_download.h"
#include "toolkit/url_parts.h"

namespace mirabex::curl_detail {
namespace {

// Open connections the side-by-side downloads of a client keep: a full share for each of the
// picture hosts that a few items at once name.
constexpr long kSharedPictureConnections = 64;
// How often side-by-side downloads held by their caller look whether they may go on.
constexpr int kHoldPollMilliseconds = 50;

}  // namespace

SideBySideDownloads::SideBySideDownloads(HttpClientSettings settings, HostHealth& health)
    : m_settings(std::move(settings)), m_health(health) {}

SideBySideDownloads::~SideBySideDownloads() {
  {
    std::lock_guard lock(m_mutex);
    m_closing = true;
  }
  if (m_multi != nullptr) curl_multi_wakeup(m_multi.get());
  if (m_thread.joinable()) m_thread.join();
  if (m_multi != nullptr) hostSlots().unwatch(m_multi.get());
}

void SideBySideDownloads::download(const std::vector<Text>& urls, const Done& done, const std::stop_token& cancel,
                                   const std::function<bool()>& hold) {
  Batch batch{urls, done, hold, static_cast<std::size_t>(std::max(1, m_settings.downloadsAtOnce))};
  for (std::size_t i = 0; i < urls.size(); ++i) batch.waiting.push_back(i);
  bool started = false;
  {
    std::lock_guard lock(m_mutex);
    started = startLocked();
    if (started) m_batches.push_back(&batch);
  }
  if (!started) {
    for (const std::size_t index : batch.waiting) done(index, {});
    return;
  }
  curl_multi_wakeup(m_multi.get());
  std::stop_callback stop(cancel, [this, &batch] {
    {
      std::lock_guard lock(m_mutex);
      batch.cancelled = true;
    }
    curl_multi_wakeup(m_multi.get());
  });
  std::unique_lock lock(m_mutex);
  m_finished.wait(lock, [&batch] { return batch.finished; });
}

bool SideBySideDownloads::startLocked() {
  if (m_thread.joinable()) return true;
  m_multi.reset(curl_multi_init());
  if (m_multi == nullptr) return false;
  // No per-host limit of curl's own: it counts by the address connected to, which routing through
  // connect_to makes one for every host. The slots keep each host to its share; an idle
  // connection is reused before another is opened, so no host gets more than its share open.
  curl_multi_setopt(m_multi.get(), CURLMOPT_MAXCONNECTS, kSharedPictureConnections);
  hostSlots().watch(m_multi.get());
  m_thread = std::thread([this] { loop(); });
  return true;
}

void SideBySideDownloads::startWhatFits(Batch& batch) {
  for (auto it = batch.waiting.begin(); it != batch.waiting.end() && batch.running < batch.atOnce;) {
    const std::size_t index = *it;
    const Text& url = batch.urls[index];
    const Text host = hostAndPort(url);
    if (!breaksHeaderLine(url) && !hostSlots().tryTake(host)) {
      ++it;
      continue;
    }
    it = batch.waiting.erase(it);
    if (breaksHeaderLine(url)) {
      batch.done(index, {});
      continue;
    }
    Running next{&batch, index, std::make_unique<Transfer>(), nullptr, HostSlot(host)};
    next.visit = std::make_unique<HostVisit>(m_health, host, probeScheduleOf(m_settings));
    if (next.visit->admitted() && next.transfer->valid() && prepareDownload(*next.transfer, m_settings, url)) {
      next.transfer->attachHeaders();
      if (curl_multi_add_handle(m_multi.get(), next.transfer->easy()) == CURLM_OK) {
        m_running.push_back(std::move(next));
        ++batch.running;
        continue;
      }
    }
    next = {};
    batch.done(index, {});
  }
}

void SideBySideDownloads::finish(std::vector<Running>::iterator it, const TransferResult& result) {
  Running ended = std::move(*it);
  m_running.erase(it);
  curl_multi_remove_handle(m_multi.get(), ended.transfer->easy());
  ended.transfer->noteCertificate(result);
  const bool hostDown = ended.visit->ended(result, ended.transfer->status());
  DownloadResult download = judgeDownload(*ended.transfer, result);
  download.hostDown = hostDown;
  ended.visit.reset();  // reports to the host record
  ended.transfer.reset();
  ended.slot.giveBack();
  --ended.batch->running;
  ended.batch->done(ended.index, std::move(download));
}

void SideBySideDownloads::abandon(Batch& batch, bool cancelled) {
  const TransferResult cut{cancelled ? Outcome::Cancelled : Outcome::Failed, CURLE_FAILED_INIT};
  for (auto it = m_running.begin(); it != m_running.end();) {
    if (it->batch != &batch) {
      ++it;
      continue;
    }
    const auto at = it - m_running.begin();
    finish(it, cut);
    it = m_running.begin() + at;
  }
  for (const std::size_t index : batch.waiting)
    batch.done(index, cancelled ? cancelledDownload() : DownloadResult{});
  batch.waiting.clear();
}

void SideBySideDownloads::loop() {
  for (;;) {
    std::vector<Batch*> batches;
    std::vector<Batch*> cancelled;
    bool closing = false;
    {
      std::lock_guard lock(m_mutex);
      closing = m_closing;
      for (Batch* batch : m_batches) (batch->cancelled || closing ? cancelled : batches).push_back(batch);
    }
    for (Batch* batch : cancelled) abandon(*batch, true);
    bool held = false;
    for (Batch* batch : batches) {
      if (batch->hold && batch->hold()) {
        held = true;
      } else {
        startWhatFits(*batch);
      }
    }
    if (!m_running.empty()) {
      int stillRunning = 0;
      if (curl_multi_perform(m_multi.get(), &stillRunning) != CURLM_OK) {
        for (Batch* batch : batches) abandon(*batch, false);
      }
      // Read out before any handle is removed: removing one spoils the messages read so far.
      std::vector<std::pair<CURL*, CURLcode>> ended;
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) ended.emplace_back(message->easy_handle, message->data.result);
      }
      for (const std::pair<CURL*, CURLcode>& each : ended) {
        CURL* const easy = each.first;
        const CURLcode code = each.second;
        const auto it = std::find_if(m_running.begin(), m_running.end(),
                                     [easy](const Running& one) { return one.transfer->easy() == easy; });
        if (it != m_running.end()) finish(it, {code == CURLE_OK ? Outcome::Done : Outcome::Failed, code});
      }
    }
    bool anyFinished = false;
    {
      std::lock_guard lock(m_mutex);
      for (auto it = m_batches.begin(); it != m_batches.end();) {
        Batch& batch = **it;
        if (batch.waiting.empty() && batch.running == 0) {
          batch.finished = true;
          anyFinished = true;
          it = m_batches.erase(it);
        } else {
          ++it;
        }
      }
      if (m_closing && m_batches.empty()) break;
    }
    if (anyFinished) m_finished.notify_all();
    // Woken by a transfer, a new or stopped batch, a slot given back anywhere in the process.
    curl_multi_poll(m_multi.get(), nullptr, 0, held ? kHoldPollMilliseconds : kPollMilliseconds, nullptr);
  }
  m_finished.notify_all();
}

}  // namespace mirabex::curl_detail
