/*
 * Makes curl trust a PEM file of extra authorities alongside the system's, and puts a refused
 * certificate into GBK words. attachTo gives a handle the file as its CA file and registers
 * addSystemAuthorities, which curl calls with each new TLS context to add the system's hashed
 * folder or bundle to its store. After a transfer fails, certificateFailureReason picks words from
 * curl's code and OpenSSL's verify result, and certificateFailureLine prefixes the host.
 * CertificateFailures keeps the latest such line per host key under a mutex, one shared instance
 * for the process.
 */
#include "toolkit/certificate_trust.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "toolkit/gbk_codec.h"

namespace mirabex::curl_detail {

void ExtraAuthorities::attachTo(CURL* easy) const {
  curl_easy_setopt(easy, CURLOPT_CAINFO, m_path.c_str());
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &ExtraAuthorities::addSystemAuthorities);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<ExtraAuthorities*>(this));
}

CURLcode ExtraAuthorities::addSystemAuthorities(CURL* /*easy*/, void* sslContext, void* /*self*/) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  // This code fails the transfer as CURLE_SSL_CACERT_BADFILE, which certificateFailureReason
  // reports as an unreadable ca_file.
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  // The system's hashed folder is read certificate by certificate as a chain asks for one, so a new
  // connection costs no reading of the whole bundle; a system with a bundle only gets the bundle.
  std::error_code error;
  const char* folder = X509_get_default_cert_dir();
  // The error_code overload gives false for a missing or unreadable folder instead of throwing.
  if (std::filesystem::is_directory(folder, error)) {
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    // A folder that cannot be added fails the connection rather than quietly trusting fewer
    // authorities.
    if (lookup == nullptr || X509_LOOKUP_add_dir(lookup, folder, X509_FILETYPE_PEM) != 1) {
      return CURLE_SSL_CACERT_BADFILE;
    }
  } else if (X509_STORE_load_file(store, X509_get_default_cert_file()) != 1) {
    ERR_clear_error();  // no system store at all: only the extra authorities are trusted
  }
  return CURLE_OK;
}

namespace {

// The five codes about an unknown or self-signed issuer share one message that points to ca_file;
// any code not listed gets the general words.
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
  // Without extra authorities this code is not about ca_file, and the check below returns empty
  // for it.
  if (code == CURLE_SSL_CACERT_BADFILE && extra != nullptr) {
    return utf8ToGbk("无法读取 ca_file 中的证书：") + extra->path();
  }
  if (code != CURLE_PEER_FAILED_VERIFICATION) return {};
  long verifyResult = X509_V_OK;
  // X509_V_OK means OpenSSL accepted the chain, so the refusal came from curl's own host name
  // check.
  if (curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult) != CURLE_OK) verifyResult = X509_V_OK;
  // curl checks the name itself after OpenSSL trusted the chain; its words say when that failed.
  const bool wrongName =
      verifyResult == X509_V_OK ||
      (errorText != nullptr && std::string_view(errorText).find("host name") != std::string_view::npos);
  Text reason = wordsOfVerifyResult(wrongName ? X509_V_ERR_HOSTNAME_MISMATCH : verifyResult);
  // curl's own message is preferred; with none, OpenSSL's string for the result, e.g. an expired
  // certificate with no curl text gets "(certificate has expired)".
  const std::string detail = errorText != nullptr && errorText[0] != '\0'
                                 ? std::string(errorText)
                                 : std::string(X509_verify_cert_error_string(verifyResult));
  if (!detail.empty()) reason += " (" + detail + ")";
  return reason;
}

void CertificateFailures::record(const Text& hostKey, Text line) {
  std::lock_guard lock(m_mutex);
  // A later refusal for the same key replaces the earlier one.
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
  // Never destroyed, so threads still recording during static destruction find it alive.
  static auto* const failures = new CertificateFailures();
  return *failures;
}

Text certificateFailureLine(const Text& host, const Text& reason) {
  return utf8ToGbk("证书验证失败：") + host + utf8ToGbk("：") + reason;
}

}  // namespace mirabex::curl_detail
