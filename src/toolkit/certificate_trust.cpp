#include "toolkit/certificate_trust.h"

#include <cstdio>
#include <string>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "toolkit/file_system.h"
#include "toolkit/gbk_codec.h"

namespace mirabex::curl_detail {

ExtraAuthorities::ExtraAuthorities(const Text& pemPath) : m_path(pemPath) {
  Bytes pem;
  if (!readWholeFile(pemPath, pem) || pem.empty()) return;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return;
  while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    m_certificates.push_back(certificate);
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of the file reads as an error
}

ExtraAuthorities::~ExtraAuthorities() {
  for (void* certificate : m_certificates) X509_free(static_cast<X509*>(certificate));
}

void ExtraAuthorities::attachTo(CURL* easy) const {
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &ExtraAuthorities::addToContext);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<ExtraAuthorities*>(this));
  // A cached store is shared by every later connection of the thread, whatever client makes it;
  // the extra authorities must stay this client's.
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
}

CURLcode ExtraAuthorities::addToContext(CURL* /*easy*/, void* sslContext, void* self) {
  const auto& authorities = *static_cast<const ExtraAuthorities*>(self);
  if (!authorities.usable()) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  for (void* certificate : authorities.m_certificates) {
    // One already in the store (the system's own, or added before) is no fault.
    if (X509_STORE_add_cert(store, static_cast<X509*>(certificate)) != 1) ERR_clear_error();
  }
  return CURLE_OK;
}

const ExtraAuthorities& extraAuthorities(const Text& pemPath) {
  // Never destroyed: a connection may still be made while the program exits.
  static auto* const mutex = new std::mutex();
  static auto* const loaded = new std::unordered_map<Text, std::unique_ptr<ExtraAuthorities>>();
  std::lock_guard lock(*mutex);
  std::unique_ptr<ExtraAuthorities>& held = (*loaded)[pemPath];
  if (held == nullptr) held = std::make_unique<ExtraAuthorities>(pemPath);
  return *held;
}

namespace {

Text wordsOfVerifyResult(long result) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return utf8ToGbk("证书已过期");
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return utf8ToGbk("证书尚未生效");
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return utf8ToGbk("签发证书的机构不受信任（如需信任，请在 network.ini 的 [route] ca_file 中指定其证书）");
    case X509_V_ERR_CERT_REVOKED:
      return utf8ToGbk("证书已被吊销");
    case X509_V_ERR_HOSTNAME_MISMATCH:
      return utf8ToGbk("证书与网址的主机名不符");
    default:
      return utf8ToGbk("证书无效");
  }
}

}  // namespace

Text certificateFailureReason(CURL* easy, CURLcode code, const char* errorText, const ExtraAuthorities* extra) {
  if (code == CURLE_SSL_CACERT_BADFILE && extra != nullptr && !extra->usable()) {
    return utf8ToGbk("无法读取 ca_file 中的证书：") + extra->path();
  }
  if (code != CURLE_PEER_FAILED_VERIFICATION) return {};
  long verifyResult = X509_V_OK;
  if (curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult) != CURLE_OK) verifyResult = X509_V_OK;
  // The chain was trusted, so what curl refused is the name the certificate was made out to.
  Text reason = wordsOfVerifyResult(verifyResult == X509_V_OK ? X509_V_ERR_HOSTNAME_MISMATCH : verifyResult);
  const std::string detail = errorText != nullptr && errorText[0] != '\0'
                                 ? std::string(errorText)
                                 : std::string(X509_verify_cert_error_string(verifyResult));
  if (!detail.empty()) reason += " (" + detail + ")";
  return reason;
}

void CertificateFailures::record(const Text& hostKey, Text line) {
  std::lock_guard lock(m_mutex);
  m_lines[hostKey] = std::move(line);
}

void CertificateFailures::forget(const Text& hostKey) {
  std::lock_guard lock(m_mutex);
  m_lines.erase(hostKey);
}

Text CertificateFailures::lineFor(const Text& hostKey) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_lines.find(hostKey);
  return it == m_lines.end() ? Text() : it->second;
}

CertificateFailures& certificateFailures() {
  static auto* const failures = new CertificateFailures();
  return *failures;
}

Text certificateFailureLine(const Text& host, const Text& reason) {
  return utf8ToGbk("证书验证失败：") + host + utf8ToGbk("：") + reason;
}

}  // namespace mirabex::curl_detail
