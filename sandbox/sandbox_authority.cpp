/*
 * Builds, in memory with OpenSSL, a P-256 authority that signs itself and a server certificate it
 * issues for the sandbox's hosts. The constructor runs Impl::make once and keeps the result in
 * valid. make creates both keys, then the authority certificate with its CA extensions, then the
 * server certificate naming every host and 127.0.0.1. Impl owns the keys and certificates until it
 * is destroyed, the accessors hand out borrowed pointers, and authorityPem writes the authority
 * out through a memory BIO.
 */
#include "sandbox/sandbox_authority.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

namespace mirabex::sandbox {
namespace {

// Ten years of 365 days, which is 315360000 seconds.
constexpr long kValidSeconds = 10L * 365 * 24 * 3600;
constexpr long kBackdateSeconds = 24L * 3600;  // a clock a little behind still accepts it

// Every host the sandbox answers for; a wildcard covers one label only, so deeper names are listed.
constexpr const char* kHostNames[] = {
    "*.taobao.com",    "taobao.com",     "gw.api.taobao.com", "*.tmall.com", "tmall.com", "*.alicdn.com",
    "*.taobaocdn.com", "*.sandbox.test", "sandbox.test",      "localhost",   nullptr};

EVP_PKEY* makeKey() { return EVP_EC_gen("P-256"); }

// Both issuer and subject go into the context because "hash" and "keyid:always" read their keys.
// X509_add_ext keeps its own copy, so the extension made here is freed whether or not it was
// added.
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// Version 2 means X.509 v3, which the extensions need. The certificate is valid from a day ago for
// ten years; setting the issuer and signing are left to the caller.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, long serial) {
  X509* certificate = X509_new();
  if (certificate == nullptr) return nullptr;
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -kBackdateSeconds);
  X509_gmtime_adj(X509_getm_notAfter(certificate), kValidSeconds);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Mirabex sandbox"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                             0);
  return certificate;
}

std::string subjectAltNames() {
  std::string names;
  for (const char* const* host = kHostNames; *host != nullptr; ++host) {
    if (!names.empty()) names += ",";
    names += "DNS:";
    names += *host;
  }
  return names + ",IP:127.0.0.1";
}

}  // namespace

struct SandboxAuthority::Impl {
  EVP_PKEY* authorityKey = nullptr;
  X509* authority = nullptr;
  EVP_PKEY* serverKey = nullptr;
  X509* server = nullptr;
  bool valid = false;

  // The free functions accept null, so this also works after make stopped part way.
  ~Impl() {
    X509_free(server);
    EVP_PKEY_free(serverKey);
    X509_free(authority);
    EVP_PKEY_free(authorityKey);
  }

  // Each certificate is signed only after its extensions are added, because the signature covers
  // them. The authority gets its subject key identifier first, and the server's authority key
  // identifier copies it. Any failure returns false and leaves the cleanup to the destructor.
  bool make() {
    authorityKey = makeKey();
    serverKey = makeKey();
    if (authorityKey == nullptr || serverKey == nullptr) return false;
    authority = makeCertificate(authorityKey, "Mirabex sandbox authority", 1);
    if (authority == nullptr) return false;
    X509_set_issuer_name(authority, X509_get_subject_name(authority));
    if (!addExtension(authority, authority, NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(authority, authority, NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !addExtension(authority, authority, NID_subject_key_identifier, "hash") ||
        X509_sign(authority, authorityKey, EVP_sha256()) == 0) {
      return false;
    }
    server = makeCertificate(serverKey, "Mirabex sandbox", 2);
    if (server == nullptr) return false;
    // The server's issuer must equal the authority's subject for a client to chain the two.
    X509_set_issuer_name(server, X509_get_subject_name(authority));
    const std::string names = subjectAltNames();
    if (!addExtension(server, authority, NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(server, authority, NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
        !addExtension(server, authority, NID_ext_key_usage, "serverAuth") ||
        !addExtension(server, authority, NID_authority_key_identifier, "keyid:always") ||
        !addExtension(server, authority, NID_subject_alt_name, names.c_str()) ||
        X509_sign(server, authorityKey, EVP_sha256()) == 0) {
      return false;
    }
    return true;
  }
};

SandboxAuthority::SandboxAuthority() : m_impl(std::make_unique<Impl>()) { m_impl->valid = m_impl->make(); }

SandboxAuthority::~SandboxAuthority() = default;

bool SandboxAuthority::valid() const { return m_impl->valid; }

// Returns empty when the authority is invalid or the BIO cannot be made. The memory behind data
// belongs to the BIO, so it is copied before BIO_free.
std::string SandboxAuthority::authorityPem() const {
  if (!m_impl->valid) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  std::string pem;
  if (PEM_write_bio_X509(bio, m_impl->authority) == 1) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    if (length > 0) pem.assign(data, static_cast<std::size_t>(length));
  }
  BIO_free(bio);
  return pem;
}

// Borrowed: these live as long as this object, and they may be null when make failed.
X509* SandboxAuthority::serverCertificate() const { return m_impl->server; }

EVP_PKEY* SandboxAuthority::serverKey() const { return m_impl->serverKey; }

const char* const* SandboxAuthority::hostNames() { return kHostNames; }

}  // namespace mirabex::sandbox
