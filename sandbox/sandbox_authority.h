#pragma once

// The sandbox's own certificate authority, made in memory at start: one authority and one server
// certificate, signed by it, for every host the sandbox plays. Nothing is read from or kept in files
// unless asked (--ca-out).

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace mirabex::sandbox {

class SandboxAuthority {
 public:
  // Makes a new authority and server certificate; valid() is false when OpenSSL failed.
  SandboxAuthority();
  ~SandboxAuthority();
  SandboxAuthority(const SandboxAuthority&) = delete;
  SandboxAuthority& operator=(const SandboxAuthority&) = delete;

  bool valid() const;
  // The authority's certificate (PEM), for a client's ca_file.
  std::string authorityPem() const;
  // The server's certificate and key; owned by this object.
  X509* serverCertificate() const;
  EVP_PKEY* serverKey() const;

  // The names the server certificate is made out to.
  static const char* const* hostNames();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace mirabex::sandbox
