#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "toolkit/gbk_text.h"

namespace mirabex {

class HttpClient;

// The pictures of one run by address, so that each address is downloaded once however many
// items, galleries or description passes name it. Only the path of the file that holds a
// stored picture is kept; its bytes are read back from there when another file wants them,
// so a run of any length holds no picture in memory, and per address only its digest and the
// file's path below the run's folder. Downloads that fail are not kept: the
// next fetch of that address asks the server again. Safe to use from many workers at once.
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
  };

  // `folder`: where the run stores its pictures; paths below it are kept without it.
  explicit PictureDownloads(Text folder);
  PictureDownloads(const PictureDownloads&) = delete;
  PictureDownloads& operator=(const PictureDownloads&) = delete;

  // The picture at `url`: from the file of an earlier fetch when there is one, else downloaded.
  // A download is ok only when it is whole (status, length, a transfer that ran to its end)
  // and its bytes are of a picture type.
  Fetch fetch(const HttpClient& http, const Text& url, std::stop_token stop);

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
  struct Entry {
    Text path;                 // empty while the first fetch is under way
    bool belowFolder = false;  // `path` is then relative to m_folder
  };

  static Key keyOf(const Text& url);
  Text fullPath(const Entry& entry) const;
  void release(const Text& url, const Text* storedPath);

  const Text m_folder;  // with its trailing separator
  std::mutex m_mutex;
  std::condition_variable_any m_changed;
  std::unordered_map<Key, Entry, KeyHash> m_entries;  // under m_mutex
};

// Whether the bytes are of a type the image-type detector knows.
bool isPictureType(std::string_view bytes);

}  // namespace mirabex
