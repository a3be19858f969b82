/*
 * Shares picture downloads among workers through one map keyed by each address's MD5, guarded by a
 * mutex and a condition variable: an entry is being fetched, prefetched, answered by a prefetch,
 * or stored on disk. fetch reuses a stored file, takes a prefetched answer, waits for another
 * worker's download, or downloads itself; the Fetch it returns owns the entry until stored()
 * records the file or its destruction erases it. prefetch downloads a batch side by side, and its
 * Prefetched drops the answers nobody took.
 */
#include "collect/picture_downloads.h"

#include <charconv>
#include <chrono>

#include "toolkit/file_system.h"
#include "toolkit/http_client.h"
#include "toolkit/text_helpers.h"

namespace mirabex {

bool isPictureType(std::string_view bytes) {
  // The detector's text for bytes it does not know is what it gives for no bytes at all.
  static const Text kUnknown = ImageTypeOf({});
  return !bytes.empty() && !ImageTypeOf(bytes).starts_with(kUnknown);
}

// A trailing slash is added so that release's prefix test and fullPath's joining work; an empty
// folder stays empty.
PictureDownloads::PictureDownloads(Text folder)
    : m_folder(folder.empty() || folder.back() == '/' ? std::move(folder) : std::move(folder) + "/") {}

// The 32 hex digits are split into two 64-bit halves; any other length leaves the key at its
// default.
PictureDownloads::Key PictureDownloads::keyOf(const Text& url) {
  const Text hex = Md5Text(url);
  Key key;
  if (hex.size() == 32) {
    std::from_chars(hex.data(), hex.data() + 16, key.high, 16);
    std::from_chars(hex.data() + 16, hex.data() + 32, key.low, 16);
  }
  return key;
}

Text PictureDownloads::fullPath(const Entry& entry) const {
  return entry.belowFolder ? m_folder + entry.path : entry.path;
}

// The moved-from Fetch loses its owner, so only one of the two releases the entry.
PictureDownloads::Fetch::Fetch(Fetch&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)),
      m_url(std::move(other.m_url)),
      m_bytes(std::move(other.m_bytes)),
      m_storedPath(std::move(other.m_storedPath)),
      m_ok(other.m_ok),
      m_stopped(other.m_stopped),
      m_hostDown(other.m_hostDown),
      m_serverError(other.m_serverError),
      m_sentAt(other.m_sentAt) {}

PictureDownloads::Fetch::~Fetch() {
  // A claim that was never stored is erased on destruction, which wakes waiters to try themselves.
  if (m_owner != nullptr) m_owner->release(m_url, nullptr);
}

void PictureDownloads::Fetch::stored(const Text& path) {
  if (m_owner == nullptr || !m_ok) return;
  // Only a successful fetch that still owns its entry records the path; a fetch served from an
  // earlier file owns none.
  std::exchange(m_owner, nullptr)->release(m_url, &path);
}

