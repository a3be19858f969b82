#include "collect/picture_downloads.h"

#include <charconv>

#include "toolkit/file_system.h"
#include "toolkit/http_client.h"
#include "toolkit/text_helpers.h"

namespace mirabex {

bool isPictureType(std::string_view bytes) {
  // The detector's text for bytes it does not know is what it gives for no bytes at all.
  static const Text kUnknown = ImageTypeOf({});
  return !bytes.empty() && !ImageTypeOf(bytes).starts_with(kUnknown);
}

PictureDownloads::PictureDownloads(Text folder)
    : m_folder(folder.empty() || folder.back() == '/' ? std::move(folder) : std::move(folder) + "/") {}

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

PictureDownloads::Fetch::Fetch(Fetch&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)),
      m_url(std::move(other.m_url)),
      m_bytes(std::move(other.m_bytes)),
      m_storedPath(std::move(other.m_storedPath)),
      m_ok(other.m_ok),
      m_stopped(other.m_stopped),
      m_hostDown(other.m_hostDown) {}

PictureDownloads::Fetch::~Fetch() {
  if (m_owner != nullptr) m_owner->release(m_url, nullptr);
}

void PictureDownloads::Fetch::stored(const Text& path) {
  if (m_owner == nullptr || !m_ok) return;
  std::exchange(m_owner, nullptr)->release(m_url, &path);
}

PictureDownloads::Fetch PictureDownloads::fetch(const HttpClient& http, const Text& url, std::stop_token stop) {
  Fetch fetched(nullptr, url);
  const Key key = keyOf(url);
  Text earlierPath;
  {
    std::unique_lock lock(m_mutex);
    for (;;) {
      const auto found = m_entries.find(key);
      if (found == m_entries.end()) {
        m_entries.emplace(key, Entry{});
        fetched.m_owner = this;
        break;
      }
      if (!found->second.path.empty()) {
        earlierPath = fullPath(found->second);
        break;
      }
      // Another worker is downloading it: its bytes will do, or its failure lets this one try.
      const bool settled = m_changed.wait(lock, stop, [&] {
        const auto now = m_entries.find(key);
        return now == m_entries.end() || !now->second.path.empty();
      });
      if (!settled) {
        fetched.m_stopped = true;
        return fetched;
      }
    }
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
    if (found != m_entries.end() && fullPath(found->second) == earlierPath) {
      found->second.path.clear();
      fetched.m_owner = this;
    }
  }

  DownloadResult download = http.downloadFileChecked(url, stop);
  if (download.cancelled || stop.stop_requested()) {
    fetched.m_stopped = true;
    return fetched;
  }
  fetched.m_ok = download.whole() && isPictureType(download.body);
  fetched.m_hostDown = !fetched.m_ok && download.hostDown;
  if (fetched.m_ok) {
    fetched.m_bytes = std::move(download.body);
  } else if (fetched.m_owner != nullptr) {
    // Nobody waits for a failure: the next fetch of this address asks the server again.
    std::exchange(fetched.m_owner, nullptr)->release(url, nullptr);
  }
  return fetched;
}

void PictureDownloads::release(const Text& url, const Text* storedPath) {
  const Key key = keyOf(url);
  Entry kept;
  if (storedPath != nullptr) {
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
