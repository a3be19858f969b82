#pragma once

// What HttpClient trusts over https besides the system's store, and how it words a server whose
// certificate it refused. For the client's own files only.

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <curl/curl.h>

#include "toolkit/gbk_text.h"

namespace mirabex::curl_detail {

// The authorities of a PEM file (`[route] ca_file`), trusted on top of the system's: a seller's own
// marketplace, a company proxy or the sandbox stays verified, and the public authorities stay
// trusted. The file is the connection's CA file, so that curl never hands a connection or a TLS
// session made under it to a client that trusts the system's store alone (and the other way
// round); the system's authorities are added to each connection's store.
class ExtraAuthorities {
 public:
  explicit ExtraAuthorities(Text pemPath) : m_path(std::move(pemPath)) {}
  [[nodiscard]] const Text& path() const { return m_path; }
  // Hands the handle the file and the callback that adds the system's authorities.
  void attachTo(CURL* easy) const;

 private:
  static CURLcode addSystemAuthorities(CURL* easy, void* sslContext, void* self);

  Text m_path;
};

// The reason (GBK, in words a seller can act on, the library's own words after them) why a
// transfer that ended with `code` refused its server's certificate; empty when the transfer failed
// for anything else.
Text certificateFailureReason(CURL* easy, CURLcode code, const char* errorText, const ExtraAuthorities* extra);

// The latest certificate refusal per "host:port" asked for; one that later answers over a trusted
// connection is forgotten. One record for the whole process, as for the hosts' health.
class CertificateFailures {
 public:
  void record(const Text& hostKey, Text line);
  void forget(const Text& hostKey);
  [[nodiscard]] Text lineFor(const Text& hostKey) const;

 private:
  mutable std::mutex m_mutex;
  std::unordered_map<Text, Text> m_lines;  // under m_mutex
};

CertificateFailures& certificateFailures();

// "证书验证失败：<host>：<reason>" (GBK).
Text certificateFailureLine(const Text& host, const Text& reason);

}  // namespace mirabex::curl_detail
