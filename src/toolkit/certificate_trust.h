#pragma once

// What HttpClient trusts over https besides the system's store, and how it words a server whose
// certificate it refused. For the client's own files only.

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

#include "toolkit/gbk_text.h"

namespace mirabex::curl_detail {

// The authorities of a PEM file (`[route] ca_file`), added to every TLS connection's store on top of
// the system's: a seller's own marketplace, a company proxy or the sandbox stays verified, and the
// public authorities stay trusted.
class ExtraAuthorities {
 public:
  // Reads every certificate of the file; a file that cannot be read, or holds none, is kept as
  // unusable so that every https connection fails and says why, rather than trusting less or more.
  explicit ExtraAuthorities(const Text& pemPath);
  ~ExtraAuthorities();
  ExtraAuthorities(const ExtraAuthorities&) = delete;
  ExtraAuthorities& operator=(const ExtraAuthorities&) = delete;

  [[nodiscard]] bool usable() const { return !m_certificates.empty(); }
  [[nodiscard]] const Text& path() const { return m_path; }
  // Hands the handle the callback that adds the certificates to each new connection's store.
  void attachTo(CURL* easy) const;

 private:
  static CURLcode addToContext(CURL* easy, void* sslContext, void* self);

  Text m_path;
  std::vector<void*> m_certificates;  // X509*, owned
};

// The authorities of `pemPath`, read once per process: the client's settings never change while it
// runs, and every connection of every thread adds them.
const ExtraAuthorities& extraAuthorities(const Text& pemPath);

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
