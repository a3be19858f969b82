#pragma once

#include <chrono>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolkit/gbk_text.h"

namespace mirabex {

class HttpClient;
struct DownloadResult;

// The pictures of one run by address, so that each address is downloaded once however many
// items, galleries or description passes name it. Only the path of the file that holds a
// stored picture is kept; its bytes are read back from there when another file wants them,
// so a run of any length holds no picture in memory, and per address only its digest and the
// file's path below the run's folder. Downloads that fail are not kept: the
// next fetch of that address asks the server again. Safe to use from many workers at once.
//
// An item's pictures can be prefetched side by side before the steps that store them run one
// after another: each answer is kept for the first fetch of its address, which then takes it
// instead of the network, so the requests and what the steps see are the same as without it.
class PictureDownloads {
 public:
  // What one fetch brought. While a downloaded picture is held here and not yet stored,
  // other fetches of the same address wait for it instead of downloading it again.
  class Fetch {
   public:
    Fetch(Fetch&& other) noexcept;
    Fetch& operator=(Fetch&&) = delete;
    ~Fetch();

    bool stopped() const { return m_stopped; }
    // Whole bytes of a known picture type.
    bool ok() const { return m_ok; }
    // Not fetched because the host is down: neither the picture's nor the address's fault.
    bool hostDown() const { return m_hostDown; }
    // The host answered with a server error: it cannot serve for now. A run puts it down (see
    // HttpClient::markHostDown, with sentAt) and waits for it as for a silent one.
    bool serverError() const { return m_serverError; }
    std::chrono::steady_clock::time_point sentAt() const { return m_sentAt; }
    const Bytes& bytes() const { return m_bytes; }
    // The file that already held these bytes (a fetch answered from an earlier one), else empty.
    const Text& storedPath() const { return m_storedPath; }

    // The bytes now sit in `path`: later fetches of this address are answered from that file.
    void stored(const Text& path);

   private:
    friend class PictureDownloads;
    Fetch(PictureDownloads* owner, Text url) : m_owner(owner), m_url(std::move(url)) {}

    PictureDownloads* m_owner;  // set while this fetch holds the address for others
    Text m_url;
    Bytes m_bytes;
    Text m_storedPath;
    bool m_ok = false;
    bool m_stopped = false;
    bool m_hostDown = false;
    bool m_serverError = false;
    std::chrono::steady_clock::time_point m_sentAt{};
  };

  // The answers one prefetch keeps; those no fetch took are dropped when it goes.
  class Prefetched {
   public:
    Prefetched() = default;
    Prefetched(Prefetched&& other) noexcept;
    Prefetched& operator=(Prefetched&&) = delete;
    ~Prefetched();

    // How many addresses went to the network.
    std::size_t fetched() const { return m_urls.size(); }

   private:
    friend class PictureDownloads;
    PictureDownloads* m_owner = nullptr;
    std::uint64_t m_id = 0;
    std::vector<Text> m_urls;
  };

  // `folder`: where the run stores its pictures; paths below it are kept without it.
  explicit PictureDownloads(Text folder);
  PictureDownloads(const PictureDownloads&) = delete;
  PictureDownloads& operator=(const PictureDownloads&) = delete;

  // The picture at `url`: from the file of an earlier fetch when there is one, else downloaded.
  // A download is ok only when it is whole (status, length, a transfer that ran to its end)
  // and its bytes are of a picture type.
  // A prefetched answer is taken as it stands: a picture's bytes, or the failure the server
  // answered with (a retry after it goes to the network).
  Fetch fetch(const HttpClient& http, const Text& url, std::stop_token stop);

  // Downloads side by side those of `urls` that no stored file, fetch or other prefetch covers,
  // and keeps what each server answered for the first fetch of that address. An address whose
  // host gave no answer (it did not respond, or the download was stopped) is left to the fetch.
  // While `hold` says true no further download starts.
  Prefetched prefetch(const HttpClient& http, const std::vector<Text>& urls, const std::stop_token& stop,
                      const std::function<bool()>& hold = {});

 private:
  // The MD5 of an address: a fixed 16 bytes instead of the address itself.
  struct Key {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const { return static_cast<std::size_t>(key.high ^ key.low); }
  };
  enum class State {
    UnderWay,     // a fetch is downloading it or storing its bytes
    Stored,       // `path` holds it
    Prefetching,  // a prefetch is downloading it
    Answered,     // a prefetch's answer waits for the first fetch
  };
  struct Entry {
    State state = State::UnderWay;
    Text path;                 // when Stored
    bool belowFolder = false;  // `path` is then relative to m_folder
    Bytes answer;              // when Answered: the picture, empty for a failure
    bool answerOk = false;
    std::uint64_t prefetch = 0;  // the prefetch that made a Prefetching or Answered entry
  };

  static Key keyOf(const Text& url);
  Text fullPath(const Entry& entry) const;
  void release(const Text& url, const Text* storedPath);
  void keepAnswer(const Text& url, std::uint64_t prefetch, DownloadResult download);
  void dropAnswers(const Prefetched& prefetched);

  const Text m_folder;  // with its trailing separator
  std::mutex m_mutex;
  std::condition_variable_any m_changed;
  std::unordered_map<Key, Entry, KeyHash> m_entries;  // under m_mutex
  std::uint64_t m_lastPrefetch = 0;                   // under m_mutex
};

// Whether the bytes are of a type the image-type detector knows.
bool isPictureType(std::string_view bytes);

}  // namespace mirabex