PictureDownloads::Prefetched::Prefetched(Prefetched&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_id(other.m_id), m_urls(std::move(other.m_urls)) {}

PictureDownloads::Prefetched::~Prefetched() {
  if (m_owner != nullptr) m_owner->dropAnswers(*this);
}

PictureDownloads::Fetch PictureDownloads::fetch(const HttpClient& http, const Text& url, std::stop_token stop) {
  Fetch fetched(nullptr, url);
  const Key key = keyOf(url);
  Text earlierPath;
  bool answered = false;
  {
    std::unique_lock lock(m_mutex);
    for (;;) {
      const auto found = m_entries.find(key);
      if (found == m_entries.end()) {
        m_entries.emplace(key, Entry{});
        fetched.m_owner = this;
        break;
      }
      Entry& entry = found->second;
      if (entry.state == State::Stored) {
        earlierPath = fullPath(entry);
        break;
      }
      if (entry.state == State::Answered) {
        answered = true;
        if (entry.answerOk) {
          // Held for the others as a download of this fetch's own would be, until it is stored.
          fetched.m_bytes = std::move(entry.answer);
          fetched.m_ok = true;
          fetched.m_owner = this;
          entry = Entry{};
        } else {
          // The server's failure answers this fetch; the next one asks again.
          m_entries.erase(found);
        }
        break;
      }
      // Another worker is downloading it: its bytes will do, or its failure lets this one try.
      const bool settled = m_changed.wait(lock, stop, [&] {
        const auto now = m_entries.find(key);
        return now == m_entries.end() || now->second.state == State::Stored ||
               now->second.state == State::Answered;
      });
      // settled is false only when stop was requested first; an erased entry also ends the wait,
      // and the loop then claims the address.
      if (!settled) {
        fetched.m_stopped = true;
        return fetched;
      }
    }
  }
  if (answered) {
    // A failed answer was erased, so waiters are woken to claim the address.
    if (!fetched.m_ok) m_changed.notify_all();
    return fetched;
  }

  if (!earlierPath.empty()) {
    Bytes bytes;
    if (readWholeFile(earlierPath, bytes) && isPictureType(bytes)) {
      fetched.m_bytes = std::move(bytes);
      fetched.m_storedPath = earlierPath;
      fetched.m_ok = true;
      return fetched;
    }
    // The file went away or was spoilt: download again and let the new file stand in for it.
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    // The entry is reclaimed only if it still names this file; otherwise the download goes ahead
    // without owning it, and its file is not recorded.
    if (found != m_entries.end() && found->second.state == State::Stored &&
        fullPath(found->second) == earlierPath) {
      found->second = Entry{};
      fetched.m_owner = this;
    }
  }

  const auto sentAt = std::chrono::steady_clock::now();
  DownloadResult download = http.downloadFileChecked(url, stop);
  // A cancelled download is reported as stopped with the entry still owned, so its destruction
  // erases it.
  if (download.cancelled || stop.stop_requested()) {
    fetched.m_stopped = true;
    return fetched;
  }
  fetched.m_ok = download.whole() && isPictureType(download.body);
  fetched.m_hostDown = !fetched.m_ok && download.hostDown;
  // Statuses of 500 and above are flagged as server errors, apart from host-down.
  fetched.m_serverError = !fetched.m_ok && download.status >= 500;
  fetched.m_sentAt = sentAt;
  if (fetched.m_ok) {
    fetched.m_bytes = std::move(download.body);
  } else if (fetched.m_owner != nullptr) {
    // Nobody waits for a failure: the next fetch of this address asks the server again.
    std::exchange(fetched.m_owner, nullptr)->release(url, nullptr);
  }
  return fetched;
}

PictureDownloads::Prefetched PictureDownloads::prefetch(const HttpClient& http, const std::vector<Text>& urls,
                                                        const std::stop_token& stop,
                                                        const std::function<bool()>& hold) {
  Prefetched prefetched;
  {
    std::lock_guard lock(m_mutex);
    // Each batch gets a new id, which tags its entries so that only its own answers are kept or
    // dropped.
    prefetched.m_id = ++m_lastPrefetch;
    for (const Text& url : urls) {
      // Stored, under way, another's prefetch, or named twice in the list.
      const auto [entry, added] = m_entries.try_emplace(keyOf(url));
      if (!added) continue;
      entry->second.state = State::Prefetching;
      entry->second.prefetch = prefetched.m_id;
      prefetched.m_urls.push_back(url);
    }
  }
  // With nothing claimed the owner stays null and destruction does nothing.
  if (prefetched.m_urls.empty()) return prefetched;
  prefetched.m_owner = this;
  http.downloadFilesSideBySide(
      prefetched.m_urls,
      [&](std::size_t index, DownloadResult download) {
        keepAnswer(prefetched.m_urls[index], prefetched.m_id, std::move(download));
      },
      stop, hold);
  return prefetched;
}

void PictureDownloads::keepAnswer(const Text& url, std::uint64_t prefetch, DownloadResult download) {
  // A host that gave no answer at all is the fetch's to deal with, as if no prefetch had been.
  // So is a server error, which the fetch waits out.
  const bool answered = !download.cancelled && download.status > 0 && download.status < 500;
  const bool ok = answered && download.whole() && isPictureType(download.body);
  {
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(keyOf(url));
    // An entry no longer prefetching under this id was taken or reset by someone else and is left
    // alone.
    if (found == m_entries.end() || found->second.state != State::Prefetching ||
        found->second.prefetch != prefetch) {
      return;
    }
    // Example: status 404 counts as answered but not ok, so a fetch gets the failure at once;
    // status 0 or 503 erases the entry and leaves the download to a fetch.
    if (!answered) {
      m_entries.erase(found);
    } else {
      found->second.state = State::Answered;
      found->second.answerOk = ok;
      if (ok) found->second.answer = std::move(download.body);
    }
  }
  m_changed.notify_all();
}

void PictureDownloads::dropAnswers(const Prefetched& prefetched) {
  {
    std::lock_guard lock(m_mutex);
    for (const Text& url : prefetched.m_urls) {
      const auto found = m_entries.find(keyOf(url));
      if (found == m_entries.end() || found->second.prefetch != prefetched.m_id) continue;
      if (found->second.state == State::Answered || found->second.state == State::Prefetching) {
        m_entries.erase(found);
      }
    }
  }
  m_changed.notify_all();
}

void PictureDownloads::release(const Text& url, const Text* storedPath) {
  const Key key = keyOf(url);
  Entry kept;
  if (storedPath != nullptr) {
    kept.state = State::Stored;
    // A path under the folder is kept relative to it; others are kept whole.
    kept.belowFolder = !m_folder.empty() && storedPath->starts_with(m_folder);
    kept.path = kept.belowFolder ? storedPath->substr(m_folder.size()) : *storedPath;
  }
  {
    std::lock_guard lock(m_mutex);
    if (storedPath != nullptr) {
      m_entries[key] = std::move(kept);
    } else {
      m_entries.erase(key);
    }
  }
  m_changed.notify_all();
}

}  // namespace mirabex
